#include "pack/msi/wix_source.h"

#include <algorithm>

#include "pack/common/text_encoding.h"
#include "service/service_settings.h"

namespace runvo::pack {

namespace {

std::string xmlEscaped(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&apos;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string attribute(const char* name, std::string_view value) {
  return std::string(" ") + name + "=\"" + xmlEscaped(value) + "\"";
}

// The property a RegistrySearch fills with the registered program path:
// set only while the service exists, so /uninstall runs only then.
constexpr const char* kRegisteredProperty = "RUNVOSERVICEREGISTERED";
// Set only when the uninstall removes the service log (REMOVELOGS=1): the
// RemoveFile rows name it as their folder, and a row whose folder property is
// empty is skipped.
constexpr const char* kLogFolderProperty = "RUNVOLOGFOLDERTOREMOVE";
// Never set: formatted, it is an empty text, which removes the property a
// custom action sets to it.
constexpr const char* kNoValueProperty = "RUNVONOVALUE";

// Component state conditions: "$Component=3" is "being installed", "=2" is
// "being removed" (wixl drops the '$' from such conditions; the patched
// sequence keeps it).
std::string beingInstalled() { return std::string("$") + kExecutableComponentId + "=3"; }
std::string beingRemoved() { return std::string("$") + kExecutableComponentId + "=2"; }

struct SequenceRow {
  const char* action;
  std::string condition;
  int sequence;
};

std::vector<SequenceRow> executeSequence() {
  return {
      {"FindRelatedProducts", "", 25},
      {"AppSearch", "", 50},
      {"LaunchConditions", "", 100},
      {"ValidateProductID", "", 700},
      {"CostInitialize", "", 800},
      {"FileCost", "", 900},
      {"CostFinalize", "", 1000},
      {"MigrateFeatureStates", "", 1200},
      {"InstallValidate", "", 1400},
      // Early: the old version's own uninstall (its /uninstall stops the
      // service gracefully and waits for the stop) runs before anything of
      // the new one is installed.
      {"RemoveExistingProducts", "", 1450},
      {"InstallInitialize", "", 1500},
      {"ProcessComponents", "", 1600},
      {"UnpublishFeatures", "", 1800},
      {"SetServiceLogFolderToRemove", "REMOVELOGS=1 AND " + beingRemoved() + " AND NOT UPGRADINGPRODUCTCODE", 3400},
      {"UninstallService", beingRemoved() + " AND " + kRegisteredProperty, 3450},
      {"RemoveFiles", "", 3500},
      {"RemoveFolders", "", 3600},
      {"CreateFolders", "", 3700},
      {"InstallFiles", "", 4000},
      {"InstallService", beingInstalled(), 4100},
      {"ForgetServicePassword", "", 4150},
      {"StartService", beingInstalled(), 4200},
      {"RegisterUser", "", 6000},
      {"RegisterProduct", "", 6100},
      {"PublishFeatures", "", 6300},
      {"PublishProduct", "", 6400},
      {"InstallFinalize", "", 6600},
  };
}

// Deferred (0x400), not impersonated (0x800): run by the installer service
// with its rights, once the files are in place.
constexpr int kDeferredElevated = 0x400 | 0x800;
constexpr int kRunInstalledFile = 18;        // Source: a File key
constexpr int kRunInDirectory = 34;          // Source: a Directory, Target: the whole command line
constexpr int kSetProperty = 51;             // Source: the property, Target: its formatted value

// Rolled service logs removed by name, at most (more are kept only when a
// config asks for more; Windows Installer removes those by the pattern).
constexpr int kRolledLogRows = 99;

// A failed /start undoes its own registration: Wine's msiexec never runs a
// rollback action that runs the installed file (its rollback removes the
// file first). Wine's cmd runs B after a successful A in "A || B", hence
// "if errorlevel 1".
std::string startCommand() {
  const std::string executable = std::string("\"[#") + kExecutableFileId + "]\"";
  return "\"[System64Folder]cmd.exe\" /c \"" + executable + " /start & if errorlevel 1 (" + executable +
         " /uninstall & exit 1)\"";
}

// /install with the account and password of the command line, handed over in
// the variables /install reads (an empty account leaves the payload's): the
// password is never on the executable's command line nor in a file.
std::string installCommand() {
  return std::string("\"[System64Folder]cmd.exe\" /c \"set \"") + kInstallerAccountVariable + "=[" +
         kAccountProperty + "]\" & set \"" + kInstallerPasswordVariable + "=[" + kPasswordProperty + "]\" & \"[#" +
         kExecutableFileId + "]\" /install\"";
}

std::string idtText(const std::string& header, const std::vector<std::vector<std::string>>& rows) {
  std::string text = header;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) text += (i > 0 ? "\t" : "") + row[i];
    text += "\r\n";
  }
  return text;
}

// The custom actions the package runs: in the CustomAction table's terms,
// which the WiX Toolset's source spells as attributes.
struct CustomActionRow {
  const char* name;
  int type;
  std::string source, target;
};

std::vector<CustomActionRow> customActions(const InstallerPackage& package) {
  const int runInstalled = kRunInstalledFile | kDeferredElevated;
  const int runInFolder = kRunInDirectory | kDeferredElevated;
  return {
      {"SetServiceLogFolderToRemove", kSetProperty, kLogFolderProperty, package.logFolder},
      {"UninstallService", runInstalled, kExecutableFileId, "/uninstall"},
      {"InstallService", runInFolder, "INSTALLDIR", installCommand()},
      // Once InstallService holds the password in its command line (deferred
      // actions are formatted when they are scheduled), the property goes:
      // Wine's msiexec writes every property to the verbose log at the end,
      // MsiHiddenProperties or not.
      {"ForgetServicePassword", kSetProperty, kPasswordProperty, std::string("[") + kNoValueProperty + "]"},
      {"StartService", runInFolder, "INSTALLDIR", startCommand()},
  };
}

// The service log's files the uninstall removes with REMOVELOGS=1; an
// empty name is the folder itself.
struct LogRemoval {
  std::string key, fileName;
};

// Windows Installer takes wildcards here, Wine's msiexec only whole names
// (it hands the name to DeleteFile): the log and its files rolled by size
// by name, then the pattern for the files rolled by day.
std::vector<LogRemoval> logRemovals(const InstallerPackage& package) {
  std::vector<LogRemoval> removals = {{"ServiceLog", package.logFileName}};
  for (int index = 1; index <= std::min(package.keptLogFiles, kRolledLogRows); ++index) {
    removals.push_back({"ServiceLog" + std::to_string(index), package.logFileName + "." + std::to_string(index)});
  }
  removals.push_back({"ServiceLogRolled", package.logFileName + ".*"});
  // The folder itself only when it is the package's own, and only once empty.
  if (package.logFolderInsideInstallDir) removals.push_back({"ServiceLogFolder", ""});
  return removals;
}

// The attribute that makes a component or search 64-bit, in each dialect.
std::string sixtyFourBit(WixDialect dialect) {
  return dialect == WixDialect::Wixl ? " Win64=\"yes\"" : " Bitness=\"always64\"";
}

std::string productElements(const InstallerPackage& package, WixDialect dialect) {
  const std::string manufacturer = package.company.empty() ? package.productName : package.company;
  const std::string description = package.productName + " " + package.version.text();
  const std::string downgrade =
      attribute("DowngradeErrorMessage", "A newer version of [ProductName] is already installed.");
  std::string source;
  if (dialect == WixDialect::Wixl) {
    source += "<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">\n";
    source += "  <Product Id=\"*\"" + attribute("Name", package.productName) + " Language=\"1033\" Codepage=\"1252\"" +
              attribute("Version", package.version.text()) + attribute("Manufacturer", manufacturer) +
              attribute("UpgradeCode", package.upgradeCode) + ">\n";
    source += "    <Package InstallerVersion=\"500\" Compressed=\"yes\" InstallScope=\"perMachine\"" +
              attribute("Description", description) + "/>\n";
    source += "    <MajorUpgrade" + downgrade + "/>\n";
    source += "    <Media Id=\"1\" Cabinet=\"service.cab\" EmbedCab=\"yes\"/>\n";
    return source;
  }
  // What wixl needs patched afterwards the WiX Toolset takes from the source:
  // RemoveExistingProducts early, same-version upgrades.
  source += "<Wix xmlns=\"http://wixtoolset.org/schemas/v4/wxs\">\n";
  source += "  <Package" + attribute("Name", package.productName) + " Language=\"1033\" Codepage=\"1252\"" +
            attribute("Version", package.version.text()) + attribute("Manufacturer", manufacturer) +
            attribute("UpgradeCode", package.upgradeCode) + " InstallerVersion=\"500\" Scope=\"perMachine\">\n";
  source += "    <SummaryInformation" + attribute("Description", description) + "/>\n";
  source += "    <MajorUpgrade AllowSameVersionUpgrades=\"yes\" Schedule=\"afterInstallValidate\"" + downgrade + "/>\n";
  source += "    <MediaTemplate EmbedCab=\"yes\"/>\n";
  return source;
}

std::string properties(const InstallerPackage& package, WixDialect dialect) {
  std::string source;
  if (package.removeLogsByDefault) source += "    <Property Id=\"REMOVELOGS\" Value=\"1\"/>\n";
  if (!package.defaultUserAccount.empty()) {
    source += std::string("    <Property Id=\"") + kAccountProperty + "\"" +
              attribute("Value", package.defaultUserAccount) + "/>\n";
  }
  // The password, and the action whose command line carries it, are kept
  // out of the verbose log.
  source += std::string("    <Property Id=\"MsiHiddenProperties\" Value=\"") + kPasswordProperty +
            ";InstallService\"/>\n";
  source += std::string("    <Property Id=\"") + kRegisteredProperty + "\">\n";
  source += "      <RegistrySearch Id=\"RegisteredService\" Root=\"HKLM\"" +
            attribute("Key", "SYSTEM\\CurrentControlSet\\Services\\" + formattedLiteral(package.serviceName)) +
            " Name=\"ImagePath\" Type=\"raw\"" + sixtyFourBit(dialect) + "/>\n    </Property>\n";
  return source;
}

// The service log's files as RemoveFile elements (the WiX Toolset's source
// holds them; wixl's package gets them as a patched table).
std::string logRemovalElements(const InstallerPackage& package, const std::string& indent) {
  std::string source;
  for (const LogRemoval& removal : logRemovals(package)) {
    source += indent + (removal.fileName.empty() ? "<RemoveFolder" : "<RemoveFile") + attribute("Id", removal.key) +
              (removal.fileName.empty() ? "" : attribute("Name", removal.fileName)) +
              attribute("Property", kLogFolderProperty) + " On=\"uninstall\"/>\n";
  }
  return source;
}

std::string folders(const InstallerPackage& package, const std::string& executableSource, WixDialect dialect) {
  std::string source = dialect == WixDialect::Wixl ? "    <Directory Id=\"TARGETDIR\" Name=\"SourceDir\">\n"
                                                    "      <Directory Id=\"ProgramFiles64Folder\">\n"
                                                  : "    <StandardDirectory Id=\"ProgramFiles64Folder\">\n";
  std::string indent = dialect == WixDialect::Wixl ? "        " : "      ";
  for (std::size_t i = 0; i < package.installFolders.size(); ++i) {
    const bool last = i + 1 == package.installFolders.size();
    source += indent + "<Directory" +
              attribute("Id", last ? std::string("INSTALLDIR") : "InstallFolder" + std::to_string(i + 1)) +
              attribute("Name", package.installFolders[i]) + ">\n";
    indent += "  ";
    // The outermost folder is a component's too: Wine's msiexec removes only
    // the folders of components (and theirs below), not the empty ones above.
    if (i == 0 && !last) {
      source += indent + "<Component" + attribute("Id", kFoldersComponentId) +
                attribute("Guid", package.foldersComponentGuid) + sixtyFourBit(dialect) + ">\n" + indent +
                "  <CreateFolder/>\n" + indent + "</Component>\n";
    }
  }
  source += indent + "<Component" + attribute("Id", kExecutableComponentId) +
            attribute("Guid", package.componentGuid) + sixtyFourBit(dialect) + ">\n";
  source += indent + "  <File" + attribute("Id", kExecutableFileId) + attribute("Name", package.executableName) +
            attribute("Source", executableSource) + " KeyPath=\"yes\"/>\n";
  if (dialect == WixDialect::WixToolset) source += logRemovalElements(package, indent + "  ");
  source += indent + "</Component>\n";
  for (std::size_t i = 0; i < package.installFolders.size(); ++i) {
    indent.resize(indent.size() - 2);
    source += indent + "</Directory>\n";
  }
  source += dialect == WixDialect::Wixl ? "      </Directory>\n    </Directory>\n" : "    </StandardDirectory>\n";
  return source;
}

std::string feature(const InstallerPackage& package) {
  std::string source = "    <Feature Id=\"Service\" Level=\"1\">\n";
  source += std::string("      <ComponentRef Id=\"") + kExecutableComponentId + "\"/>\n";
  if (!package.foldersComponentGuid.empty()) {
    source += std::string("      <ComponentRef Id=\"") + kFoldersComponentId + "\"/>\n";
  }
  return source + "    </Feature>\n";
}

// The custom actions and their places, in the WiX Toolset's spelling of the
// rows tablePatches writes for wixl's package.
std::string customActionElements(const InstallerPackage& package) {
  std::string source;
  const std::vector<CustomActionRow> actions = customActions(package);
  for (const CustomActionRow& row : actions) {
    source += "    <CustomAction" + attribute("Id", row.name);
    if (row.type == kSetProperty) {
      source += attribute("Property", row.source) + attribute("Value", row.target) + "/>\n";
      continue;
    }
    source += (row.type & 0x3F) == kRunInstalledFile ? attribute("FileRef", row.source)
                                                     : attribute("Directory", row.source);
    source += attribute("ExeCommand", row.target) + " Execute=\"deferred\" Impersonate=\"no\" Return=\"check\"/>\n";
  }
  source += "    <InstallExecuteSequence>\n";
  for (const SequenceRow& row : executeSequence()) {
    const bool custom =
        std::any_of(actions.begin(), actions.end(), [&](const CustomActionRow& action) { return action.name == row.action; });
    if (!custom) continue;
    source += std::string("      <Custom") + attribute("Action", row.action) +
              attribute("Sequence", std::to_string(row.sequence)) +
              (row.condition.empty() ? "" : attribute("Condition", row.condition)) + "/>\n";
  }
  return source + "    </InstallExecuteSequence>\n";
}

}  // namespace

std::string wixSource(const InstallerPackage& package, const std::string& executableSource, WixDialect dialect) {
  std::string source = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + productElements(package, dialect) +
                       properties(package, dialect) + folders(package, executableSource, dialect) + feature(package);
  if (dialect == WixDialect::WixToolset) return source + customActionElements(package) + "  </Package>\n</Wix>\n";
  return source + "  </Product>\n</Wix>\n";
}

Expected<std::vector<IdtTable>> tablePatches(const InstallerPackage& package) {
  std::vector<std::vector<std::string>> sequence;
  for (const SequenceRow& row : executeSequence()) {
    sequence.push_back({row.action, row.condition, std::to_string(row.sequence)});
  }
  std::vector<std::vector<std::string>> actions;
  for (const CustomActionRow& row : customActions(package)) {
    actions.push_back({row.name, std::to_string(row.type), row.source, row.target, ""});
  }
  // Same-version upgrades allowed (VersionMaxInclusive, 0x200): a rebuild
  // that kept its version replaces the installed one instead of landing
  // beside it; a higher installed version is detected and refused.
  const std::string version = package.version.text();
  const std::vector<std::vector<std::string>> upgrade = {
      {package.upgradeCode, "", version, "", std::to_string(0x001 | 0x200), "", "WIX_UPGRADE_DETECTED"},
      {package.upgradeCode, version, "", "", std::to_string(0x002), "", "WIX_DOWNGRADE_DETECTED"},
  };
  std::vector<std::vector<std::string>> removeFiles;
  for (const LogRemoval& removal : logRemovals(package)) {
    removeFiles.push_back({removal.key, kExecutableComponentId, removal.fileName, kLogFolderProperty, "2"});
  }

  std::vector<IdtTable> tables = {
      {"InstallExecuteSequence",
       idtText("Action\tCondition\tSequence\r\ns72\tS255\tI2\r\nInstallExecuteSequence\tAction\r\n", sequence)},
      {"CustomAction",
       idtText("Action\tType\tSource\tTarget\tExtendedType\r\ns72\ti2\tS72\tS255\tI4\r\nCustomAction\tAction\r\n",
               actions)},
      {"Upgrade", idtText("UpgradeCode\tVersionMin\tVersionMax\tLanguage\tAttributes\tRemove\tActionProperty\r\n"
                          "s38\tS20\tS20\tS255\ti4\tS255\ts72\r\nUpgrade\tUpgradeCode\tVersionMin\tVersionMax\t"
                          "Language\tAttributes\r\n",
                          upgrade)},
      {"RemoveFile", idtText("FileKey\tComponent_\tFileName\tDirProperty\tInstallMode\r\ns72\ts72\tL255\ts72\ti2\r\n"
                             "RemoveFile\tFileKey\r\n",
                             removeFiles)},
  };
  for (IdtTable& table : tables) {
    auto encoded = utf8ToWindows1252(table.text);
    if (!encoded) return failure("the package's " + table.name + " table: " + encoded.error().message);
    table.text = std::move(*encoded);
  }
  return tables;
}

}  // namespace runvo::pack
