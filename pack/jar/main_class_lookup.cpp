#include "pack/jar/main_class_lookup.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "pack/common/file_io.h"
#include "pack/jar/class_file.h"
#include "pack/jar/zip_reader.h"

namespace runvo::pack {

namespace {

// No class file comes near this; a larger entry is no class of the application's.
constexpr std::uint32_t kLargestClass = 64u << 20;
// Deeper class hierarchies than this are no application's main class.
constexpr int kDeepestHierarchy = 64;

struct OpenJar {
  std::string name;
  Bytes bytes;
  std::optional<ZipArchive> archive;  // none: unreadable, for `problem`
  std::string problem;
};

std::vector<OpenJar> openJars(std::span<const SearchedJar> jars) {
  std::vector<OpenJar> opened;
  opened.reserve(jars.size());
  for (const SearchedJar& jar : jars) {
    OpenJar& open = opened.emplace_back(OpenJar{jar.name, {}, std::nullopt, {}});
    auto bytes = readWholeFile(jar.source);
    if (!bytes) {
      open.problem = bytes.error().message;
      continue;
    }
    open.bytes = std::move(*bytes);
    auto archive = ZipArchive::open(open.bytes);
    if (archive) {
      open.archive = std::move(*archive);
    } else {
      open.problem = jar.name + " is no readable jar: " + archive.error().message;
    }
  }
  return opened;
}

struct FoundClass {
  const OpenJar* jar;
  const ZipEntry* entry;
};

// Class names are case-sensitive, unlike the manifest's name (ZipArchive::find).
std::optional<FoundClass> findClass(const std::vector<OpenJar>& jars, const std::string& internalName) {
  const std::string entryName = internalName + ".class";
  for (const OpenJar& jar : jars) {
    if (!jar.archive) continue;
    const auto& entries = jar.archive->entries();
    const auto it = std::ranges::find(entries, entryName, &ZipEntry::name);
    if (it != entries.end()) return FoundClass{&jar, &*it};
  }
  return std::nullopt;
}

// Why the class may still be there when it was not found: a jar not read.
std::optional<std::string> unreadJar(const std::vector<OpenJar>& jars) {
  for (const OpenJar& jar : jars) {
    if (!jar.archive) return jar.problem;
  }
  return std::nullopt;
}

}  // namespace

MainClassFinding lookUpMainClass(std::string_view className, std::span<const SearchedJar> jars) {
  const std::vector<OpenJar> opened = openJars(jars);
  std::string internalName(className);
  std::ranges::replace(internalName, '.', '/');
  std::string holder;  // the jar of the main class itself
  for (int depth = 0; depth < kDeepestHierarchy; ++depth) {
    const std::optional<FoundClass> found = findClass(opened, internalName);
    if (!found) {
      if (auto unread = unreadJar(opened)) return {MainClassVerdict::Unknown, holder, *unread};
      if (depth == 0) return {MainClassVerdict::NotFound, {}, {}};
      // A class of the Java runtime declares no main method for it.
      if (internalName.starts_with("java/")) return {MainClassVerdict::NoMainMethod, holder, {}};
      return {MainClassVerdict::Unknown, holder,
              "its superclass " + internalName + " is in none of the embedded jars"};
    }
    if (depth == 0) holder = found->jar->name;
    auto bytes = found->jar->archive->read(*found->entry, kLargestClass);
    if (!bytes) return {MainClassVerdict::Unknown, holder, found->entry->name + ": " + bytes.error().message};
    auto facts = readClassFacts(*bytes);
    if (!facts) return {MainClassVerdict::Unknown, holder, found->entry->name + ": " + facts.error().message};
    if (facts->declaresMain) return {MainClassVerdict::Runs, holder, {}};
    if (facts->superName.empty() || facts->superName == "java/lang/Object") {
      return {MainClassVerdict::NoMainMethod, holder, {}};
    }
    internalName = facts->superName;
  }
  return {MainClassVerdict::Unknown, holder, "its class hierarchy is deeper than " + std::to_string(kDeepestHierarchy)};
}

}  // namespace runvo::pack
