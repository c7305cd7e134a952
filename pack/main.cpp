// runvo-pack: builds a service executable from a TOML config or straight
// from a jar, signs it, writes a starting config for a jar, lists what an
// executable carries, and (on Linux) makes an installer package of one and
// smoke-tests one under Wine. Exit codes: 0 success, 1 bad input or
// failure, 2 wrong command line. Messages, the
// "wrote" line among them, go to standard error; standard output carries
// only what a command is asked to list (inspect, --help, --version).
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pack/build/builder.h"
#include "pack/common/file_io.h"
#include "pack/build/inspector.h"
#include "pack/build/package_inspector.h"
#include "pack/build/installer_builder.h"
#include "pack/common/platform.h"
#include "pack/config/quick_pack.h"
#include "pack/image/signing.h"
#include "pack/common/text_encoding.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace {

using namespace runvo::pack;

// Also what inspect returns after listing a damaged executable.
constexpr int kFailure = 1;
// Returned for every command-line error except --help and --version.
constexpr int kUsageError = 2;
constexpr const char* kVersion = "runvo-pack 0.1.0";
#ifdef _WIN32
// runvo-pack.exe signs nothing itself: it answers with the signtool command.
constexpr const char* kSignSummary = "Show the signtool command that signs a packed executable (Authenticode)";
constexpr const char* kBuildSignSummary =
    "Build nothing; show the signtool command for this PKCS#12 file (or PEM certificate, with --key)";
#else
constexpr const char* kSignSummary = "Sign a packed executable (Authenticode, with osslsigncode)";
constexpr const char* kBuildSignSummary = "Sign the result with this PKCS#12 file (or PEM certificate, with --key)";
#endif

// Every line runvo-pack says on standard error starts with its name, so a
// script's log shows whose message it is.
std::string prefixedLines(const std::string& message) {
  // For example, "a\nb" becomes "runvo-pack: a\nrunvo-pack: b\n". A trailing newline adds no empty
  // line, and an empty message prints nothing.
  std::istringstream lines(message);
  std::string prefixed;
  for (std::string line; std::getline(lines, line);) prefixed += "runvo-pack: " + line + "\n";
  return prefixed;
}

int reportFailure(const std::string& message) {
  std::cerr << prefixedLines(message);
  return kFailure;
}

void reportWarnings(const std::vector<std::string>& warnings) {
  // Only the first line of a multi-line warning carries "warning:", but every line gets the name.
  for (const std::string& warning : warnings) std::cerr << prefixedLines("warning: " + warning);
}

// From the config file, or with --jar from the config made from the jar.
Expected<BuildSummary> buildFromConfigOrJar(const BuildRequest& request, const std::optional<QuickPack>& quick) {
  // Without --jar, the request's config path names the TOML file to build from.
  if (!quick) return buildExecutable(request);
  // Its warnings and main-class report are printed before the build, so they show even when the
  // build fails.
  auto quickPlan = loadQuickPack(*quick);
  if (!quickPlan) return quickPlan.error();
  reportWarnings(quickPlan->warnings);
  std::cerr << prefixedLines(quickPlan->mainClassReport);
  return buildExecutable(std::move(quickPlan->plan), request);
}

// A signing request whose tool was found.
struct Signing {
  SigningRequest request;
  std::filesystem::path tool;
};

// Built and signed beside the output, then renamed over it: a signing failure
// leaves no unsigned executable where a signed one was asked for.
Expected<BuildSummary> buildAndSign(BuildRequest request, const std::optional<QuickPack>& quick,
                                    const Signing& signing) {
  // The asked-for path is kept here; from the next line on, request.output names the temporary
  // file.
  const std::filesystem::path output = request.output;
  // Appends to the file name itself with no separator. For example, "svc.exe" with process id 4242
  // becomes "svc.exe.unsigned-4242", which keeps concurrent runs apart.
  request.output += ".unsigned-" + std::to_string(currentProcessId());
  auto summary = buildFromConfigOrJar(request, quick);
  if (!summary) return summary;
  std::error_code error;
  // Signs the temporary file in place.
  if (auto signedOutput = signExecutable(request.output, signing.request, signing.tool); !signedOutput) {
    std::filesystem::remove(request.output, error);
    return signedOutput.error();
  }
  // Measured after signing, since the signature changes the file's size.
  summary->outputSize = std::filesystem::file_size(request.output, error);
  // Replaces any existing file at the asked-for path.
  std::filesystem::rename(request.output, output, error);
  if (error) {
    std::filesystem::remove(request.output, error);
    return failure("cannot write " + quotedPath(output) + ": " + error.message());
  }
  return summary;
}

int runBuild(const BuildRequest& request, const std::optional<QuickPack>& quick,
             const std::optional<Signing>& signing) {
  // Only a signed build goes through a temporary file; an unsigned one is written straight to the
  // output.
  auto summary = signing ? buildAndSign(request, quick, *signing) : buildFromConfigOrJar(request, quick);
  if (!summary) return reportFailure(summary.error().message);
  reportWarnings(summary->warnings);
  // For example: runvo-pack: wrote "svc.exe" (123456 bytes, 3 embedded files including the runtime
  // jar), with the singular "file" when there is exactly one.
  std::cerr << "runvo-pack: wrote " << quotedPath(request.output) << " (" << summary->outputSize
            << " bytes, " << summary->fileCount << " embedded file" << (summary->fileCount == 1 ? "" : "s");
  if (summary->embedsRuntimeJar) std::cerr << " including " << kRuntimeJarName;
  if (summary->replacedPayloadSize > 0) {
    std::cerr << "; replaced a payload of " << summary->replacedPayloadSize << " bytes";
  }
  // Closes the parenthesis opened above; ", signed" follows only when signing was asked for.
  std::cerr << ")" << (signing ? ", signed" : "") << "\n";
  return 0;
}

int runSign(const std::filesystem::path& executablePath, const Signing& signing) {
  auto bytes = readWholeFile(executablePath);
  if (!bytes) return reportFailure(bytes.error().message);
  const std::string name = quotedPath(executablePath);
  // The file is checked before the tool runs, so a file that cannot take a signature is refused
  // with a reason of this program's own.
  if (auto signable = checkSignable(*bytes); !signable) return reportFailure(name + " " + signable.error().message);
  if (auto signedFile = signExecutable(executablePath, signing.request, signing.tool); !signedFile) {
    return reportFailure(signedFile.error().message);
  }
  std::cerr << "runvo-pack: signed " << name << "\n";
  return 0;
}

// From the environment, or the first line of standard input when asked to read it.
std::optional<std::string> signingPassword(bool fromStandardInput) {
  // The environment variable wins, even when --password-stdin was given.
  if (const char* password = std::getenv(std::string(kSigningPasswordVariable).c_str())) return password;
  // No password at all, which differs from an empty one.
  if (!fromStandardInput) return std::nullopt;
  std::string line;
  std::getline(std::cin, line);
  // Drops a carriage return so that "secret\r" from a CRLF line becomes "secret". An empty
  // standard input yields an empty password, not none.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The options build --sign and sign share.
struct SigningOptions {
  std::string certificate, key, timestampUrl;
  bool passwordFromStandardInput = false;

  // Each option needs the certificate option, so CLI11 rejects --key, --timestamp or
  // --password-stdin given without it.
  void addTo(CLI::App* command, CLI::Option* certificateOption) {
    command->add_option("--key", key, "The PEM private key, when the certificate is a PEM file")
        ->needs(certificateOption);
    command->add_option("--timestamp", timestampUrl, "An RFC 3161 timestamp server's URL")->needs(certificateOption);
    command->add_flag("--password-stdin", passwordFromStandardInput,
                      "Read the password from the first line of standard input (else from " +
                          std::string(kSigningPasswordVariable) + ", if set)")
        ->needs(certificateOption);
  }

  // The request for `executable` once its tool is found; the password is
  // read only then, so that nothing waits for standard input in vain.
  Expected<Signing> prepare(const std::filesystem::path& executable, SigningStep step) const {
    SigningRequest signing{pathFromUtf8(certificate)};
    if (!key.empty()) signing.privateKey = pathFromUtf8(key);
    if (!timestampUrl.empty()) signing.timestampUrl = timestampUrl;
    // Finding the tool first means a missing tool fails before any password prompt waits on
    // standard input.
    auto tool = findSigningTool(executable, signing, step);
    if (!tool) return tool.error();
    signing.password = signingPassword(passwordFromStandardInput);
    return Signing{std::move(signing), std::move(*tool)};
  }

  // The same after a build, when --sign was given; none when it was not.
  Expected<std::optional<Signing>> prepareIfAsked(const std::filesystem::path& output) const {
    // An empty certificate means --sign was not given.
    if (certificate.empty()) return std::optional<Signing>();
    auto prepared = prepare(output, SigningStep::AfterBuilding);
    if (!prepared) return prepared.error();
    return std::optional<Signing>(std::move(*prepared));
  }
};

// The options build --jar and init share for the config's [app] fields.
struct AppOptions {
  std::string mainClass;
  std::vector<std::string> arguments;
  // Set by addTo and read by applyTo to learn whether --main-class was given, so addTo must run
  // first.
  CLI::Option* mainClassOption = nullptr;

  // `jarOption`: the option the two need, where the jar is an option.
  void addTo(CLI::App* command, CLI::Option* jarOption) {
    mainClassOption = command->add_option(
        "--main-class", mainClass,
        "The class whose main method runs the service (default: the Main-Class of the jar's manifest)");
    // One word per --arg, taken as it is even when it starts with '-'.
    CLI::Option* argOption =
        command->add_option("--arg", arguments, "A word the main method receives; repeat it for each word, in order")
            ->expected(1)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // init passes no jar option, since its jar is a required positional argument.
    if (jarOption) {
      mainClassOption->needs(jarOption);
      argOption->needs(jarOption);
    }
  }

  void applyTo(QuickPack& quick) const {
    // Only an explicit --main-class overrides; otherwise the QuickPack keeps the value it was
    // built with.
    if (mainClassOption->count() > 0) quick.mainClass = mainClass;
    // Always replaced, and left empty when no --arg was given.
    quick.arguments = arguments;
  }
};

int runInstaller(const InstallerRequest& request, const std::optional<Signing>& signing) {
  // Stays empty without --sign, so buildInstaller gets no finishing step.
  PackageFinisher finish;
  if (signing) {
    // Captures `signing` by reference; it outlives the buildInstaller call below.
    finish = [&](const std::filesystem::path& package) {
      return signExecutable(package, signing->request, signing->tool);
    };
  }
  auto summary = buildInstaller(request, finish);
  if (!summary) return reportFailure(summary.error().message);
  reportWarnings(summary->warnings);
  // When a WiX source is written instead of a package, the message gives the command that builds
  // it, and the command still succeeds.
  if (summary->toolsetSource) {
    std::cerr << "runvo-pack: wrote " << quotedPath(*summary->toolsetSource) << ", the WiX source of "
              << escapedForMessage(summary->productName) << " " << summary->version << " (installs "
              << escapedForMessage(summary->executableName) << " as the service "
              << escapedForMessage(summary->serviceName) << ", UpgradeCode " << summary->upgradeCode
              << "); build the package with the WiX Toolset, version 4 or later:\n"
              << "runvo-pack:   wix build -arch x64 -o " << quotedPath(request.output) << " "
              << quotedPath(*summary->toolsetSource) << "\n";
    return 0;
  }
  std::cerr << "runvo-pack: wrote " << quotedPath(request.output) << " (" << summary->size << " bytes: "
            << escapedForMessage(summary->productName) << " " << summary->version << ", installs "
            << escapedForMessage(summary->executableName) << " as the service "
            << escapedForMessage(summary->serviceName) << ", UpgradeCode " << summary->upgradeCode << ")"
            << (signing ? ", signed" : "") << "\n";
  return 0;
}

int runInit(const QuickPack& quick, const std::filesystem::path& configPath) {
  auto written = writeQuickConfig(quick, configPath);
  if (!written) return reportFailure(written.error().message);
  reportWarnings(written->warnings);
  // The report may be empty, and then nothing is printed.
  if (!written->mainClassReport.empty()) std::cerr << prefixedLines(written->mainClassReport);
  std::cerr << "runvo-pack: wrote " << quotedPath(configPath) << "; ";
  // With no Main-Class in the manifest, the message tells the user to set app.main_class before
  // building.
  if (!written->namesMainClass) {
    std::cerr << escapedForMessage(displayPath(quick.jar))
              << " has no Main-Class in its manifest: set app.main_class in it, then ";
  }
  std::cerr << "build it with: runvo-pack build " << escapedForMessage(displayPath(configPath)) << " -o OUT.exe\n";
  return 0;
}

int runInspect(const std::filesystem::path& executablePath) {
  // A package is read by the tools that inspect it: only an executable is read here.
  const bool package = startsLikeInstallerPackage(readFileHead(executablePath, kFileKindBytes));
  runvo::Bytes executable;
  if (!package) {
    auto bytes = readWholeFile(executablePath);
    if (!bytes) return reportFailure(bytes.error().message);
    executable = std::move(*bytes);
  }
  auto inspection = package ? inspectInstallerPackage(executablePath) : inspectExecutable(executable);
  if (!inspection) {
    return reportFailure(quotedPath(executablePath) + " " + inspection.error().message);
  }
  std::cout << inspection->listing;
  // The listing is printed even for a damaged executable, yet the exit code reports failure.
  return inspection->damaged ? kFailure : 0;
}

#ifndef _WIN32
// The smoke test lives in a script beside the jvm.dll bridge (bridge/runvo-smoke),
// which parses its own arguments. It runs an executable under Wine, so
// runvo-pack.exe has no such command.
int runSmoke(const std::vector<std::string>& arguments) {
  // The script is looked up relative to this running executable, not the current directory.
  auto self = runningExecutablePath();
  if (!self) return reportFailure(self.error().message);
  const std::string script = (self->parent_path() / "bridge" / "runvo-smoke").string();
  // argv[0] is the script path. execv takes non-const pointers, but the strings outlive the call.
  std::vector<char*> argv{const_cast<char*>(script.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // execv returns only when it fails; on success the script replaces this process.
  execv(script.c_str(), argv.data());
  // errno still holds execv's failure here.
  return reportFailure("cannot run " + script + ": " + std::strerror(errno));
}
#endif

int runPack(int argc, const char* const* argv) {
  CLI::App app{"Builds runvo service executables and lists their payloads.", "runvo-pack"};
  app.set_version_flag("--version", kVersion);
  // Exactly one subcommand must be given.
  app.require_subcommand(1);
  // Parse errors get the same prefix on every line as the program's other messages.
  app.failure_message([](const CLI::App*, const CLI::Error& error) {
    return prefixedLines(std::string(error.what()) + "\nrun with --help for more information");
  });

  // build and init share jar, library and serviceName; build and msi share stub and runtimeJar.
  // Only one subcommand parses, so the shared variables never clash.
  std::string config, output, stub, runtimeJar, inspected, jar, library, serviceName, initOutput;
  bool replace = false;
  CLI::App* build = app.add_subcommand("build", "Build a service executable from a TOML config, or from a jar");
  CLI::Option* configOption = build->add_option("CONFIG", config, "The TOML config");
  CLI::Option* jarOption =
      build->add_option("--jar", jar, "Pack this jar without a config: its manifest names the main class (unless "
                                      "--main-class does) and in its Class-Path the jars to embed with it");
  configOption->excludes(jarOption);
  build->add_option("--lib", library, "With --jar: a folder whose *.jar files are embedded too")->needs(jarOption);
  build->add_option("--name", serviceName, "With --jar: the service name")->needs(jarOption);
  AppOptions buildApp;
  buildApp.addTo(build, jarOption);
  build->add_option("-o,--output", output, "The executable to write")->required();
  build->add_option("--stub", stub, "The launcher stub (default: runvo.exe beside runvo-pack)");
  build->add_option("--runtime-jar", runtimeJar,
                    "The runtime jar to embed (default: runvo-runtime.jar beside runvo-pack)");
  build->add_flag("--replace", replace, "Replace a payload (or signature) the stub already carries");
  bool serviceDefaults = false;
  build->add_flag("--service-defaults", serviceDefaults,
                  "Give the fields CONFIG leaves out the defaults of a new service that init writes "
                  "(interactive = false, restart = 'on-failure', ...)")
      ->excludes(jarOption);
  SigningOptions buildSigning;
  // The --sign option is made inline so that --key, --timestamp and --password-stdin can need it.
  buildSigning.addTo(build, build->add_option("--sign", buildSigning.certificate, kBuildSignSummary));
  // Runs after build's options are parsed and enforces what the declarations cannot: either CONFIG
  // or --jar, and --name whenever --jar is given.
  build->parse_complete_callback([&] {
    if (config.empty() && jar.empty()) throw CLI::ValidationError("build needs a CONFIG, or --jar JAR --name NAME");
    if (!jar.empty() && serviceName.empty()) throw CLI::ValidationError("--jar needs --name NAME, the service name");
  });
  CLI::App* init = app.add_subcommand("init", "Write a commented config for a jar, ready to edit");
  init->add_option("JAR", jar, "The application jar")->required();
  init->add_option("--lib", library, "A folder whose *.jar files are embedded too");
  init->add_option("--name", serviceName, "The service name (default: the jar's name without .jar)");
  AppOptions initApp;
  initApp.addTo(init, nullptr);
  // Defaults to kQuickConfigName in the current directory, chosen at line use below.
  init->add_option("-o,--output", initOutput, "The config to write (default: " + std::string(kQuickConfigName) + ")");
  CLI::App* msi = app.add_subcommand("msi", "Build a Windows Installer package (.msi) that installs, upgrades and "
                                             "removes the service, from a TOML config or a packed executable");
  std::string msiInput, msiOutput;
  msi->add_option("INPUT", msiInput, "The TOML config (the executable is built first) or a packed executable")
      ->required();
  msi->add_option("-o,--output", msiOutput, "The package to write")->required();
  msi->add_option("--stub", stub, "With a config: the launcher stub (default: runvo.exe beside runvo-pack)");
  msi->add_option("--runtime-jar", runtimeJar,
                  "With a config: the runtime jar to embed (default: runvo-runtime.jar beside runvo-pack)");
  SigningOptions msiSigning;
  msiSigning.addTo(msi, msi->add_option("--sign", msiSigning.certificate,
                                        "Sign the package with this PKCS#12 file (or PEM certificate, with --key)"));
  CLI::App* inspect = app.add_subcommand("inspect", "List the payload of an executable, or what an installer package (.msi) holds");
  inspect->add_option("EXE", inspected, "The executable or .msi to list")->required();
  CLI::App* sign = app.add_subcommand("sign", kSignSummary);
  std::string signedExecutable;
  sign->add_option("EXE", signedExecutable, "The packed executable, signed in place")->required();
  SigningOptions signSigning;
  signSigning.addTo(sign, sign->add_option("--cert", signSigning.certificate,
                                           "A PKCS#12 file (or PEM certificate, with --key)")->required());
#ifndef _WIN32
  CLI::App* smoke = app.add_subcommand(
      "smoke", "Run a packed executable as a service under Wine with this machine's JVM (smoke EXE --help)");
  // Everything after "smoke", --help included, is the script's.
  smoke->prefix_command();
  // Called with no arguments, this removes the help flag, so --help reaches the script.
  smoke->set_help_flag();
#endif

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // app.exit prints the help, the version or the error. It returns 0 only for --help and
    // --version, so every other parse error exits with kUsageError.
    return app.exit(error) == 0 ? 0 : kUsageError;
  }

  std::optional<QuickPack> quick;
  // jar is non-empty only under build --jar or init.
  if (!jar.empty()) {
    quick = QuickPack{pathFromUtf8(jar), std::nullopt, serviceName};
    if (!library.empty()) quick->libraryFolder = pathFromUtf8(library);
    // build requires --name with --jar, so this default applies to init. For example, "app.jar"
    // gives "app".
    if (quick->serviceName.empty()) quick->serviceName = displayPath(quick->jar.stem());
    (build->parsed() ? buildApp : initApp).applyTo(*quick);
  }
  if (build->parsed()) {
    // With --jar the config is empty and goes unused, since buildFromConfigOrJar builds from the
    // QuickPack.
    BuildRequest request{pathFromUtf8(config), pathFromUtf8(output), std::nullopt, replace};
    if (serviceDefaults) request.defaults = FieldDefaults::NewService;
    if (!stub.empty()) request.stub = pathFromUtf8(stub);
    if (!runtimeJar.empty()) request.runtimeJar = pathFromUtf8(runtimeJar);
    // Preparing before building means a missing signing tool fails before any build work is done.
    auto signing = buildSigning.prepareIfAsked(request.output);
    if (!signing) return reportFailure(signing.error().message);
    return runBuild(request, quick, *signing);
  }
  if (msi->parsed()) {
    InstallerRequest request{pathFromUtf8(msiInput), pathFromUtf8(msiOutput)};
    if (!stub.empty()) request.stub = pathFromUtf8(stub);
    if (!runtimeJar.empty()) request.runtimeJar = pathFromUtf8(runtimeJar);
    auto signing = msiSigning.prepareIfAsked(request.output);
    if (!signing) return reportFailure(signing.error().message);
    return runInstaller(request, *signing);
  }
  if (init->parsed()) return runInit(*quick, pathFromUtf8(initOutput.empty() ? kQuickConfigName : initOutput));
#ifndef _WIN32
  if (smoke->parsed()) return runSmoke(smoke->remaining());
#endif
  if (sign->parsed()) {
    const std::filesystem::path executable = pathFromUtf8(signedExecutable);
    // Unlike build and msi, sign always prepares, because its --cert is required.
    auto prepared = signSigning.prepare(executable, SigningStep::Alone);
    if (!prepared) return reportFailure(prepared.error().message);
    return runSign(executable, *prepared);
  }
  // With exactly one subcommand required, the only one left here is inspect.
  return runInspect(pathFromUtf8(inspected));
}

}  // namespace

#ifdef _WIN32

// Arguments arrive as UTF-16 and travel on as UTF-8, so that paths outside
// the ANSI code page survive; the console is switched to UTF-8 to match.
int wmain(int argc, wchar_t** argv) {
  // Console output is switched so that the UTF-8 messages display as written.
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    // With length -1 the size counts the terminating null. For example, L"abc" gives 4 and a
    // string of 3.
    const int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, utf8.data(), size, nullptr, nullptr);
    arguments.push_back(std::move(utf8));
  }
  std::vector<const char*> pointers;
  // The pointers stay valid because `arguments` is not changed after this point.
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  return runPack(argc, pointers.data());
}

#else

// Elsewhere the arguments are passed through as they arrive.
int main(int argc, char** argv) { return runPack(argc, argv); }

#endif
