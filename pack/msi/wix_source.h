// The package's WiX source for wixl (Debian's msitools 0.101) and the tables
// that replace what wixl writes wrongly or not at all. The service is not
// registered through ServiceInstall: deferred custom actions run the
// installed executable's own /install, /start and /uninstall, so that the
// registration is the one /install makes (quoted program path, failure
// actions, delayed start, grants), which Wine's msiexec would not make from
// the ServiceInstall and MsiServiceConfig tables.
#pragma once
#include <string>
#include <vector>

#include "pack/msi/installer_package.h"

namespace runvo::pack {

// The WiX source; `executableSource` is the file wixl packs, as a path
// relative to the source's folder.
std::string wixSource(const InstallerPackage& package, const std::string& executableSource);

// A whole table in Windows Installer's text archive form (.idt): column
// names, column types, table name and keys, then one row a line, tabs
// between fields, in the database's code page (Windows-1252).
struct IdtTable {
  std::string name;
  std::string text;
};

// The tables imported over wixl's (msibuild -i): the execute sequence with
// the custom actions placed and RemoveExistingProducts early, the custom
// actions themselves, the Upgrade rows with same-version upgrades allowed
// and the RemoveFile rows of the service log. Fails only when a text cannot
// be written in Windows-1252.
Expected<std::vector<IdtTable>> tablePatches(const InstallerPackage& package);

// Property and directory ids the source and the patches share.
inline constexpr const char* kExecutableFileId = "ServiceExecutable";
inline constexpr const char* kExecutableComponentId = "ServiceExecutable";
inline constexpr const char* kFoldersComponentId = "InstallFolders";

}  // namespace runvo::pack
