// Runs the runvo-pack program itself: exit codes, messages, the default stub
// and the default runtime jar.
#include <sstream>

#include "pack_test_support.h"

namespace runvo::pack::testing {
namespace {

// Each test gets a scratch directory with a fake stub, a fake runtime jar and a minimal config,
// and runs the real runvo-pack binary on them through a shell.
class CliTest : public ScratchDirectory {
 protected:
  // The base SetUp runs first so that the scratch directory exists before anything is written into
  // it; app.toml holds only the required fields, so a build from it embeds just the runtime jar.
  void SetUp() override {
    ScratchDirectory::SetUp();
    write("stub.exe", makeFakeStub());
    write("runtime.jar", makeFakeJar());
    write("app.toml", std::string(kRequiredFields));
  }

  // The arguments are appended unquoted and split into words by the shell, so callers quote each
  // path themselves, and an empty string runs the program with no arguments at all.
  CommandResult pack(const std::string& arguments) { return runCommand(quoted(RUNVO_PACK_EXE) + " " + arguments); }

  // build with the test's stub and runtime jar
  CommandResult packBuild(const std::string& config, const std::string& stub = "stub.exe") {
    // The output always lands at app.exe in the scratch directory, which the tests read back or
    // check for absence; only the config and the stub vary between calls.
    return pack("build " + quoted(path(config)) + " -o " + quoted(path("app.exe")) + " --stub " + quoted(path(stub)) +
                " --runtime-jar " + quoted(path("runtime.jar")));
  }
};

// std::getline drops the line feeds, so "runvo-pack: a\nrunvo-pack: b\n" passes while any
// continuation line without the prefix fails.
bool everyLineStartsWithTheProgramName(const std::string& output) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("runvo-pack: ")) return false;
  }
  // Silence counts as failure: with no lines the loop checks nothing, and a refusal that printed
  // nothing would otherwise pass.
  return !output.empty();
}

TEST_F(CliTest, WrongCommandLinesExitWithTwo) {
  // Exit code 2 marks a command line that cannot be run, apart from the 1 of a run that fails. The
  // list mixes missing words (command, config, output), unknown commands and options, options left
  // without their value, and quick-path options such as --lib, --main-class and --arg given next
  // to a config file.
  for (const std::string arguments :
       {"", "build", "build app.toml", "inspect", "frobnicate", "build --bogus x -o y", "build -o y",
        "build --jar app.jar -o y", "build app.toml --jar app.jar --name n -o y", "build app.toml --lib lib -o y",
        "build app.toml --main-class a.B -o y", "build app.toml --arg x -o y",
        "build --jar app.jar --name n -o y --arg",
        "init", "init app.jar --bogus", "init app.jar --main-class"}) {
    // All cases share one assertion site, so the trace names the command line that failed.
    SCOPED_TRACE(arguments);
    const CommandResult result = pack(arguments);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(everyLineStartsWithTheProgramName(result.output)) << result.output;
  }
}

TEST_F(CliTest, AMissingOutputIsNamedWithTheProgramsPrefix) {
  const CommandResult result = pack("build " + quoted(path("app.toml")));
  EXPECT_EQ(result.exitCode, 2);
  // The whole output is pinned: the missing -o is reported under its long name --output and
  // followed by a pointer to --help, each on its own prefixed line.
  EXPECT_EQ(result.output,
            "runvo-pack: --output is required\nrunvo-pack: run with --help for more information\n");
}

TEST_F(CliTest, HelpAndVersionExitWithZero) {
  const CommandResult help = pack("--help");
  EXPECT_EQ(help.exitCode, 0);
  // Searching for "inspect" checks that the help covers that command too, not only build.
  EXPECT_NE(help.output.find("inspect"), std::string::npos);
  const CommandResult version = pack("--version");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_NE(version.output.find("runvo-pack"), std::string::npos);
}

TEST_F(CliTest, BuildThenInspect) {
  const CommandResult build = packBuild("app.toml");
  ASSERT_EQ(build.exitCode, 0) << build.output;
  EXPECT_NE(build.output.find("wrote"), std::string::npos);
  // With only the required fields the runtime jar is the one embedded file, so the count reads 1
  // and the noun is singular.
  EXPECT_NE(build.output.find(" bytes, 1 embedded file including runvo-runtime.jar)"), std::string::npos) << build.output;

  const CommandResult inspect = pack("inspect " + quoted(path("app.exe")));
  EXPECT_EQ(inspect.exitCode, 0) << inspect.output;
  // inspect prints service.name as a narrow entry under key 101 with its value quoted; the exact
  // line, line feed included, must appear.
  EXPECT_NE(inspect.output.find("narrow 101 service.name \"Svc\"\n"), std::string::npos) << inspect.output;
  // The runtime jar is embedded under the name runvo-runtime.jar whatever its source file is
  // called, and its listed size must equal the fake jar's byte count.
  const std::string jarLine = "file 1 " + std::to_string(makeFakeJar().size()) + " \"runvo-runtime.jar\"\n";
  EXPECT_NE(inspect.output.find(jarLine), std::string::npos) << inspect.output;
}

// Failures in the content of the inputs exit with 1, not the 2 of a bad command line, and each
// message names what caused it.
TEST_F(CliTest, FailuresExitWithOneAndSayWhy) {
  write("bad.toml", "service.name = 'S'\n");
  const CommandResult badConfig = packBuild("bad.toml");
  EXPECT_EQ(badConfig.exitCode, 1);
  EXPECT_NE(badConfig.output.find("runvo-pack: " + path("bad.toml").string() + ": missing table [app]"),
            std::string::npos)
      << badConfig.output;
  // A refused config must leave no executable behind, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(path("app.exe")));

  // Several fields go wrong at once here; every problem line, not just the first, must carry the
  // program's prefix.
  write("several.toml",
        "service.name = 'S'\napp.main_class = 'M'\njvm.search = ['jre', 'Sx']\njvm.min_version = 'x'\n");
  const CommandResult severalProblems = packBuild("several.toml");
  EXPECT_EQ(severalProblems.exitCode, 1);
  EXPECT_TRUE(everyLineStartsWithTheProgramName(severalProblems.output)) << severalProblems.output;

  // The bare stub exists but holds no payload, so inspect fails instead of listing nothing.
  const CommandResult noPayload = pack("inspect " + quoted(path("stub.exe")));
  EXPECT_EQ(noPayload.exitCode, 1);
  EXPECT_NE(noPayload.output.find("carries no payload"), std::string::npos) << noPayload.output;

  // A stub path that does not exist is a failure with exit code 1, and the message must repeat the
  // path that was given.
  const CommandResult missingStub = packBuild("app.toml", "absent.exe");
  EXPECT_EQ(missingStub.exitCode, 1);
  EXPECT_NE(missingStub.output.find("absent.exe"), std::string::npos) << missingStub.output;
}

// Every message, the "wrote" line of a success among them, goes to standard
// error: standard output stays free for what a command lists.
TEST_F(CliTest, MessagesGoToStandardErrorAlone) {
  write("app.jar", makeJar("Main-Class: com.example.Main\n"));
  const std::string tools = " --stub " + quoted(path("stub.exe")) + " --runtime-jar " + quoted(path("runtime.jar"));
  for (const std::string& arguments :
       {"build " + quoted(path("app.toml")) + " -o " + quoted(path("app.exe")) + tools,
        "build --jar " + quoted(path("app.jar")) + " --name Svc -o " + quoted(path("quick.exe")) + tools,
        "init " + quoted(path("app.jar")) + " -o " + quoted(path("init.toml"))}) {
    SCOPED_TRACE(arguments);
    // The parentheses run the program in a subshell whose standard error goes to /dev/null, so
    // what runCommand captures is standard output alone, which must be empty even on success.
    const CommandResult quiet = runCommand("(" + quoted(RUNVO_PACK_EXE) + " " + arguments + " 2>/dev/null)");
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.output, "");
  }
}

// Run in the scratch directory, as a user runs it beside the jar.
class QuickCliTest : public CliTest {
 protected:
  // The manifest names a Main-Class and a Class-Path entry under lib; lib/extra.jar is named by
  // nothing, so --lib has a jar of its own to add.
  void SetUp() override {
    CliTest::SetUp();
    write("app.jar", makeJar("Main-Class: com.example.Main\nClass-Path: lib/util.jar\n"));
    write("lib/util.jar", "util");
    write("lib/extra.jar", "extra");
  }
  // Runs runvo-pack from inside a directory of the scratch area, so relative paths in the
  // arguments resolve there as they would for a user; the default "." is the scratch directory
  // itself.
  CommandResult packHere(const std::string& arguments, const std::string& directory = ".") {
    const std::string tools = " --stub " + quoted(path("stub.exe")) + " --runtime-jar " + quoted(path("runtime.jar"));
    std::string command = arguments;
    // Only build commands get --stub and --runtime-jar, given as scratch-area paths so they
    // resolve from any directory; init commands run exactly as written.
    if (command.starts_with("build")) command += tools;
    return runCommand("cd " + quoted(path(directory)) + " && " + quoted(RUNVO_PACK_EXE) + " " + command);
  }
};

// The quick path says which class runs and where it came from: a jar's
// Main-Class may name a tool of the jar (a console) rather than its server.
TEST_F(QuickCliTest, TheQuickPathNamesTheMainClassAndItsOrigin) {
  // Each pair is a command line and the first line it must print; the stated origin differs
  // between a class taken from the manifest and one named with --main-class, for build and init
  // alike.
  const std::pair<std::string, std::string> cases[] = {
      {"build --jar app.jar --name Svc -o quick.exe",
       "runvo-pack: the service runs the main class \"com.example.Main\" (the Main-Class of app.jar's manifest; "
       "--main-class names another)\n"},
      {"build --jar app.jar --name Svc --main-class org.example.Server -o quick.exe",
       "runvo-pack: the service runs the main class \"org.example.Server\" (named with --main-class)\n"},
      {"init app.jar --main-class org.example.Server -o other.toml",
       "runvo-pack: the service runs the main class \"org.example.Server\" (named with --main-class)\n"},
  };
  for (const auto& [arguments, said] : cases) {
    SCOPED_TRACE(arguments);
    const CommandResult result = packHere(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // starts_with, because a build goes on to print its wrote line after the class line.
    EXPECT_TRUE(result.output.starts_with(said)) << result.output;
  }
}

// A path given absolute stays absolute in the config, where a climb out of
// the config's folder (../../../srv/app.jar) would read worse and break
// when the config moves; a relative one stays relative to the config.
TEST_F(QuickCliTest, InitKeepsAbsolutePathsAbsolute) {
  std::filesystem::create_directories(path("elsewhere/conf"));
  // The concatenations below rely on root ending in a separator; root is the form given absolute,
  // which must come back unchanged.
  const std::string root = path("").generic_string();
  struct Case {
    std::string arguments;
    std::vector<std::string> sources;
  };
  // Each runs from elsewhere and writes elsewhere/conf/svc.toml. In the second case ../app.jar
  // from elsewhere is the scratch app.jar, which from the folder elsewhere/conf is ../../app.jar.
  // In the third, lib/util.jar comes from the absolute jar's Class-Path and stays absolute, while
  // lib/extra.jar comes from the relative --lib ../lib and stays relative.
  const Case cases[] = {
      {"init " + root + "app.jar --lib " + root + "lib -o conf/svc.toml",
       {root + "app.jar", root + "lib/util.jar", root + "lib/extra.jar"}},
      {"init ../app.jar --lib ../lib -o conf/svc.toml", {"../../app.jar", "../../lib/util.jar", "../../lib/extra.jar"}},
      {"init " + root + "app.jar --lib ../lib -o conf/svc.toml",
       {root + "app.jar", root + "lib/util.jar", "../../lib/extra.jar"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // init refuses to replace an existing file, so each case removes the config the previous case
    // wrote.
    std::filesystem::remove(path("elsewhere/conf/svc.toml"));
    const CommandResult init = packHere(c.arguments, "elsewhere");
    ASSERT_EQ(init.exitCode, 0) << init.output;
    const Bytes bytes = read("elsewhere/conf/svc.toml");
    const std::string config(bytes.begin(), bytes.end());
    for (const std::string& source : c.sources) {
      // Matching the whole line, with the line feeds on both sides, keeps a longer path that
      // merely ends in the expected one from passing.
      EXPECT_NE(config.find("\nsource = '" + source + "'\n"), std::string::npos) << source << "\n" << config;
    }
  }
}

TEST_F(QuickCliTest, InitWritesAConfigThatBuildsTheQuickPathsExecutable) {
  // lib/util.jar is reached through both the Class-Path and --lib, yet the count reads 4:
  // runvo-runtime.jar, app.jar, lib/util.jar and lib/extra.jar, so a jar named twice is embedded
  // once.
  const CommandResult quick = packHere("build --jar app.jar --lib lib --name Svc -o quick.exe");
  ASSERT_EQ(quick.exitCode, 0) << quick.output;
  const std::string mainClass = "runvo-pack: the service runs the main class \"com.example.Main\" (the Main-Class "
                                "of app.jar's manifest; --main-class names another)\n";
  // The size in the wrote line must equal the bytes actually on disk.
  EXPECT_EQ(quick.output, mainClass + "runvo-pack: wrote \"quick.exe\" (" + std::to_string(read("quick.exe").size()) +
                              " bytes, 4 embedded files including runvo-runtime.jar)\n");

  // Without -o, init writes runvo.toml in the current directory and says how to build it.
  const CommandResult init = packHere("init app.jar --lib lib --name Svc");
  ASSERT_EQ(init.exitCode, 0) << init.output;
  EXPECT_EQ(init.output,
            mainClass + "runvo-pack: wrote \"runvo.toml\"; build it with: runvo-pack build runvo.toml -o OUT.exe\n");
  ASSERT_EQ(packHere("build runvo.toml -o init.exe").exitCode, 0);
  // Byte-for-byte equality shows that init records every input the quick build used, so building
  // its config reproduces the quick build exactly.
  EXPECT_EQ(read("init.exe"), read("quick.exe"));

  // From another directory, into another one: the sources lead back to the jars.
  std::filesystem::create_directories(path("elsewhere/conf"));
  ASSERT_EQ(packHere("init ../app.jar --lib ../lib --name Svc -o conf/svc.toml", "elsewhere").exitCode, 0);
  // This build runs from the scratch directory, so the sources in svc.toml must resolve against
  // the config's own folder, not against where the build runs.
  ASSERT_EQ(packHere("build elsewhere/conf/svc.toml -o other.exe").exitCode, 0);
  EXPECT_EQ(read("other.exe"), read("quick.exe"));
}

TEST_F(QuickCliTest, RefusalsAreSaidWithTheProgramsPrefix) {
  write("plain.jar", makeJar("Manifest-Version: 1.0\n"));
  const CommandResult noMainClass = packHere("build --jar plain.jar --name Svc -o app.exe");
  // With no Main-Class in the manifest and no --main-class, the quick build has no class to run,
  // so it stops with exit code 1 and writes no executable.
  EXPECT_EQ(noMainClass.exitCode, 1);
  EXPECT_EQ(noMainClass.output,
            "runvo-pack: plain.jar has no Main-Class in META-INF/MANIFEST.MF; name the class whose main method runs "
            "the service with --main-class CLASS\n");
  EXPECT_FALSE(std::filesystem::exists(path("app.exe")));

  const CommandResult initNoMainClass = packHere("init plain.jar");
  // init still succeeds on the same jar: it writes the config and tells the user to fill in
  // app.main_class.
  EXPECT_EQ(initNoMainClass.exitCode, 0) << initNoMainClass.output;
  EXPECT_NE(initNoMainClass.output.find("plain.jar has no Main-Class in its manifest: set app.main_class in it"),
            std::string::npos)
      << initNoMainClass.output;

  // The init above has just written runvo.toml, so a second init without -o must refuse rather
  // than overwrite it.
  const CommandResult again = packHere("init app.jar");
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.output, "runvo-pack: \"runvo.toml\" exists already, and init does not replace it; remove it, or "
                          "name another file with -o\n");
}

// The words of the brief's example server, one of them with a space and one
// that looks like an option of runvo-pack's own.
constexpr std::string_view kServerOptions =
    "--main-class org.example.Server --arg --port --arg 8080 --arg 'two words' --arg --name";

TEST_F(QuickCliTest, TheMainClassAndArgumentsReachTheExecutableAndTheConfig) {
  // The Class-Path now names a jar that does not exist, which earns a warning but no failure, and
  // the manifest's class differs from the one --main-class names.
  write("app.jar", makeJar("Main-Class: org.example.Cli\nClass-Path: lib/util.jar lib/missing.jar\n"));
  const std::string options(kServerOptions);
  const CommandResult quick = packHere("build --jar app.jar --lib lib --name Svc " + options + " -o quick.exe");
  ASSERT_EQ(quick.exitCode, 0) << quick.output;
  const std::string warning =
      "runvo-pack: warning: app.jar's Class-Path entry \"lib/missing.jar\" is left out: there is no "
      "\"lib/missing.jar\", and java -jar runs without it too\n";
  EXPECT_TRUE(quick.output.starts_with(warning)) << quick.output;
  const UnpackedExecutable unpacked = unpackExecutable(read("quick.exe"));
  EXPECT_EQ(unpacked.table.getString(122), "org.example.Server");
  // Key 122 holds the main class and key 124 the arguments joined by spaces: the word with a space
  // comes wrapped in double quotes, and the option-like --port and --name arrive as plain
  // arguments instead of being read by runvo-pack.
  EXPECT_EQ(unpacked.table.getString(124), "--port 8080 \"two words\" --name");

  const CommandResult init = packHere("init app.jar --lib lib --name Svc " + options);
  ASSERT_EQ(init.exitCode, 0) << init.output;
  // init reads the same manifest, so it gives the same warning first.
  EXPECT_TRUE(init.output.starts_with(warning)) << init.output;
  ASSERT_EQ(packHere("build runvo.toml -o init.exe").exitCode, 0);
  EXPECT_EQ(read("init.exe"), read("quick.exe"));
}

TEST_F(QuickCliTest, AnUnusableMainClassIsRefusedAndInitWritesNothing) {
  // Both the quick build and init must reject a class name written with slashes before writing any
  // output.
  for (const std::string command : {"build --jar app.jar --name Svc -o app.exe", "init app.jar"}) {
    SCOPED_TRACE(command);
    const CommandResult result = packHere(command + " --main-class com/example/Main");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "runvo-pack: --main-class \"com/example/Main\" is no class name: it holds '/'; write "
                             "the package with dots, as in com.example.Main\n");
  }
  // Neither refused command may leave its output file behind.
  EXPECT_FALSE(std::filesystem::exists(path("app.exe")));
  EXPECT_FALSE(std::filesystem::exists(path("runvo.toml")));
}

TEST_F(CliTest, HelpNamesTheQuickPathsOptions) {
  // Each command's own help must mention the quick path's options.
  for (const std::string command : {"build --help", "init --help"}) {
    SCOPED_TRACE(command);
    const CommandResult help = pack(command);
    EXPECT_EQ(help.exitCode, 0);
    for (std::string_view option : {"--main-class", "--arg"}) {
      EXPECT_NE(help.output.find(option), std::string::npos) << option << "\n" << help.output;
    }
  }
}

TEST_F(CliTest, TheDefaultStubAndRuntimeJarLieBesideTheProgram) {
  // The copy in bin has neither companion beside it, and the build names no --stub or
  // --runtime-jar, so both defaults are looked up in bin.
  const std::filesystem::path copy = path("bin/runvo-pack");
  std::filesystem::create_directories(copy.parent_path());
  std::filesystem::copy_file(RUNVO_PACK_EXE, copy);
  const std::string build = quoted(copy) + " build " + quoted(path("app.toml")) + " -o " + quoted(path("app.exe"));

  // A copy without its companions misses both: each is named at once, with its option.
  const CommandResult withoutEither = runCommand(build);
  EXPECT_EQ(withoutEither.exitCode, 1);
  // Both missing companions are reported in one run, each with the option that replaces it, and a
  // closing line asks to keep the three together.
  EXPECT_EQ(withoutEither.output,
            "runvo-pack: the stub \"" + path("bin/runvo.exe").string() +
                "\" is missing: runvo-pack builds on runvo.exe from its own directory; name another one with --stub "
                "PATH\n"
                "runvo-pack: the runtime jar \"" + path("bin/runvo-runtime.jar").string() +
                "\" is missing: runvo-pack embeds runvo-runtime.jar from its own directory; name another one with "
                "--runtime-jar PATH, or set launcher.runtime_jar = false in the config\n"
                "runvo-pack: runvo-pack, runvo.exe and runvo-runtime.jar ship side by side in the build's dist folder: "
                "keep them together\n");

  write("bin/runvo-runtime.jar", makeFakeJar());
  const CommandResult withoutStub = runCommand(build);
  EXPECT_EQ(withoutStub.exitCode, 1);
  EXPECT_NE(withoutStub.output.find("the stub \"" + path("bin/runvo.exe").string() + "\" is missing"),
            std::string::npos)
      << withoutStub.output;
  // Once the runtime jar is present, nothing about it may be said.
  EXPECT_EQ(withoutStub.output.find("runtime jar"), std::string::npos) << withoutStub.output;

  write("bin/runvo.exe", makeFakeStub());
  const CommandResult withBoth = runCommand(build);
  EXPECT_EQ(withBoth.exitCode, 0) << withBoth.output;
  // With both companions in place the build succeeds, and its only embedded file is the runtime
  // jar found beside the copy.
  EXPECT_EQ(unpackExecutable(read("app.exe")).files, std::vector<Bytes>{makeFakeJar()});
}

}  // namespace
}  // namespace runvo::pack::testing
