// Lists what a Windows Installer package (.msi) built around a runvo
// executable holds: its product, version, manufacturer, UpgradeCode and
// ProductCode, the service it registers, and the listing of each runvo
// executable it installs. msitools reads the package (msiinfo for its tables,
// msiextract for its files); nothing here parses the compound file itself.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pack/build/inspector.h"
#include "pack/common/expected.h"
#include "payload/payload_writer.h"

namespace runvo::pack {

// Whether the bytes start as a compound file does, which every .msi is.
bool startsLikeInstallerPackage(const Bytes& head);
// Enough of a file's start to tell an installer package or an executable.
inline constexpr std::size_t kFileKindBytes = 8;

// One table as `msiinfo export` writes it (tab-separated text, the column
// names, their types and the table's name and keys on the first three lines):
// each row as column name to text, the IDT escapes of tab, carriage return
// and line feed undone. Malformed text is named, not guessed at.
using TableRow = std::map<std::string, std::string>;
Expected<std::vector<TableRow>> parseExportedTable(std::string_view text);

// The service a package registers: the ServiceInstall table's names, else,
// when a custom action runs the executable with an /install verb, the name
// given after the verb or else the executable's configured one
// (`configuredName`). Empty when the package registers none.
std::vector<std::string> registeredServices(const std::vector<TableRow>& serviceInstall,
                                            const std::vector<TableRow>& customActions,
                                            const std::string& executableFileKey, const std::string& configuredName);

// Reads the package with msitools (Linux only; runvo-pack.exe refuses).
// Messages do not name the file; the caller does.
Expected<Inspection> inspectInstallerPackage(const std::filesystem::path& package);

}  // namespace runvo::pack
