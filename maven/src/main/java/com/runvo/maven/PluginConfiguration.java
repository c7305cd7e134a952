package com.runvo.maven;

import java.util.ArrayList;
import java.util.Collection;
import java.util.List;
import java.util.TreeSet;

/**
 * What the plugin says about its own configuration before runvo-pack runs.
 * Maven drops an element of {@code <configuration>} that no goal takes
 * without a word ({@code <jvmm>} for {@code <jvm>}): the options in it would
 * be lost, so every unknown element is refused here, with the known names
 * and the closest one. The elements inside a section are runvo-pack's to
 * refuse.
 */
final class PluginConfiguration {
  /** A name this far from a known one (letters changed, added or dropped) is taken for a slip of it. */
  private static final int CLOSE = 2;

  private PluginConfiguration() {}

  /** One problem per element of {@code given} that is not in {@code known}; none when all are known. */
  static List<String> unknownElements(Collection<String> given, Collection<String> known) {
    List<String> problems = new ArrayList<>();
    String knownList = "<" + String.join(">, <", new TreeSet<>(known)) + ">";
    for (String name : given) {
      if (known.contains(name)) continue;
      String problem = "unknown element <" + name + "> in the plugin's configuration";
      String closest = closest(name, known);
      if (closest != null) problem += "; did you mean <" + closest + ">?";
      problems.add(problem + " (known: " + knownList + ")");
    }
    return problems;
  }

  /** The known name nearest to {@code name} when it is close enough to be meant, else null. */
  static String closest(String name, Collection<String> known) {
    String best = null;
    int bestDistance = Integer.MAX_VALUE;
    for (String candidate : new TreeSet<>(known)) {
      int distance = distance(name.toLowerCase(), candidate.toLowerCase());
      if (distance < bestDistance) {
        best = candidate;
        bestDistance = distance;
      }
    }
    return bestDistance <= Math.min(CLOSE, Math.max(1, name.length() / 3)) ? best : null;
  }

  /** Why no executable can be built without a main class, in the plugin's terms, with both fixes. */
  static String missingMainClass(String jarName) {
    return "no main class: <app><mainClass> is not set and " + jarName + " has no Main-Class in its manifest; "
        + "set the maven-jar-plugin's <configuration><archive><manifest><mainClass>, "
        + "or name the class in the runvo plugin's <app><mainClass>";
  }

  /** A dependency that Maven's runtime class path leaves out, and so the executable too. */
  static String systemScopeLeftOut(String id, String path) {
    return "the system-scope dependency " + id + (path != null ? " (" + path + ")" : "")
        + " is not embedded: Maven leaves system-scope jars off the runtime class path; install it into a repository "
        + "and depend on it with the compile or runtime scope to have it packed";
  }

  /** Levenshtein distance: letters changed, added or dropped. */
  private static int distance(String a, String b) {
    int[] previous = new int[b.length() + 1];
    int[] current = new int[b.length() + 1];
    for (int j = 0; j <= b.length(); j++) previous[j] = j;
    for (int i = 1; i <= a.length(); i++) {
      current[0] = i;
      for (int j = 1; j <= b.length(); j++) {
        int change = previous[j - 1] + (a.charAt(i - 1) == b.charAt(j - 1) ? 0 : 1);
        current[j] = Math.min(change, Math.min(previous[j], current[j - 1]) + 1);
      }
      int[] swap = previous;
      previous = current;
      current = swap;
    }
    return previous[b.length()];
  }
}
