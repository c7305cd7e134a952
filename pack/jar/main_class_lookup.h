// Looks the main class up in the jars a build embeds, as java will look for
// it when the service starts: the class file, then its public static void
// main(String[]), declared by the class or inherited from a superclass.
// Finding it here turns a service that fails at its first start into a build
// that says why.
#pragma once
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace runvo::pack {

struct SearchedJar {
  std::string name;  // as messages call it
  std::filesystem::path source;
};

enum class MainClassVerdict {
  Runs,          // found, with its main method
  NotFound,      // in none of the jars
  NoMainMethod,  // found, but neither it nor its superclasses declare main
  Unknown,       // a jar or a class could not be read, or a superclass lies elsewhere
};

struct MainClassFinding {
  MainClassVerdict verdict = MainClassVerdict::Unknown;
  std::string jar;     // NoMainMethod, Runs: the jar that holds the class
  std::string reason;  // Unknown: why
};

// `className` in the form app.main_class takes ("com.example.Main", a nested
// class after '$'). Missing is not an error: each outcome is a verdict.
MainClassFinding lookUpMainClass(std::string_view className, std::span<const SearchedJar> jars);

}  // namespace runvo::pack
