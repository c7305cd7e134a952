/*
 * Turns a packed executable's configuration table and identity into an InstallerPackage. The
 * table's narrow texts are converted from Windows-1252 to UTF-8 as they are read.
 * describeInstallerPackage keeps going past each problem, collects all of them, and fails with
 * them one per line. The UpgradeCode and install folders are chosen before the component GUIDs,
 * because those GUIDs are derived from both. Version warnings collect in the package's warnings.
 */
#include "pack/msi/installer_package.h"

#include <cstdio>

#include "pack/common/text_encoding.h"
#include "pack/image/identity.h"
#include "payload/config_keys.h"
#include "service/service_log_rules.h"
#include "service/service_settings.h"
#include "util/path_rules.h"
#include "util/sha1.h"

namespace runvo::pack {

namespace {

// runvo's namespace for name-based UUIDs (itself a random UUID, fixed forever:
// changing it would change every derived UpgradeCode).
constexpr std::array<std::uint8_t, 16> kUuidNamespace = {0x6b, 0x1e, 0x2f, 0x90, 0x4c, 0x3a, 0x4d, 0x7e,
                                                         0x9a, 0x51, 0x0c, 0x8d, 0x27, 0xe4, 0x63, 0xb5};

std::string utf8FromWindows1252(std::string_view text) {
  std::string utf8;
  for (const char byte : text) {
    // Any byte without a Windows-1252 mapping becomes '?' rather than failing.
    appendUtf8(utf8, windows1252ToUnicode(static_cast<std::uint8_t>(byte)).value_or(U'?'));
  }
  return utf8;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The folders under Program Files: "Company\Product" split at backslashes.
std::vector<std::string> folderParts(std::string_view folder) {
  std::vector<std::string> parts;
  std::string part;
  // The appended backslash flushes the last part. Both slashes separate parts, and empty parts are
  // dropped, so "Acme\\\\Tool/" gives {"Acme", "Tool"}.
  for (const char c : std::string(folder) + '\\') {
    if (c != '\\' && c != '/') {
      part += c;
    } else if (!part.empty()) {
      parts.push_back(std::move(part));
      part.clear();
    }
  }
  return parts;
}

// A folder name Windows can create: no reserved character, not "." or "..",
// no trailing dot or blank.
std::optional<std::string> folderNameProblem(const std::string& name) {
  if (name == "." || name == "..") return "\"" + name + "\" is not a folder name";
  for (const char c : name) {
    // Slashes never reach this check, because folderParts splits at them.
    if (static_cast<unsigned char>(c) < 0x20 || std::string_view(":*?\"<>|").find(c) != std::string_view::npos) {
      return "the folder name " + quotedForMessage(name) + " holds a character Windows file names cannot hold";
    }
  }
  // name is never empty here, since folderParts yields only non-empty parts.
  if (name.back() == '.' || name.back() == ' ') {
    return "the folder name " + quotedForMessage(name) + " ends with a dot or blank";
  }
  return std::nullopt;
}

// The log folder, and whether the package's uninstall may remove the log:
// only the service log's own files are named, so a folder shared with
// other programs loses nothing else.
void placeServiceLog(const ConfigTable& table, InstallerPackage& package) {
  const ServiceLogSettings settings = readServiceLogSettings(table);
  const std::string& folder = settings.folder;
  package.logFolderInsideInstallDir = isRelativePath(folder);
  // Brackets are escaped so they are not read as property references. A separator is then added so
  // that the log file name can follow, as in "logs" becoming "logs\".
  std::string path = formattedLiteral(utf8FromWindows1252(folder));
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  package.logFolder = (package.logFolderInsideInstallDir ? "[INSTALLDIR]" : "") + path;
  package.logFileName = serviceFileStem(package.serviceName) + ".log";
  package.keptLogFiles = settings.keptFiles;
}

// The configured UpgradeCode, or the one derived from the service name.
std::optional<std::string> chooseUpgradeCode(const ConfigTable& table, InstallerPackage& package) {
  const std::string configured = table.getString(kKeyInstallerUpgradeCode);
  // With no configured code, the same service name always derives the same UpgradeCode. Later
  // builds therefore upgrade the installed one.
  if (configured.empty()) {
    package.upgradeCode = nameBasedUuid("upgrade code of the service " + package.serviceName);
  } else if (auto code = registryGuid(configured)) {
    package.upgradeCode = *code;
  } else {
    return "installer.upgrade_code " + quotedForMessage(utf8FromWindows1252(configured)) +
           " is not a GUID (\"{12345678-9ABC-DEF0-1234-56789ABCDEF0}\")";
  }
  return std::nullopt;
}

// The configured folders under Program Files, or company and product; the
// problems name where the folders came from.
std::vector<std::string> chooseInstallFolders(const ConfigTable& table, InstallerPackage& package) {
  const std::string folder = utf8FromWindows1252(table.getString(kKeyInstallerFolder));
  package.installFolders = folderParts(folder.empty() ? package.company + "\\" + package.productName : folder);
  const std::string origin =
      folder.empty() ? "the folder under Program Files (identity.company\\identity.product_name; installer.folder "
                       "sets another)"
                     : "installer.folder";
  std::vector<std::string> problems;
  // For example, an installer.folder of "\" yields no parts at all.
  if (package.installFolders.empty()) problems.push_back(origin + " names no folder");
  for (const std::string& part : package.installFolders) {
    if (auto problem = folderNameProblem(part)) problems.push_back(origin + ": " + *problem);
  }
  return problems;
}

}  // namespace

std::string MsiVersion::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
}

Expected<MsiVersion> msiVersion(const std::array<std::uint16_t, 4>& fileVersion, std::vector<std::string>& warnings) {
  const std::string shown = versionText(fileVersion);
  // Parts are 16-bit, so the third is already at most 65535. Only the first two need checking.
  if (fileVersion[0] > 255 || fileVersion[1] > 255) {
    return failure("identity.version " + shown +
                   " is not a Windows Installer version: its first two numbers may be at most 255 (the third at "
                   "most 65535)");
  }
  if (fileVersion[3] != 0) {
    warnings.push_back("identity.version " + shown + ": Windows Installer compares only the first three numbers, "
                       "so the package's version is " + std::to_string(fileVersion[0]) + "." +
                       std::to_string(fileVersion[1]) + "." + std::to_string(fileVersion[2]) +
                       " and a build that changes only the fourth number replaces the installed one");
  }
  return MsiVersion{fileVersion[0], fileVersion[1], fileVersion[2]};
}

std::string nameBasedUuid(std::string_view name) {
  // The fixed namespace bytes come before the name in the hashed text.
  std::string input(kUuidNamespace.begin(), kUuidNamespace.end());
  input += name;
  std::array<std::uint8_t, 20> digest = sha1(input);
  // The top four bits of byte 6 hold the version, and the top two bits of byte 8 hold the variant.
  digest[6] = static_cast<std::uint8_t>((digest[6] & 0x0F) | 0x50);  // version 5
  digest[8] = static_cast<std::uint8_t>((digest[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string uuid = "{";
  for (int i = 0; i < 16; ++i) {
    // Only the first 16 of the 20 digest bytes are used. Dashes before bytes 4, 6, 8 and 10 give
    // the 8-4-4-4-12 grouping.
    if (i == 4 || i == 6 || i == 8 || i == 10) uuid += '-';
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", digest[i]);
    uuid += hex;
  }
  return uuid + "}";
}

std::optional<std::string> registryGuid(std::string_view text) {
  // Braces are stripped only as a pair around exactly 36 characters. "{abc" is left unstripped and
  // fails the size check below.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36) return std::nullopt;
  std::string guid = "{";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // Dashes must sit at offsets 8, 13, 18 and 23 of the 36, and every other character must be
    // hex. Lower-case letters are raised, so "{6b1e...}" comes back as "{6B1E...}".
    if (dash ? text[i] != '-' : !isHexDigit(text[i])) return std::nullopt;
    guid += static_cast<char>(text[i] >= 'a' && text[i] <= 'f' ? text[i] - 'a' + 'A' : text[i]);
  }
  return guid + "}";
}

std::string formattedLiteral(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    // Each bracket becomes a bracketed escape, so "a[b]" gives "a[\[]b[\]]".
    if (c == '[') {
      escaped += "[\\[]";
    } else if (c == ']') {
      escaped += "[\\]]";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

Expected<InstallerPackage> describeInstallerPackage(const ConfigTable& table, const std::optional<Identity>& identity,
                                                    std::string_view executableName) {
  InstallerPackage package;
  std::string problems;
  // Each problem ends with a newline; the last one is trimmed before failing.
  const auto refuse = [&](const std::string& problem) { problems += problem + "\n"; };

  package.serviceName = utf8FromWindows1252(table.getString(kKeyServiceName));
  if (package.serviceName.empty()) refuse("the executable names no service (service.name)");
  std::string accountError;
  // A parse error is ignored here. Only an account of the User kind becomes the default account.
  if (const auto account = parseAccount(table.getString(kKeyAccount), accountError);
      account && account->kind == AccountKind::User) {
    package.defaultUserAccount = utf8FromWindows1252(account->user);
  }

  const std::string displayName = utf8FromWindows1252(table.getString(kKeyDisplayName));
  package.productName = identity && !identity->productName.empty() ? identity->productName
                        : !displayName.empty()                      ? displayName
                                                                    : package.serviceName;
  package.company = identity ? identity->company : "";
  if (!identity || !identity->version) {
    refuse("the package needs a version: set identity.version (\"1.0.0.0\"), which upgrades compare");
  } else if (auto version = msiVersion(*identity->version, package.warnings); !version) {
    refuse(version.error().message);
  } else {
    package.version = *version;
  }

  // A bad code leaves upgradeCode empty. The GUIDs below still derive from it, but the package is
  // refused in that case anyway.
  if (auto problem = chooseUpgradeCode(table, package)) refuse(*problem);
  for (const std::string& problem : chooseInstallFolders(table, package)) refuse(problem);

  package.executableName = executableName;
  std::string installPath;
  // {"Acme", "Tool"} gives "Acme\Tool\", so the component GUID changes whenever the folders or the
  // executable name change.
  for (const std::string& part : package.installFolders) installPath += part + "\\";
  package.componentGuid =
      nameBasedUuid("component " + package.upgradeCode + " " + installPath + package.executableName);
  // A second folder component exists only when some folder lies above INSTALLDIR, that is, when
  // there are at least two parts.
  if (package.installFolders.size() > 1) {
    package.foldersComponentGuid = nameBasedUuid("folders " + package.upgradeCode + " " + installPath);
  }
  placeServiceLog(table, package);
  package.removeLogsByDefault = table.getInt(kKeyInstallerRemoveLogs) != 0;

  // The last newline is dropped, so the failure holds exactly one problem per line.
  if (!problems.empty()) {
    problems.pop_back();
    return failure(problems);
  }
  return package;
}

}  // namespace runvo::pack
