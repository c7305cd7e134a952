package com.runvo.maven;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import org.apache.maven.artifact.Artifact;
import org.apache.maven.execution.MavenSession;
import org.apache.maven.model.Plugin;
import org.apache.maven.model.PluginExecution;
import org.apache.maven.plugin.AbstractMojo;
import org.apache.maven.plugin.MojoExecution;
import org.apache.maven.plugin.MojoExecutionException;
import org.apache.maven.plugin.MojoFailureException;
import org.apache.maven.plugin.descriptor.MojoDescriptor;
import org.apache.maven.plugin.descriptor.PluginDescriptor;
import org.apache.maven.plugins.annotations.Parameter;
import org.codehaus.plexus.util.xml.Xpp3Dom;

/** A goal that runs runvo-pack from the plugin's tools folder in the local repository. */
abstract class ToolsMojo extends AbstractMojo {
  @Parameter(defaultValue = "${session}", readonly = true)
  protected MavenSession session;

  @Parameter(defaultValue = "${plugin}", readonly = true)
  private PluginDescriptor plugin;

  @Parameter(defaultValue = "${mojoExecution}", readonly = true)
  private MojoExecution mojoExecution;

  /**
   * Refuses an element of the pom's configuration of this plugin (its own,
   * or this execution's) that no goal of the plugin takes: Maven would drop
   * it silently.
   */
  protected void refuseUnknownElements() throws MojoFailureException {
    Plugin configured = session.getCurrentProject().getBuild().getPluginsAsMap().get(plugin.getPluginLookupKey());
    if (configured == null) return;
    List<String> given = new ArrayList<>();
    addChildNames(configured.getConfiguration(), given);
    PluginExecution execution = configured.getExecutionsAsMap().get(mojoExecution.getExecutionId());
    if (execution != null) addChildNames(execution.getConfiguration(), given);
    List<String> problems = PluginConfiguration.unknownElements(given, configurableNames());
    if (!problems.isEmpty()) throw new MojoFailureException(String.join("\n", problems));
  }

  /** What the pom may configure: every parameter of every goal that is not read-only. */
  private Set<String> configurableNames() {
    Set<String> names = new HashSet<>();
    for (MojoDescriptor goal : plugin.getMojos()) {
      if (goal.getParameters() == null) continue;
      for (org.apache.maven.plugin.descriptor.Parameter parameter : goal.getParameters()) {
        if (!parameter.isEditable()) continue;
        names.add(parameter.getName());
        if (parameter.getAlias() != null) names.add(parameter.getAlias());
      }
    }
    return names;
  }

  private static void addChildNames(Object configuration, List<String> names) {
    if (!(configuration instanceof Xpp3Dom)) return;
    for (Xpp3Dom child : ((Xpp3Dom) configuration).getChildren()) {
      if (!names.contains(child.getName())) names.add(child.getName());
    }
  }

  /**
   * runvo-pack's lines in the build's log, without its "runvo-pack: " in front:
   * its warnings as warnings, the rest as information.
   */
  protected void logBuilderLines(List<String> lines) {
    for (String line : lines) {
      if (line.startsWith("runvo-pack: ")) line = line.substring("runvo-pack: ".length());
      if (line.startsWith("warning: ")) getLog().warn(line); else if (!line.isEmpty()) getLog().info(line);
    }
  }

  /** runvo-pack for this machine, with the stub, the runtime jar and the bridge beside it. */
  protected Path builder() throws MojoExecutionException {
    try {
      String name = Tools.builderName(System.getProperty("os.name"), System.getProperty("os.arch"));
      Artifact self = plugin.getPluginArtifact();
      Path versionFolder = Path.of(session.getLocalRepository().getBasedir(),
          self.getGroupId().replace('.', '/'), self.getArtifactId(), self.getBaseVersion());
      return Tools.unpacked(self.getFile().toPath(), versionFolder).resolve(name);
    } catch (Tools.ToolsException e) {
      throw new MojoExecutionException(e.getMessage(), e);
    }
  }
}
