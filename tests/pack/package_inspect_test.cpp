// inspect on installer packages: packages made with wixl around a packed
// executable, read back through runvo-pack as a user runs it, and the
// msiinfo text and service rules it rests on.
#include "pack/build/builder.h"
#include "pack/build/package_inspector.h"
#include "pack_test_support.h"

namespace runvo::pack::testing {
namespace {

// True only when all three msitools programs are on the shell's path; command -v fails for a
// missing one and && stops there.
bool msitoolsPresent() {
  return runCommand("command -v wixl && command -v msiinfo && command -v msiextract").exitCode == 0;
}

// A per-machine package that installs `files` (name, source); `extra` goes
// into the first file's component (a ServiceInstall row, say).
std::string packageSource(const std::vector<std::pair<std::string, std::string>>& files, const std::string& extra) {
  // Component i holds file F<i>; only component 0 gets `extra`, and F0 is the file key the install
  // action and the service rules look for.
  std::string components;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string id = "F" + std::to_string(i);
    components += "<Component Id='C" + std::to_string(i) + "' Guid='*' Win64='yes'><File Id='" + id + "' Name='" +
                  files[i].first + "' Source='" + files[i].second + "' KeyPath='yes'/>" +
                  (i == 0 ? extra : "") + "</Component>";
  }
  std::string refs;
  for (std::size_t i = 0; i < files.size(); ++i) refs += "<ComponentRef Id='C" + std::to_string(i) + "'/>";
  // The product fields here are the ones the inspect test expects on its first four output lines;
  // Id='*' has wixl make a new product code for each build.
  return "<?xml version='1.0' encoding='utf-8'?>"
         "<Wix xmlns='http://schemas.microsoft.com/wix/2006/wi'>"
         "<Product Id='*' Name='Hello Service' Language='1033' Version='1.2.0' Manufacturer='Example Ltd'"
         " UpgradeCode='12345678-1234-1234-1234-123456789ABC'>"
         "<Package InstallerVersion='500' Compressed='yes' InstallScope='perMachine'/>"
         "<Media Id='1' Cabinet='app.cab' EmbedCab='yes'/>"
         "<Directory Id='TARGETDIR' Name='SourceDir'><Directory Id='ProgramFiles64Folder'>"
         "<Directory Id='INSTALLDIR' Name='Hello'>" +
         components +
         "</Directory></Directory></Directory>"
         "<Feature Id='Main' Level='1'>" +
         refs + "</Feature></Product></Wix>";
}

// The service registered as runvo's packages do it: the installed
// executable's own /install, as a deferred custom action.
const std::string kInstallActionElements =
    "<CustomAction Id='RegisterService' FileKey='F0' ExeCommand='/install' Execute='deferred' Impersonate='no'"
    " Return='check'/>"
    "<InstallExecuteSequence><Custom Action='RegisterService' After='InstallFiles'>NOT REMOVE</Custom>"
    "</InstallExecuteSequence>";

class PackageInspectTest : public ScratchDirectory {
 protected:
  // The base SetUp runs first so root_ exists even when the test is skipped. hello.exe is a packed
  // executable with resource and relocation sections; other.exe is a bare stub carrying no
  // payload.
  void SetUp() override {
    ScratchDirectory::SetUp();
    if (!msitoolsPresent()) GTEST_SKIP() << "wixl and msitools are needed (scripts/setup installs them)";
    auto plan = load(std::string(kRequiredFields) + "[identity]\nproduct_name = 'Hello Product'\nversion = '1.2.0.0'\n");
    ASSERT_TRUE(plan.ok()) << plan.error().message;
    auto built = assembleExecutable(makeFakeStubWithSections({".text", ".rsrc", ".reloc"}), "stub.exe", *plan, false);
    ASSERT_TRUE(built.ok()) << built.error().message;
    write("hello.exe", built->bytes);
    write("readme.txt", "not an executable");
    write("other.exe", makeFakeStub());
  }

  // Builds NAME.msi from the fixture with wixl.
  std::filesystem::path package(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files,
                                const std::string& componentExtra, const std::string& productExtra) {
    std::string source = packageSource(files, componentExtra);
    // Product-level extras go just before </Product>, so custom actions become children of
    // Product.
    source.insert(source.find("</Product>"), productExtra);
    write(name + ".wxs", source);
    // wixl runs inside root_ so relative Source paths resolve there; a failed build is only an
    // expectation failure, and the returned path may then not exist.
    const CommandResult built = runCommand("cd " + quoted(root_) + " && wixl -a x64 -o " + quoted(path(name + ".msi")) +
                                           " " + quoted(path(name + ".wxs")) + " 2>&1");
    EXPECT_EQ(built.exitCode, 0) << built.output;
    return path(name + ".msi");
  }

  CommandResult inspect(const std::filesystem::path& file) {
    // Runs the built runvo-pack as a user does, so the exit code and the combined output are what
    // gets checked.
    return runCommand(quoted(RUNVO_PACK_EXE) + " inspect " + quoted(file) + " 2>&1");
  }
};

// Each case builds its own package, p0 to p2, so no case overwrites a package another case built.
TEST_F(PackageInspectTest, ListsTheProductTheServiceAndTheExecutablesPayload) {
  struct Case {
    const char* what;
    std::string componentExtra;
    std::string productExtra;
    std::string service;
  };
  const Case cases[] = {
      {"registered by the executable's /install", "", kInstallActionElements, "msi-service \"Svc\"\n"},
      {"registered through ServiceInstall",
       "<ServiceInstall Id='S' Name='Other Name' Type='ownProcess' Start='demand' ErrorControl='normal'/>", "",
       "msi-service \"Other Name\"\n"},
      {"not registered", "", "", "msi-service none\n"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto msi = package("p" + std::to_string(index++), {{"hello.exe", "hello.exe"}, {"readme.txt", "readme.txt"}},
                             c.componentExtra, c.productExtra);
    const CommandResult r = inspect(msi);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string head =
        "msi-product \"Hello Service\"\n"
        "msi-version \"1.2.0\"\n"
        "msi-manufacturer \"Example Ltd\"\n"
        "msi-upgrade-code \"{12345678-1234-1234-1234-123456789ABC}\"\n";
    // The four identity lines must open the output, in this order.
    EXPECT_EQ(r.output.substr(0, head.size()), head) << r.output;
    // The product code changes with every build, so only the start of its line is checked.
    EXPECT_NE(r.output.find("\nmsi-product-code \"{"), std::string::npos) << r.output;
    // With the /install action the service is the configured service.name, "Svc"; a ServiceInstall
    // row supplies its own name instead.
    EXPECT_NE(r.output.find(c.service), std::string::npos) << r.output;
    // The executable's own listing follows, as inspect shows it for the file itself.
    const std::size_t executable = r.output.find("msi-executable \"Hello/hello.exe\" " +
                                                 std::to_string(read("hello.exe").size()) + "\n");
    ASSERT_NE(executable, std::string::npos) << r.output;
    const CommandResult direct = inspect(path("hello.exe"));
    // Everything after the msi-executable line must equal the output of inspecting hello.exe
    // directly, byte for byte.
    EXPECT_EQ(r.output.substr(executable + r.output.substr(executable).find('\n') + 1), direct.output);
    EXPECT_NE(direct.output.find("identity.product_name \"Hello Product\"\n"), std::string::npos) << direct.output;
  }
}

TEST_F(PackageInspectTest, APackageItCannotUseIsRefusedWithTheReason) {
  const auto sound = package("sound", {{"hello.exe", "hello.exe"}}, "", kInstallActionElements);
  const Bytes bytes = read("sound.msi");
  // Three packages it cannot use: one cut to its first 3000 bytes, one with every seventh byte
  // from offset 512 flipped, and one that installs only a stub without a payload.
  write("cut.msi", Bytes(bytes.begin(), bytes.begin() + 3000));
  Bytes scrambled = bytes;
  for (std::size_t i = 512; i < scrambled.size(); i += 7) scrambled[i] ^= 0x5A;
  write("scrambled.msi", scrambled);
  package("foreign", {{"other.exe", "other.exe"}, {"readme.txt", "readme.txt"}}, "", "");
  struct Case {
    const char* file;
    std::string message;
  };
  const Case cases[] = {
      {"cut.msi", "cut.msi\" cannot be read as a Windows Installer package: msiinfo says: open failed for "},
      {"scrambled.msi", "scrambled.msi\" cannot be read as a Windows Installer package: msiinfo says: "},
      {"foreign.msi", "foreign.msi\" holds no runvo executable: none of the files it installs carries a runvo payload"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const CommandResult r = inspect(path(c.file));
    // Each refusal exits with 1, names the file, and lists nothing of the product.
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("msi-product"), std::string::npos) << "nothing listed: " << r.output;
  }
  // The damaged copies were made from bytes read into memory, so the original package stays in
  // place.
  EXPECT_TRUE(std::filesystem::exists(sound));
}

// An exported table is three header lines (column names, column types, table name and key)
// followed by rows; in a value \x15 comes back as a tab, and an empty last field gives an empty
// string.
TEST(PackageRules, ExportedTablesAreReadColumnByColumn) {
  auto rows = parseExportedTable(
      "Property\tValue\r\ns72\tl0\r\nProperty\tProperty\r\nProductName\tHello\x15World\r\nEmpty\t\r\n");
  ASSERT_TRUE(rows.ok()) << rows.error().message;
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].at("Value"), "Hello\tWorld");
  EXPECT_EQ((*rows)[1].at("Value"), "");
  struct Case {
    const char* text;
    const char* message;
  };
  // Refusals cover missing header lines, fewer types than names, and a row short of fields; the
  // last case uses bare newlines, so those are accepted as line ends too.
  const Case refusals[] = {
      {"Property\tValue\r\n", "without its three header lines"},
      {"Property\tValue\r\ns72\r\nProperty\tProperty\r\n", "with as many column types as names"},
      {"A\tB\ns72\ts72\nA\tA\nx\n", "with 1 fields in row 1 for 2 columns"},
  };
  for (const Case& c : refusals) {
    auto refused = parseExportedTable(c.text);
    ASSERT_FALSE(refused.ok()) << c.text;
    EXPECT_EQ(refused.error().message, c.message);
  }
}

// An action counts only when it runs F0, either by Source or as [#F0] inside a cmd.exe command,
// with /install or a variant such as /install-auto. A quoted argument after that verb names the
// service; anything else keeps the configured name.
TEST(PackageRules, TheServiceIsTheOneTheInstallActionNames) {
  const std::vector<TableRow> none;
  const auto action = [](std::string source, std::string target) {
    return TableRow{{"Action", "A"}, {"Source", std::move(source)}, {"Target", std::move(target)}};
  };
  struct Case {
    const char* what;
    std::vector<TableRow> actions;
    std::vector<std::string> services;
  };
  const Case cases[] = {
      {"the configured name", {action("F0", "/install")}, {"Svc"}},
      {"a name given", {action("F0", "/install-auto \"My Service\"")}, {"My Service"}},
      {"an option, not a name", {action("F0", "/install-demand non-interactive")}, {"Svc"}},
      {"another file's action", {action("F1", "/install")}, {}},
      {"another verb", {action("F0", "/start")}, {}},
      // The package's own actions run the executable through cmd.exe in a folder.
      {"through cmd.exe",
       {action("INSTALLDIR", "\"[System64Folder]cmd.exe\" /c \"set \"A=[B]\" & \"[#F0]\" /install\"")},
       {"Svc"}},
      {"through cmd.exe, a start that uninstalls on failure",
       {action("INSTALLDIR", "\"[System64Folder]cmd.exe\" /c \"\"[#F0]\" /start & if errorlevel 1 (\"[#F0]\" /uninstall)\"")},
       {}},
      {"through cmd.exe, another file", {action("INSTALLDIR", "cmd.exe /c \"\"[#F1]\" /install\"")}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(registeredServices(none, c.actions, "F0", "Svc"), c.services) << c.what;
  }
  // When ServiceInstall rows exist, their names are returned even though an install action is also
  // present.
  EXPECT_EQ(registeredServices({TableRow{{"Name", "Listed"}}}, {action("F0", "/install")}, "F0", "Svc"),
            std::vector<std::string>{"Listed"})
      << "ServiceInstall says it";
}

}  // namespace
}  // namespace runvo::pack::testing
