package com.runvo.maven;

import java.io.File;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import org.apache.maven.plugin.MojoExecutionException;
import org.apache.maven.plugin.MojoFailureException;
import org.apache.maven.plugins.annotations.Component;
import org.apache.maven.plugins.annotations.LifecyclePhase;
import org.apache.maven.plugins.annotations.Mojo;
import org.apache.maven.plugins.annotations.Parameter;
import org.apache.maven.project.MavenProject;
import org.apache.maven.project.MavenProjectHelper;
import org.apache.maven.settings.crypto.SettingsDecrypter;

/**
 * Wraps the packed executable in a Windows Installer package,
 * {@code ${project.build.directory}/<executable's name>.msi}, with runvo-pack msi:
 * installing it registers and starts the service, a newer version upgrades it,
 * removing it removes the service. Runs in the package phase after the pack goal.
 */
@Mojo(name = "msi", defaultPhase = LifecyclePhase.PACKAGE, threadSafe = true)
public class MsiMojo extends ToolsMojo {
  @Parameter(defaultValue = "${project}", readonly = true)
  private MavenProject project;

  @Component
  private MavenProjectHelper projectHelper;

  @Component
  private SettingsDecrypter settingsDecrypter;

  /** The executable to wrap; default: what the pack goal wrote. */
  @Parameter
  private File executable;

  /** The package to write; default: the executable's name with .msi, in the build directory. */
  @Parameter
  private File installerPackage;

  /** Authenticode signing of the package, as for the executable. */
  @Parameter
  private Signing signing;

  /** Attach the package to the project (classifier windows, type msi), so install and deploy carry it. */
  @Parameter(defaultValue = "true")
  private boolean attach;

  @Parameter(property = "runvo.msi.skip", defaultValue = "false")
  private boolean skip;

  @Override
  public void execute() throws MojoExecutionException, MojoFailureException {
    if (skip) {
      getLog().info("runvo msi: skipped");
      return;
    }
    refuseUnknownElements();
    File exe = executable != null ? executable : (File) project.getContextValue(PackMojo.EXECUTABLE_KEY);
    if (exe == null || !exe.isFile()) {
      throw new MojoFailureException(
          "runvo msi: no executable to wrap: run the pack goal before it (list pack first), or name one in <executable>");
    }
    Path output = installerPackage != null ? installerPackage.toPath()
        : Path.of(project.getBuild().getDirectory(), packageName(exe.getName()));
    List<String> signingOptions = new ArrayList<>();
    Map<String, String> environment = new LinkedHashMap<>();
    if (signing != null) signing.addTo(signingOptions, environment, session, settingsDecrypter);
    getLog().info("runvo: writing the installer package " + output.getFileName());
    BuilderRun run = BuilderRun.run(command(builder(), exe.toPath(), output, signingOptions), environment);
    if (run.exitCode != 0) {
      throw new MojoFailureException("runvo-pack could not make " + output.getFileName() + ":\n" + run.output.strip());
    }
    logBuilderLines(List.of(run.output.split("\n")));
    if (attach) projectHelper.attachArtifact(project, "msi", "windows", output.toFile());
  }

  /** runvo-pack's command line for the package. */
  static List<String> command(Path builder, Path executable, Path output, List<String> signingOptions) {
    List<String> command = new ArrayList<>(List.of(builder.toString(), "msi", executable.toString(),
        "-o", output.toString()));
    command.addAll(signingOptions);
    return command;
  }

  /** "HelloService.exe" gives "HelloService.msi"; a name without .exe gets .msi added. */
  static String packageName(String executableName) {
    String base = executableName.regionMatches(true, Math.max(0, executableName.length() - 4), ".exe", 0, 4)
        ? executableName.substring(0, executableName.length() - 4) : executableName;
    return base + ".msi";
  }
}
