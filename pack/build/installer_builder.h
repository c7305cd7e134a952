// Builds a Windows Installer package (.msi) around a packed executable: from
// a TOML config (the executable is built first) or from an executable
// runvo-pack made, with wixl and msibuild (Debian: wixl, msitools).
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pack/build/builder.h"
#include "pack/common/expected.h"

namespace runvo::pack {

struct InstallerRequest {
  std::filesystem::path input;   // a TOML config, or a packed executable ("MZ" at its start)
  std::filesystem::path output;  // the .msi
  std::optional<std::filesystem::path> stub;        // for a config, as build takes them
  std::optional<std::filesystem::path> runtimeJar;
};

struct InstallerSummary {
  std::uint64_t size = 0;
  std::string productName, version, upgradeCode, serviceName, executableName;
  std::vector<std::string> warnings;  // the config's and the package's
};

// Called with the finished package before it is moved to the output (the
// signing step); a failure leaves no package at the output.
using PackageFinisher = std::function<Status(const std::filesystem::path& package)>;

Expected<InstallerSummary> buildInstaller(const InstallerRequest& request, const PackageFinisher& finish = {});

}  // namespace runvo::pack
