// What a Windows Installer package of a packed executable holds, decided from
// the executable's configuration table and its identity: pure rules, so that
// every choice is tested natively. The package is built by wixl from
// wixSource and then corrected with tablePatches (pack/msi/wix_source.h).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pack/common/expected.h"
#include "pack/image/identity.h"
#include "payload/config_table.h"

namespace runvo::pack {

// "major.minor.build": Windows Installer compares these three numbers and
// nothing else, with major and minor of at most 255 and build of at most 65535.
struct MsiVersion {
  std::uint16_t major = 0, minor = 0, build = 0;

  std::string text() const;
};

// The version of [identity] as the package's ProductVersion. Fails with the
// reason when a part is beyond what Windows Installer takes; a fourth part
// other than 0 is dropped with a warning, since upgrades would not see it.
Expected<MsiVersion> msiVersion(const std::array<std::uint16_t, 4>& fileVersion, std::vector<std::string>& warnings);

// A name-based UUID (version 5, SHA-1) in runvo's own namespace, in the
// registry form "{XXXXXXXX-XXXX-5XXX-XXXX-XXXXXXXXXXXX}": the same name gives
// the same UUID on every machine and in every build.
std::string nameBasedUuid(std::string_view name);

// "{...}" or the bare 36 characters, any case: the registry form, upper case;
// none for anything else.
std::optional<std::string> registryGuid(std::string_view text);

struct InstallerPackage {
  // Texts in UTF-8.
  std::string serviceName;
  std::string productName;
  std::string company;
  MsiVersion version;
  std::string upgradeCode;     // registry form
  std::string componentGuid;   // of the executable's component: stable for its folder and name
  // Of the component that owns the folders above INSTALLDIR (none when there
  // are none), so that an uninstall removes them once they are empty.
  std::string foldersComponentGuid;
  std::vector<std::string> installFolders;  // under ProgramFiles64Folder, outermost first
  std::string executableName;  // the installed file's name
  // Where the service log lies, as Windows Installer's formatted text
  // ("[INSTALLDIR]logs\"); its file name ("Name.log") and how many files
  // rolled by size ("Name.log.1" ...) are kept.
  std::string logFolder;
  std::string logFileName;
  int keptLogFiles = 0;
  bool logFolderInsideInstallDir = true;
  bool removeLogsByDefault = false;
  std::vector<std::string> warnings;
};

// Everything the package needs, or every reason it cannot be made (one per
// line). `table` is the payload's table (narrow texts in Windows-1252);
// `identity` what [identity] or the executable's version resource says.
Expected<InstallerPackage> describeInstallerPackage(const ConfigTable& table, const std::optional<Identity>& identity,
                                                    std::string_view executableName);

// `text` as literal Windows Installer formatted text: '[' and ']' escaped.
std::string formattedLiteral(std::string_view text);

}  // namespace runvo::pack
