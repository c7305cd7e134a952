// runvo-pack msi with Debian's wixl and msitools: the package made from a
// config and from an executable, read back with msiinfo and msiextract, and
// the refusals that leave nothing behind.
#include <algorithm>

#include "pack_test_support.h"

namespace runvo::pack::testing {
namespace {

// Each tool is looked up with `command -v` in one `&&` chain, so the exit code is zero only when
// wixl, msibuild and msiinfo are all on PATH.
bool toolsPresent() { return runCommand("command -v wixl && command -v msibuild && command -v msiinfo").exitCode == 0; }

constexpr std::string_view kInstallerConfig =
    "[service]\nname = \"MsiSvc\"\ndisplay_name = \"MSI test service\"\n"
    "[app]\nmain_class = \"com.example.Main\"\n"
    "[identity]\nproduct_name = \"Msi Product\"\ncompany = \"Runvo Tests\"\nversion = \"2.5.7.0\"\n";

// Each test runs in its own scratch folder holding a fake stub, a fake runtime jar and the config.
// `written()` filters out exactly those three names, so it reports only what runvo-pack or the
// test produced.
class InstallerCliTest : public ScratchDirectory {
 protected:
  void SetUp() override {
    ScratchDirectory::SetUp();
    // The skip comes after the base SetUp, so the scratch folder exists either way. Machines
    // without the tools report a skip instead of a failure.
    if (!toolsPresent()) GTEST_SKIP() << "wixl and msitools are needed (scripts/setup installs them)";
    // The stub has a .text and a .rsrc section but no payload. The "stub.exe carries no payload"
    // refusal below depends on that.
    write("stub.exe", makeFakeStubWithSections({".text", ".rsrc"}));
    write("runtime.jar", makeFakeJar());
    write("app.toml", kInstallerConfig);
  }

  CommandResult pack(const std::string& arguments, const std::string& environment = "") {
    // The environment text goes first on the shell line, so an assignment such as "PATH=..."
    // applies to this one command only. With no environment given, the line simply starts with a
    // space.
    return runCommand(environment + " " + quoted(RUNVO_PACK_EXE) + " " + arguments);
  }
  CommandResult packMsi(const std::string& input, const std::string& output, const std::string& environment = "") {
    // The fixture's stub and runtime jar are always passed. This lets the input be a config, which
    // must be built into an executable before it can be packaged.
    return pack("msi " + quoted(path(input)) + " -o " + quoted(path(output)) + " --stub " + quoted(path("stub.exe")) +
                    " --runtime-jar " + quoted(path("runtime.jar")),
                environment);
  }
  std::string table(const std::string& msi, const std::string& name) {
    // `msiinfo export` prints one table with its fields separated by tabs, so the assertions below
    // search for strings such as "Name\tValue". The exit code is ignored, and an export that fails
    // shows up as a missing row.
    return runCommand("msiinfo export " + quoted(path(msi)) + " " + name).output;
  }
  // What is in the folder besides the test's own inputs.
  std::vector<std::string> written() {
    std::vector<std::string> names;
    // The listing is not recursive. The folder "extracted" made by the first test counts as one
    // name, but by then `written()` has already been checked.
    for (const auto& entry : std::filesystem::directory_iterator(root_)) {
      const std::string name = entry.path().filename().string();
      if (name != "stub.exe" && name != "runtime.jar" && name != "app.toml") names.push_back(name);
    }
    // Directory iteration order is unspecified, so the names are sorted before being compared with
    // an expected vector.
    std::sort(names.begin(), names.end());
    return names;
  }
};

// This is a plain substring test. A row therefore matches even when more fields follow it.
bool holds(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

TEST_F(InstallerCliTest, AConfigBecomesAPackageThatInstallsTheExecutableItBuilt) {
  const CommandResult made = packMsi("app.toml", "MsiSvc.msi");
  ASSERT_EQ(made.exitCode, 0) << made.output;
  EXPECT_TRUE(holds(made.output, "wrote")) << made.output;
  // Only the package remains afterwards. The executable built from the config on the way to the
  // package is not left in the output folder.
  EXPECT_EQ(written(), std::vector<std::string>{"MsiSvc.msi"});

  const std::string properties = table("MsiSvc.msi", "Property");
  // ALLUSERS 1 goes with the perMachine install scope. ProductVersion keeps only the first three
  // numbers of 2.5.7.0.
  for (const char* row : {"ProductName\tMsi Product", "ProductVersion\t2.5.7", "Manufacturer\tRunvo Tests", "ALLUSERS\t1"}) {
    EXPECT_TRUE(holds(properties, row)) << row << "\n" << properties;
  }
  EXPECT_TRUE(holds(table("MsiSvc.msi", "Directory"), "INSTALLDIR\tInstallFolder1\tMsi Product"));
  EXPECT_TRUE(holds(table("MsiSvc.msi", "File"), "MsiSvc.exe"));
  const std::string sequence = table("MsiSvc.msi", "InstallExecuteSequence");
  // The start action is guarded by the state of the ServiceExecutable component and is sequenced
  // at 4200. RemoveExistingProducts at 1450 removes an older product before the new one is
  // installed.
  EXPECT_TRUE(holds(sequence, "StartService\t$ServiceExecutable=3\t4200")) << sequence;
  EXPECT_TRUE(holds(sequence, "RemoveExistingProducts\t\t1450")) << sequence;
  EXPECT_TRUE(holds(table("MsiSvc.msi", "Upgrade"), "\t513\t")) << table("MsiSvc.msi", "Upgrade");
  // The summary information's template field has to name the x64 platform together with the
  // language.
  EXPECT_TRUE(holds(runCommand("msiinfo suminfo " + quoted(path("MsiSvc.msi"))).output, "x64;1033"));

  // The executable inside is the one the config builds.
  ASSERT_EQ(runCommand("cd " + quoted(root_) + " && msiextract -C extracted MsiSvc.msi").exitCode, 0);
  // msiextract recreates the install folder tree, so the executable is searched for at any depth
  // instead of at a fixed path.
  const auto extracted = std::filesystem::recursive_directory_iterator(path("extracted"));
  const auto file = std::find_if(begin(extracted), end(extracted),
                                 [](const auto& entry) { return entry.path().filename() == "MsiSvc.exe"; });
  ASSERT_NE(file, end(extracted));
  // The extracted file is unpacked, and the value stored under key 101 in its table must be the
  // service name. This shows the packaged executable came from app.toml rather than being the bare
  // stub.
  EXPECT_EQ(unpackExecutable(read(std::filesystem::relative(file->path(), root_).string())).table.getString(101),
            "MsiSvc");
}

TEST_F(InstallerCliTest, AnExecutableGivesTheSamePackageAndTheUpgradeCodeStays) {
  // Built.exe is built first and then packaged with no stub or runtime jar. The package's facts
  // must therefore come from the payload inside the executable.
  ASSERT_EQ(pack("build " + quoted(path("app.toml")) + " -o " + quoted(path("Built.exe")) + " --stub " +
                 quoted(path("stub.exe")) + " --runtime-jar " + quoted(path("runtime.jar")))
                .exitCode,
            0);
  const CommandResult fromExecutable = pack("msi " + quoted(path("Built.exe")) + " -o " + quoted(path("b.msi")));
  ASSERT_EQ(fromExecutable.exitCode, 0) << fromExecutable.output;
  ASSERT_EQ(packMsi("app.toml", "a.msi").exitCode, 0);
  EXPECT_TRUE(holds(table("b.msi", "File"), "Built.exe"));
  // "UpgradeCode\t" is 12 characters and a braced GUID is 38, so `substr(at, 50)` takes exactly
  // the row's key and value. A missing row yields "", which is why the next line rules out
  // comparing two empty strings.
  const auto upgradeCode = [&](const std::string& msi) {
    const std::string properties = table(msi, "Property");
    const std::size_t at = properties.find("UpgradeCode\t");
    return at == std::string::npos ? "" : properties.substr(at, 50);
  };
  EXPECT_FALSE(upgradeCode("a.msi").empty());
  EXPECT_EQ(upgradeCode("a.msi"), upgradeCode("b.msi"));
  // b.msi was made from the executable alone, so this version can only have been read back from
  // Built.exe.
  EXPECT_TRUE(holds(table("b.msi", "Property"), "ProductVersion\t2.5.7"));
}

TEST_F(InstallerCliTest, RefusalsSayWhyAndLeaveNothing) {
  // The configs each fail in one way: noversion lacks [identity], bigversion has a minor number
  // above 255, and badcode carries a text that is no GUID.
  write("noversion.toml", "[service]\nname = \"S\"\n[app]\nmain_class = \"M\"\n");
  write("bigversion.toml", "[service]\nname = \"S\"\n[app]\nmain_class = \"M\"\n[identity]\nversion = \"1.256.0.0\"\n");
  write("badcode.toml", std::string(kInstallerConfig) + "[installer]\nupgrade_code = \"nope\"\n");
  // The file starts with "MZ" but has nothing valid after it, so it is refused as no Windows
  // executable. stub.exe is a real executable with no payload, and missing.toml does not exist at
  // all.
  write("damaged.exe", std::string("MZ") + std::string(200, 'x'));
  const std::pair<const char*, const char*> cases[] = {
      {"noversion.toml", "the package needs a version: set identity.version"},
      {"bigversion.toml", "identity.version 1.256.0.0 is not a Windows Installer version"},
      {"badcode.toml", "installer.upgrade_code \"nope\" is not a GUID"},
      {"damaged.exe", "damaged.exe\" is not a Windows executable"},
      {"stub.exe", "stub.exe\" carries no payload"},
      {"missing.toml", "missing.toml"},
  };
  // Every refusal must exit with 1, name its reason, and begin with the "runvo-pack: " prefix.
  for (const auto& [input, reason] : cases) {
    const CommandResult refused = packMsi(input, "out.msi");
    EXPECT_EQ(refused.exitCode, 1) << input << ": " << refused.output;
    EXPECT_TRUE(holds(refused.output, reason)) << input << ": " << refused.output;
    EXPECT_TRUE(refused.output.starts_with("runvo-pack: ")) << refused.output;
  }
  std::vector<std::string> left = written();
  // The inputs the test wrote itself are dropped. Anything still left, such as out.msi or a work
  // file, was left behind by a refusal.
  std::erase_if(left, [](const std::string& name) { return name.ends_with(".toml") || name == "damaged.exe"; });
  // gtest evaluates the streamed message only on failure, so `left.front()` is reached only when
  // `left` is not empty.
  EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(InstallerCliTest, WithoutWixlTheMessageSaysWhatToInstall) {
  std::filesystem::create_directory(path("bin"));
  // PATH points at an empty folder, so wixl cannot be found. runvo-pack itself still starts
  // because it is called by its full quoted path.
  const CommandResult refused = packMsi("app.toml", "out.msi", "PATH=" + path("bin").string());
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(holds(refused.output, "needs wixl, which is not on PATH: install it (Debian and Ubuntu: apt-get install "
                                    "wixl)"))
      << refused.output;
  // "bin" is the test's own folder. No out.msi or other output may appear next to it.
  EXPECT_EQ(written(), std::vector<std::string>{"bin"});
}

TEST_F(InstallerCliTest, SignIsAppliedToThePackage) {
  // Signing needs tools beyond wixl and msitools, so this test has its own skip.
  if (runCommand("command -v osslsigncode && command -v openssl").exitCode != 0) {
    GTEST_SKIP() << "osslsigncode and openssl are needed";
  }
  // A self-signed certificate with an unencrypted key (-nodes) is made in the scratch folder. Its
  // common name is what verification must report.
  ASSERT_EQ(runCommand("cd " + quoted(root_) +
                       " && openssl req -x509 -newkey rsa:2048 -days 2 -nodes -keyout key.pem -out cert.pem"
                       " -subj '/CN=Runvo Test Signer'")
                .exitCode,
            0);
  const CommandResult made = pack("msi " + quoted(path("app.toml")) + " -o " + quoted(path("signed.msi")) +
                                  " --stub " + quoted(path("stub.exe")) + " --runtime-jar " +
                                  quoted(path("runtime.jar")) + " --sign " + quoted(path("cert.pem")) + " --key " +
                                  quoted(path("key.pem")));
  ASSERT_EQ(made.exitCode, 0) << made.output;
  // The success message must mention signing; this is checked as a substring of ", signed".
  EXPECT_TRUE(holds(made.output, ", signed")) << made.output;
  const CommandResult verified =
      runCommand("osslsigncode verify -CAfile " + quoted(path("cert.pem")) + " -in " + quoted(path("signed.msi")));
  EXPECT_EQ(verified.exitCode, 0) << verified.output;
  EXPECT_TRUE(holds(verified.output, "Runvo Test Signer")) << verified.output;
}

}  // namespace
}  // namespace runvo::pack::testing
