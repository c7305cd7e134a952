package com.runvo.maven;

import static org.junit.Assert.assertEquals;

import java.util.List;
import java.util.Set;
import org.junit.Test;

public class PluginConfigurationTest {
  private static final Set<String> KNOWN = Set.of("jar", "config", "executable", "service", "app", "output", "jvm",
      "launcher", "messages", "identity", "signing", "attach", "skip", "seconds", "prefix");
  private static final String KNOWN_LIST = "(known: <app>, <attach>, <config>, <executable>, <identity>, <jar>, "
      + "<jvm>, <launcher>, <messages>, <output>, <prefix>, <seconds>, <service>, <signing>, <skip>)";

  @Test
  public void unknownElementsAreRefusedWithTheClosestKnownName() {
    String[][] cases = {
        // the element given, the problem said (empty: accepted)
        {"jvm", ""},
        {"jvmm", "unknown element <jvmm> in the plugin's configuration; did you mean <jvm>? " + KNOWN_LIST},
        {"Service", "unknown element <Service> in the plugin's configuration; did you mean <service>? " + KNOWN_LIST},
        {"identiy", "unknown element <identiy> in the plugin's configuration; did you mean <identity>? " + KNOWN_LIST},
        {"mainClass", "unknown element <mainClass> in the plugin's configuration " + KNOWN_LIST},
        // Short names are close only to a name one letter away.
        {"ap", "unknown element <ap> in the plugin's configuration; did you mean <app>? " + KNOWN_LIST},
        {"xy", "unknown element <xy> in the plugin's configuration " + KNOWN_LIST},
    };
    for (String[] c : cases) {
      List<String> expected = c[1].isEmpty() ? List.of() : List.of(c[1]);
      assertEquals(c[0], expected, PluginConfiguration.unknownElements(List.of(c[0]), KNOWN));
    }
  }

  @Test
  public void everyUnknownElementIsNamed() {
    assertEquals(2, PluginConfiguration.unknownElements(List.of("service", "jvmm", "ouput"), KNOWN).size());
  }

  @Test
  public void aMissingMainClassNamesBothFixesInThePluginsTerms() {
    assertEquals("no main class: <app><mainClass> is not set and the project's jar app-1.0.jar has no Main-Class in "
            + "its manifest; set the maven-jar-plugin's <configuration><archive><manifest><mainClass>, or name the "
            + "class in the runvo plugin's <app><mainClass>",
        PluginConfiguration.missingMainClass("the project's jar app-1.0.jar"));
  }
}
