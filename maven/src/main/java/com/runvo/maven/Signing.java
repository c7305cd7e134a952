package com.runvo.maven;

import java.io.File;
import java.util.List;
import java.util.Map;
import org.apache.maven.execution.MavenSession;
import org.apache.maven.plugin.MojoFailureException;
import org.apache.maven.settings.Server;
import org.apache.maven.settings.building.SettingsProblem;
import org.apache.maven.settings.crypto.DefaultSettingsDecryptionRequest;
import org.apache.maven.settings.crypto.SettingsDecrypter;
import org.apache.maven.settings.crypto.SettingsDecryptionResult;

/**
 * The signing element: a PKCS#12 file (or a PEM certificate with its key), and
 * where its password is. Every goal that writes a file runvo-pack signs takes it.
 */
public class Signing {
  /** runvo-pack reads the certificate's password from this variable, never from its command line. */
  static final String PASSWORD_VARIABLE = "RUNVO_SIGN_PASSWORD";

  File certificate;
  File key;
  String timestampUrl;
  /** The environment variable that holds the password. */
  String passwordEnvironment;
  /** The id of a server in Maven's settings whose password is the certificate's. */
  String passwordServer;

  /** runvo-pack's signing options, added to {@code command}; the password goes into {@code environment}. */
  void addTo(List<String> command, Map<String, String> environment, MavenSession session, SettingsDecrypter decrypter)
      throws MojoFailureException {
    if (certificate == null) throw new MojoFailureException("<signing> needs <certificate>");
    command.addAll(List.of("--sign", certificate.getPath()));
    if (key != null) command.addAll(List.of("--key", key.getPath()));
    if (timestampUrl != null) command.addAll(List.of("--timestamp", timestampUrl));
    String password = password(session, decrypter);
    if (password != null) environment.put(PASSWORD_VARIABLE, password);
  }

  private String password(MavenSession session, SettingsDecrypter decrypter) throws MojoFailureException {
    if (passwordEnvironment != null) {
      String password = System.getenv(passwordEnvironment);
      if (password == null) {
        throw new MojoFailureException("<signing><passwordEnvironment>: the environment variable "
            + passwordEnvironment + " is not set");
      }
      return password;
    }
    if (passwordServer == null) return null;
    Server server = session.getSettings().getServer(passwordServer);
    if (server == null) {
      throw new MojoFailureException("<signing><passwordServer>: Maven's settings have no server " + passwordServer);
    }
    SettingsDecryptionResult decrypted = decrypter.decrypt(new DefaultSettingsDecryptionRequest(server));
    for (SettingsProblem problem : decrypted.getProblems()) {
      throw new MojoFailureException("<signing><passwordServer>: " + problem.getMessage());
    }
    return decrypted.getServer().getPassword();
  }
}
