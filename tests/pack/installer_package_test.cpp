// The installer package's rules: versions, UpgradeCodes, what a config's
// table becomes, the WiX source and the tables patched over wixl's.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "pack/image/identity.h"
#include "pack/msi/installer_package.h"
#include "pack/msi/wix_source.h"
#include "payload/config_keys.h"

namespace runvo::pack {
namespace {

// Only product name, company and version are set here, so every other Identity field keeps its
// default value.
Identity identity(std::string product, std::string company, std::array<std::uint16_t, 4> version) {
  Identity result;
  result.productName = std::move(product);
  result.company = std::move(company);
  result.version = version;
  return result;
}

ConfigTable tableOf(const std::map<std::int32_t, std::string>& values) {
  ConfigTable table;
  // Each value goes in through `setNarrow` in the map's ascending key order.
  for (const auto& [key, text] : values) table.setNarrow(key, text);
  return table;
}

TEST(MsiVersion, TakesThreeNumbersWithinWindowsInstallersLimits) {
  struct Case {
    std::array<std::uint16_t, 4> version;
    const char* expected;  // nullptr: refused
    bool warns;
  };
  const Case cases[] = {
      {{1, 0, 0, 0}, "1.0.0", false},
      {{255, 255, 65535, 0}, "255.255.65535", false},
      {{2, 3, 4, 5}, "2.3.4", true},
      {{256, 0, 0, 0}, nullptr, false},
      {{1, 300, 0, 0}, nullptr, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> warnings;
    auto version = msiVersion(c.version, warnings);
    if (!c.expected) {
      ASSERT_FALSE(version) << c.version[0] << "." << c.version[1];
      // A refusal is recognised only by the "at most 255" wording in its message.
      EXPECT_NE(version.error().message.find("at most 255"), std::string::npos) << version.error().message;
      continue;
    }
    ASSERT_TRUE(version) << version.error().message;
    EXPECT_EQ(version->text(), c.expected);
    EXPECT_EQ(warnings.size(), c.warns ? 1u : 0u);
  }
}

TEST(NameBasedUuid, IsVersion5InRunvosNamespaceAndStable) {
  // The values Python's uuid.uuid5 gives for the same namespace and names.
  EXPECT_EQ(nameBasedUuid("upgrade code of the service HelloService"), "{57008C17-58A3-5056-A193-78777C523F5D}");
  // Even a one-character name gives a braced upper-case GUID. Each name always maps to the same
  // GUID.
  EXPECT_EQ(nameBasedUuid("x"), "{141D025E-0789-506D-AE8B-6C350F4419FC}");
}

TEST(RegistryGuid, AcceptsBothFormsInAnyCaseAndNothingElse) {
  // Braces are optional and hex digits may be any case, but the result is always braced and upper
  // case. Refusals cover a missing closing brace, the non-hex "G", a nine-digit first group and an
  // empty text.
  const std::pair<const char*, const char*> cases[] = {
      {"{12345678-9abc-def0-1234-56789abcdef0}", "{12345678-9ABC-DEF0-1234-56789ABCDEF0}"},
      {"12345678-9ABC-DEF0-1234-56789ABCDEF0", "{12345678-9ABC-DEF0-1234-56789ABCDEF0}"},
      {"{12345678-9ABC-DEF0-1234-56789ABCDEF0", nullptr},
      {"12345678-9ABC-DEF0-1234-56789ABCDEFG", nullptr},
      {"123456789-ABC-DEF0-1234-56789ABCDEF0", nullptr},
      {"", nullptr},
  };
  for (const auto& [text, expected] : cases) {
    const auto guid = registryGuid(text);
    if (expected) {
      EXPECT_EQ(guid, std::optional<std::string>(expected)) << text;
    } else {
      EXPECT_FALSE(guid) << text;
    }
  }
}

TEST(DescribeInstallerPackage, ConfigsBecomeThePackagesFacts) {
  struct Case {
    const char* what;
    std::map<std::int32_t, std::string> table;
    std::optional<Identity> identity;
    std::vector<std::string> folders;
    std::string productName;
    std::string logFolder;
    bool logFolderOwned;
  };
  // The folders are company then product, and an empty company contributes no folder. A missing
  // product name falls back to the display name. installer.folder replaces both and is split at
  // backslashes, with its trailing backslash ignored. A relative log folder goes under
  // [INSTALLDIR] with brackets escaped, so "var\[log]" becomes "[INSTALLDIR]var\[\[]log[\]]\". An
  // absolute one stays as given and is not owned by the package.
  const Case cases[] = {
      {"company and product", {{kKeyServiceName, "Hello"}}, identity("Hello Service", "Example Ltd", {1, 2, 3, 0}),
       {"Example Ltd", "Hello Service"}, "Hello Service", "[INSTALLDIR]logs\\", true},
      {"no product name: the display name", {{kKeyServiceName, "Hello"}, {kKeyDisplayName, "Hello Display"}},
       identity("", "Example", {1, 0, 0, 0}), {"Example", "Hello Display"}, "Hello Display", "[INSTALLDIR]logs\\",
       true},
      {"a folder of the config's, a log folder with brackets",
       {{kKeyServiceName, "Hello"}, {kKeyInstallerFolder, "Acme\\Tools\\Hello\\"}, {kKeyServiceLogFolder, "var\\[log]"}},
       identity("Hello", "", {1, 0, 0, 0}), {"Acme", "Tools", "Hello"}, "Hello",
       "[INSTALLDIR]var\\[\\[]log[\\]]\\", true},
      {"an absolute log folder", {{kKeyServiceName, "Hello"}, {kKeyServiceLogFolder, "D:\\logs"}},
       identity("Hello", "", {1, 0, 0, 0}), {"Hello"}, "Hello", "D:\\logs\\", false},
  };
  for (const Case& c : cases) {
    auto package = describeInstallerPackage(tableOf(c.table), c.identity, "Hello.exe");
    ASSERT_TRUE(package) << c.what << ": " << package.error().message;
    EXPECT_EQ(package->installFolders, c.folders) << c.what;
    EXPECT_EQ(package->productName, c.productName) << c.what;
    EXPECT_EQ(package->logFolder, c.logFolder) << c.what;
    EXPECT_EQ(package->logFolderInsideInstallDir, c.logFolderOwned) << c.what;
    // The log file is named after the executable's stem, so Hello.exe gives Hello.log.
    EXPECT_EQ(package->logFileName, "Hello.log") << c.what;
    // The upgrade code comes from the service name alone, never from the product name.
    EXPECT_EQ(package->upgradeCode, nameBasedUuid("upgrade code of the service Hello")) << c.what;
  }
}

TEST(DescribeInstallerPackage, TheUpgradeCodeStaysForAServiceAndTheConfigsWins) {
  const auto id = identity("P", "C", {1, 0, 0, 0});
  auto first = describeInstallerPackage(tableOf({{kKeyServiceName, "Svc"}}), id, "a.exe");
  // The product, company, version and executable name all differ from `first`, yet the upgrade
  // code must stay the same because the service name does.
  auto rebuilt = describeInstallerPackage(tableOf({{kKeyServiceName, "Svc"}}), identity("Q", "D", {2, 0, 0, 0}), "b.exe");
  auto other = describeInstallerPackage(tableOf({{kKeyServiceName, "Other"}}), id, "a.exe");
  auto configured = describeInstallerPackage(
      tableOf({{kKeyServiceName, "Svc"}, {kKeyInstallerUpgradeCode, "0a1b2c3d-0000-4000-8000-00000000000f"}}), id, "a.exe");
  ASSERT_TRUE(first && rebuilt && other && configured);
  EXPECT_EQ(first->upgradeCode, rebuilt->upgradeCode);
  EXPECT_NE(first->upgradeCode, other->upgradeCode);
  // A configured upgrade code replaces the derived one, normalised to braces and upper case.
  EXPECT_EQ(configured->upgradeCode, "{0A1B2C3D-0000-4000-8000-00000000000F}");
  EXPECT_NE(first->componentGuid, rebuilt->componentGuid);  // another file name is another component
  // 38 characters is a braced GUID. The folders component exists here because "P" and "C" make two
  // folders.
  EXPECT_EQ(first->foldersComponentGuid.size(), 38u);
  auto oneFolder = describeInstallerPackage(
      tableOf({{kKeyServiceName, "Svc"}, {kKeyInstallerFolder, "Svc"}}), id, "a.exe");
  ASSERT_TRUE(oneFolder);
  // With a single folder, INSTALLDIR is the only folder, so no folders component is made. The WiX
  // source then has no InstallFolders element.
  EXPECT_EQ(oneFolder->foldersComponentGuid, "");
  EXPECT_EQ(wixSource(*oneFolder, "a.exe").find("InstallFolders"), std::string::npos);
}

TEST(DescribeInstallerPackage, RefusesWhatNoPackageCanHoldWithEveryReason) {
  struct Case {
    const char* what;
    std::map<std::int32_t, std::string> table;
    std::optional<Identity> identity;
    std::vector<std::string> reasons;
  };
  // The refusals gather every reason into one message instead of stopping at the first. The third
  // case needs two reasons and the fourth three, since "A:B\..\C." is split into three folder
  // names that each fail. The last case shows that a folder derived from [identity] names its
  // source in the message.
  const Case cases[] = {
      {"no version", {{kKeyServiceName, "Svc"}}, std::nullopt, {"needs a version: set identity.version"}},
      {"a version beyond 255", {{kKeyServiceName, "Svc"}}, identity("P", "C", {1, 256, 0, 0}),
       {"identity.version 1.256.0.0 is not a Windows Installer version"}},
      {"a bad upgrade code and a user account",
       {{kKeyServiceName, "Svc"}, {kKeyInstallerUpgradeCode, "not-a-guid"}, {kKeyAccount, ".\\deploy"}},
       identity("P", "C", {1, 0, 0, 0}),
       {"installer.upgrade_code \"not-a-guid\" is not a GUID", "service.account names a user (\".\\deploy\")"}},
      {"folders Windows cannot make", {{kKeyServiceName, "Svc"}, {kKeyInstallerFolder, "A:B\\..\\C."}},
       identity("P", "C", {1, 0, 0, 0}),
       {"the folder name \"A:B\" holds a character", "\"..\" is not a folder name", "ends with a dot or blank"}},
      {"no service name", {}, identity("P", "C", {1, 0, 0, 0}), {"names no service"}},
      {"a folder from [identity] that Windows cannot make", {{kKeyServiceName, "Svc"}},
       identity("A <B>", "C", {1, 0, 0, 0}),
       {"the folder under Program Files (identity.company\\identity.product_name; installer.folder sets another): "
        "the folder name \"A <B>\" holds"}},
  };
  for (const Case& c : cases) {
    auto package = describeInstallerPackage(tableOf(c.table), c.identity, "Svc.exe");
    ASSERT_FALSE(package) << c.what;
    for (const std::string& reason : c.reasons) {
      EXPECT_NE(package.error().message.find(reason), std::string::npos) << c.what << ": " << package.error().message;
    }
  }
}

InstallerPackage examplePackage(std::map<std::int32_t, std::string> extra = {}) {
  std::map<std::int32_t, std::string> values = {{kKeyServiceName, "Hello"}};
  // `insert` keeps existing keys, so `extra` can add keys but cannot replace the service name.
  values.insert(extra.begin(), extra.end());
  // The ampersand and apostrophe are there to exercise XML escaping in the WiX source.
  auto package = describeInstallerPackage(tableOf(values), identity("Hello & Co", "Example's", {1, 1, 0, 0}),
                                          "Hello.exe");
  EXPECT_TRUE(package) << package.error().message;
  return *package;
}

TEST(WixSource, NestsTheFoldersAndEscapesTheTexts) {
  const std::string source = wixSource(examplePackage(), "/tmp/work/Hello.exe");
  // Version 1.1.0 comes from 1.1.0.0. The company folder must contain the product folder, which is
  // INSTALLDIR. The registry row writes the service's ImagePath as a raw 64-bit value.
  for (const char* fragment : {
           "Name=\"Hello &amp; Co\"", "Manufacturer=\"Example&apos;s\"", "Version=\"1.1.0\"",
           "<Directory Id=\"InstallFolder1\" Name=\"Example&apos;s\">",
           "<Directory Id=\"INSTALLDIR\" Name=\"Hello &amp; Co\">", "Source=\"/tmp/work/Hello.exe\"",
           "Key=\"SYSTEM\\CurrentControlSet\\Services\\Hello\" Name=\"ImagePath\" Type=\"raw\" Win64=\"yes\"",
           "InstallScope=\"perMachine\""}) {
    EXPECT_NE(source.find(fragment), std::string::npos) << fragment << "\n" << source;
  }
  // The folders component creates the empty folders chain through CreateFolder. It must also be
  // referenced, or its folders would not be installed.
  EXPECT_NE(source.find("<Component Id=\"InstallFolders\" Guid=\"" + examplePackage().foldersComponentGuid +
                        "\" Win64=\"yes\">\n            <CreateFolder/>"),
            std::string::npos)
      << source;
  EXPECT_NE(source.find("<ComponentRef Id=\"InstallFolders\"/>"), std::string::npos);
  // REMOVELOGS is defined only when the config sets installer remove_logs; by default the property
  // is absent.
  EXPECT_EQ(source.find("REMOVELOGS"), std::string::npos);
  EXPECT_NE(wixSource(examplePackage({{kKeyInstallerRemoveLogs, "1"}}), "x").find(
                "<Property Id=\"REMOVELOGS\" Value=\"1\"/>"),
            std::string::npos);
}

// The rows of one patched table, each as its tab-separated line.
std::vector<std::string> rowsOf(const std::vector<IdtTable>& tables, const std::string& name) {
  // A missing table records a failure, and the loop's guard then returns no rows.
  const auto table = std::ranges::find(tables, name, &IdtTable::name);
  EXPECT_NE(table, tables.end()) << name;
  std::vector<std::string> rows;
  std::size_t start = 0;
  for (int line = 0; table != tables.end() && start < table->text.size(); ++line) {
    const std::size_t end = table->text.find("\r\n", start);
    // In IDT text the first three CRLF lines hold the column names, the column types and the table
    // name with its keys. Only the lines after them are rows.
    if (line >= 3) rows.push_back(table->text.substr(start, end - start));
    start = end + 2;
  }
  return rows;
}

int sequenceOf(const std::vector<std::string>& rows, const std::string& action) {
  for (const std::string& row : rows) {
    // The sequence number is the row's last tab-separated field.
    if (row.starts_with(action + "\t")) return std::stoi(row.substr(row.rfind('\t') + 1));
  }
  ADD_FAILURE() << action << " is not sequenced";
  // -1 marks an action that is not sequenced, after the failure has been recorded.
  return -1;
}

TEST(TablePatches, TheServiceIsRegisteredByTheExecutableInTheRightPlaces) {
  auto tables = tablePatches(examplePackage());
  ASSERT_TRUE(tables) << tables.error().message;
  const auto sequence = rowsOf(*tables, "InstallExecuteSequence");
  const char* const order[] = {"FindRelatedProducts", "AppSearch",   "InstallValidate", "RemoveExistingProducts",
                               "InstallInitialize",   "SetServiceLogFolderToRemove",     "UninstallService",
                               "RemoveFiles",         "InstallFiles", "InstallService",  "StartService",
                               "RegisterProduct",     "InstallFinalize"};
  // Only neighbouring pairs are compared, which is enough to prove the whole list is in ascending
  // order.
  for (std::size_t i = 1; i < std::size(order); ++i) {
    EXPECT_LT(sequenceOf(sequence, order[i - 1]), sequenceOf(sequence, order[i])) << order[i - 1] << " " << order[i];
  }
  // Installing and starting need ServiceExecutable to be going to state 3, and uninstalling needs
  // state 2 plus RUNVOSERVICEREGISTERED. The log folder is chosen for removal only when
  // REMOVELOGS=1 and the product is being removed rather than upgraded.
  for (const char* row : {"InstallService\t$ServiceExecutable=3\t", "StartService\t$ServiceExecutable=3\t",
                          "UninstallService\t$ServiceExecutable=2 AND RUNVOSERVICEREGISTERED\t",
                          "SetServiceLogFolderToRemove\tREMOVELOGS=1 AND $ServiceExecutable=2 AND NOT "
                          "UPGRADINGPRODUCTCODE\t"}) {
    EXPECT_TRUE(std::ranges::any_of(sequence, [&](const std::string& line) { return line.starts_with(row); })) << row;
  }

  const auto actions = rowsOf(*tables, "CustomAction");
  // StartService runs the executable's /start through cmd.exe. If that fails it runs /uninstall
  // and exits 1, so the install fails and does not leave a registered service that will not start.
  EXPECT_EQ(actions, (std::vector<std::string>{
                         "SetServiceLogFolderToRemove\t51\tRUNVOLOGFOLDERTOREMOVE\t[INSTALLDIR]logs\\\t",
                         "UninstallService\t3090\tServiceExecutable\t/uninstall\t",
                         "InstallService\t3090\tServiceExecutable\t/install\t",
                         "StartService\t3106\tINSTALLDIR\t\"[System64Folder]cmd.exe\" /c \"\"[#ServiceExecutable]\" "
                         "/start & if errorlevel 1 (\"[#ServiceExecutable]\" /uninstall & exit 1)\"\t",
                     }));
  const std::string code = examplePackage().upgradeCode;
  // Both rows use the package's upgrade code. The first row finds products up to 1.1.0 and sets
  // WIX_UPGRADE_DETECTED, and the second finds products from 1.1.0 on and sets
  // WIX_DOWNGRADE_DETECTED.
  EXPECT_EQ(rowsOf(*tables, "Upgrade"), (std::vector<std::string>{
                                            code + "\t\t1.1.0\t\t513\t\tWIX_UPGRADE_DETECTED",
                                            code + "\t1.1.0\t\t\t2\t\tWIX_DOWNGRADE_DETECTED",
                                        }));
  // The rows cover the log, five numbered rolled logs, any further "Hello.log.*" files, and
  // finally the folder itself (an empty file name), all in the folder held by
  // RUNVOLOGFOLDERTOREMOVE.
  EXPECT_EQ(rowsOf(*tables, "RemoveFile"),
            (std::vector<std::string>{
                "ServiceLog\tServiceExecutable\tHello.log\tRUNVOLOGFOLDERTOREMOVE\t2",
                "ServiceLog1\tServiceExecutable\tHello.log.1\tRUNVOLOGFOLDERTOREMOVE\t2",
                "ServiceLog2\tServiceExecutable\tHello.log.2\tRUNVOLOGFOLDERTOREMOVE\t2",
                "ServiceLog3\tServiceExecutable\tHello.log.3\tRUNVOLOGFOLDERTOREMOVE\t2",
                "ServiceLog4\tServiceExecutable\tHello.log.4\tRUNVOLOGFOLDERTOREMOVE\t2",
                "ServiceLog5\tServiceExecutable\tHello.log.5\tRUNVOLOGFOLDERTOREMOVE\t2",
                "ServiceLogRolled\tServiceExecutable\tHello.log.*\tRUNVOLOGFOLDERTOREMOVE\t2",
                "ServiceLogFolder\tServiceExecutable\t\tRUNVOLOGFOLDERTOREMOVE\t2",
            }));
}

TEST(TablePatches, AFolderOutsideThePackageLosesOnlyTheServiceLog) {
  // The folder is a UNC path and no rolled files are kept. The numbered rows and the folder row go
  // away, but the wildcard row for rolled files stays.
  auto tables = tablePatches(
      examplePackage({{kKeyServiceLogFolder, "\\\\server\\logs"}, {kKeyServiceLogKeptFiles, "0"}}));
  ASSERT_TRUE(tables);
  EXPECT_EQ(rowsOf(*tables, "RemoveFile"),
            (std::vector<std::string>{
                "ServiceLog\tServiceExecutable\tHello.log\tRUNVOLOGFOLDERTOREMOVE\t2",
                "ServiceLogRolled\tServiceExecutable\tHello.log.*\tRUNVOLOGFOLDERTOREMOVE\t2",
            }));
}

TEST(ReadVersionResource, ReadsBackWhatTheBuilderWritesAndRefusesDamage) {
  // A non-ASCII product name checks that text survives the encoding in both directions.
  Identity written = identity("Prodüct", "Company", {1, 2, 3, 4});
  written.fileDescription = "described";
  const Bytes resource = versionResource(written);
  auto read = readVersionResource(resource);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->productName, "Prodüct");
  EXPECT_EQ(read->company, "Company");
  EXPECT_EQ(read->version, written.version);
  // Cuts at 0, 4, half the size and two bytes short must each be refused instead of read as a
  // partial resource.
  for (std::size_t cut : {std::size_t{0}, std::size_t{4}, resource.size() / 2, resource.size() - 2}) {
    Bytes shortened(resource.begin(), resource.begin() + cut);
    EXPECT_FALSE(readVersionResource(shortened)) << cut;
  }
}

}  // namespace
}  // namespace runvo::pack
