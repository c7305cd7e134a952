// The service verbs against Wine's real Service Control Manager: what they
// register, what they print and the exit codes scripts rely on. Stopping a
// running service and its status "Running." need a working service host and
// are tested with it.
#include <cctype>
#include <fstream>

#include "launcher_fixture.h"
#include "service_scope.h"

namespace runvo::testing {
namespace {

namespace fs = std::filesystem;

using NarrowEntries = std::vector<std::pair<std::int32_t, std::string>>;
using WideEntries = std::vector<std::pair<std::int32_t, std::u16string>>;

// Widens byte by byte: each char becomes the wchar_t of the same value.
std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Each char is cast to unsigned char before std::toupper, because a negative char value is
// undefined behaviour there. The result checks that /status compares paths without regard to case.
std::string upperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Each test builds launchers with makeLauncher, runs them with one verb each and reads back what
// the service manager or the registry kept.
class ServiceControl : public LauncherTest {
 protected:
  // A launcher whose configured service name (key 101) is `name`.
  fs::path launcherFor(const std::string& name, NarrowEntries narrow = {}, const WideEntries& wide = {},
                       const fs::path& file = "svc.exe") {
    // Key 101 goes in front of the caller's entries, so every launcher built here carries a
    // service name.
    narrow.insert(narrow.begin(), {101, name});
    return makeLauncher(PayloadBytes::tables(narrow, wide), file);
  }
  LauncherRun verb(const fs::path& launcher, const std::wstring& arguments) {
    // Only the arguments are set. Every other run option keeps its default.
    return run(launcher, {.arguments = arguments});
  }
  // Installs from a launcher that only differs in the configured key 149 or 20017.
  std::string installWith(const NarrowEntries& narrow, const WideEntries& wide, int caseNumber) {
    const std::string name = services_.fresh();
    // Each case gets a fresh name and its own file, case<N>.exe: case 3 builds case3.exe. No
    // case's executable is then the path another case's service was registered to.
    const auto launcher = launcherFor(name, narrow, wide, "case" + std::to_string(caseNumber) + ".exe");
    const LauncherRun r = verb(launcher, L"/install");
    // A name never used before must say Installed, not Updated. Standard error is printed to show
    // why when it does not.
    EXPECT_EQ(r.out, "Installed service '" + name + "'.\r\n") << r.err;
    EXPECT_EQ(r.exitCode, 0u);
    return name;
  }

  // Hands out service names with fresh(), adopts other names with add() and creates services of
  // other executables with createForeign().
  ServiceScope services_;
};

TEST_F(ServiceControl, InstallRegistersThisExecutableAsAnOwnProcessServiceOfLocalSystem) {
  struct Case {
    std::wstring arguments;
    DWORD startType;
    DWORD serviceType;
  };
  // 0x110 is SERVICE_WIN32_OWN_PROCESS (0x10) with SERVICE_INTERACTIVE_PROCESS (0x100), and
  // non-interactive drops the latter. Each case differs from the one before in start type or
  // service type, so every install after the first changes something and reports Updated.
  const Case cases[] = {
      {L"/install-auto", SERVICE_AUTO_START, 0x110},
      {L"/install-auto non-interactive", SERVICE_AUTO_START, 0x10},
      {L"/install-demand", SERVICE_DEMAND_START, 0x110},
      {L"/install-demand non-interactive", SERVICE_DEMAND_START, 0x10},
  };
  // One name and one executable serve all four cases, so each install acts on the registration the
  // previous case left.
  const std::string name = services_.fresh();
  const auto launcher = launcherFor(name);
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.arguments.begin(), c.arguments.end()));
    const LauncherRun r = verb(launcher, c.arguments);
    EXPECT_EQ(r.exitCode, 0u);
    // The same executable again: its registration is brought up to date in place.
    EXPECT_EQ(r.out, (first ? "Installed service '" : "Updated service '") + name + "'.\r\n");
    first = false;
    // The registration is read back from the service manager rather than taken from the output.
    const auto config = queryServiceConfig(name);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->startType, c.startType);
    EXPECT_EQ(config->serviceType, c.serviceType);
    EXPECT_EQ(config->errorControl, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
    // This path has no space, so it is stored unquoted. The next test covers the quoted form.
    EXPECT_EQ(config->binaryPath, launcher.string());
    EXPECT_EQ(config->displayName, name);
    EXPECT_EQ(config->account, "LocalSystem");
  }
}

TEST_F(ServiceControl, AProgramPathWithASpaceIsRegisteredQuotedAndStillCountsAsOwn) {
  // Unquoted, the service manager would try "...\with.exe" first, and the
  // service host would see its own path as two arguments.
  const std::string name = services_.fresh();
  const auto launcher = launcherFor(name, {}, {}, fs::path("with space") / "svc.exe");
  ASSERT_EQ(verb(launcher, L"/install").exitCode, 0u);
  const auto config = queryServiceConfig(name);
  ASSERT_TRUE(config);
  // The stored path includes the quotes, yet /status still counts it as its own executable. It
  // prints only the state and exits with 3, the code for a service that is not running.
  EXPECT_EQ(config->binaryPath, "\"" + launcher.string() + "\"");
  const LauncherRun status = verb(launcher, L"/status");
  EXPECT_EQ(status.out, "Not running.\r\n");
  EXPECT_EQ(status.exitCode, 3u);
}

TEST_F(ServiceControl, DependenciesAreTheNonEmptyPiecesOfTheCommaSeparatedList) {
  struct Case {
    std::optional<std::string> configured;
    std::optional<std::wstring> stored;  // empty: no dependencies at all
  };
  using namespace std::string_literals;
  // The s suffix makes std::wstring literals, so the embedded \0 separators and the closing double
  // \0 are kept. A blank inside a piece stays: "Rpc Ss, Tcpip" is stored as "Rpc Ss" and " Tcpip".
  // A list with no non-empty piece stores nothing, just as when key 149 is absent.
  const Case cases[] = {
      {",Tcpip,,Dnscache,", L"Tcpip\0Dnscache\0\0"s},
      {"Tcpip", L"Tcpip\0\0"s},
      {"Rpc Ss, Tcpip", L"Rpc Ss\0 Tcpip\0\0"s},
      {"", std::nullopt},
      {",,", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  int caseNumber = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured.value_or("(no key 149)"));
    NarrowEntries narrow;
    // Without a configured value, key 149 is left out of the payload altogether, which is what the
    // nullopt case exercises.
    if (c.configured) narrow.push_back({149, *c.configured});
    const std::string name = installWith(narrow, {}, caseNumber++);
    EXPECT_EQ(storedDependencies(name), c.stored);
  }
}

TEST_F(ServiceControl, TheDescriptionIsSetOnlyWhenConfigured) {
  struct Case {
    std::optional<std::u16string> configured;
    std::wstring expected;
  };
  // An empty description and no description at all both read back as empty.
  const Case cases[] = {
      {u"Serves the hello application", L"Serves the hello application"},
      // Wide all the way: none of this fits the ANSI code page.
      {u"\u041F\u0440\u0438\u0432\u0435\u0442 \u2615 \u65E5\u672C",
       L"\u041F\u0440\u0438\u0432\u0435\u0442 \u2615 \u65E5\u672C"},
      {u"", L""},
      {std::nullopt, L""},
  };
  int caseNumber = 0;
  for (const Case& c : cases) {
    // The trace shows the case's index, since the configured text is UTF-16 and is not printed.
    SCOPED_TRACE(caseNumber);
    WideEntries wide;
    if (c.configured) wide.push_back({20017, *c.configured});
    const std::string name = installWith({}, wide, caseNumber++);
    EXPECT_EQ(serviceDescription(name), c.expected);
  }
}

TEST_F(ServiceControl, InstallingAgainUpdatesTheRegistrationInPlace) {
  const std::string name = services_.fresh();
  const std::string quoted = "'" + name + "'";
  // This payload carries entries that the rebuilt payload below changes (30011, 20017) or leaves
  // out (30014, 30007).
  const auto launcher = launcherFor(name, {{30011, "Old name"}, {30014, "A=1"}, {30007, "restart/1000"}},
                                    {{20017, u"Old description"}});
  ASSERT_EQ(verb(launcher, L"/install-auto").out, "Installed service " + quoted + ".\r\n");
  // The same payload at the same path: nothing differs from the registration, so nothing is
  // written, and the exit code is still 0.
  const LauncherRun again = verb(launcher, L"/install-auto");
  EXPECT_EQ(again.out, "Service " + quoted + " is up to date: nothing changed.\r\n") << again.err;
  EXPECT_EQ(again.exitCode, 0u);

  // Rebuilt with other settings, at the same place: what changed is
  // registered, what the payload leaves out goes, nothing asks for a new name.
  const auto rebuilt = launcherFor(name, {{30011, "New name"}, {149, "Tcpip"}}, {{20017, u"New description"}});
  ASSERT_EQ(rebuilt, launcher);
  // On top of the payload's changes, this switches to demand start and drops the interactive flag.
  const LauncherRun updated = verb(rebuilt, L"/install-demand non-interactive");
  EXPECT_EQ(updated.out, "Updated service " + quoted + ".\r\n") << updated.err;
  EXPECT_EQ(updated.exitCode, 0u);
  const auto config = queryServiceConfig(name);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->displayName, "New name");
  EXPECT_EQ(config->startType, static_cast<DWORD>(SERVICE_DEMAND_START));
  // 0x10 is SERVICE_WIN32_OWN_PROCESS alone: the interactive bit is gone.
  EXPECT_EQ(config->serviceType, 0x10u);
  EXPECT_EQ(config->binaryPath, launcher.string());
  EXPECT_EQ(serviceDescription(name), L"New description");
  using namespace std::string_literals;
  EXPECT_EQ(storedDependencies(name), L"Tcpip\0\0"s);
  const std::string key = "SYSTEM\\CurrentControlSet\\Services\\" + name;
  // The value is read straight from the registry. Any failure to read it counts as gone, not only
  // a missing value.
  EXPECT_NE(RegGetValueA(HKEY_LOCAL_MACHINE, key.c_str(), "Environment", RRF_RT_ANY, nullptr, nullptr, nullptr),
            ERROR_SUCCESS)
      << "the environment the payload no longer has is gone";
  EXPECT_NE(RegGetValueA(HKEY_LOCAL_MACHINE, key.c_str(), "FailureActions", RRF_RT_ANY, nullptr, nullptr, nullptr),
            ERROR_SUCCESS)
      << "so are the failure actions";
  // Repeating the update finds nothing to do, because the registration now matches the rebuilt
  // payload.
  EXPECT_EQ(verb(rebuilt, L"/install-demand non-interactive").out,
            "Service " + quoted + " is up to date: nothing changed.\r\n");
}

TEST_F(ServiceControl, AServiceOfAnotherExecutableIsNeverTakenOverNorRemoved) {
  struct Case {
    std::wstring verb;
    std::string refusal;
  };
  const Case cases[] = {
      {L"/install-auto", "Could not install service: "},
      {L"/uninstall", "Could not uninstall service: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.verb.begin(), c.verb.end()));
    // The name comes from uniqueServiceName, because createForeign registers the service to
    // cmd.exe rather than to any launcher.
    const std::string name = uniqueServiceName();
    const std::string other = "C:\\windows\\system32\\cmd.exe";
    services_.createForeign(name, other, SERVICE_DEMAND_START);
    const auto launcher = launcherFor(name, {{30011, "Mine"}});
    const LauncherRun r = verb(launcher, c.verb);
    EXPECT_EQ(r.exitCode, 1u);
    // Comparing find() with 0 checks that the refusal opens the output. More text may follow it.
    EXPECT_EQ(r.out.find(c.refusal + "'" + name + "' is registered to " + other + ", not to this executable " +
                         launcher.string() + "; nothing was changed."),
              0u)
        << r.out;
    // Path, display name and start type are all as createForeign left them, not "Mine" and auto
    // start.
    const auto config = queryServiceConfig(name);
    ASSERT_TRUE(config) << "it is still there";
    EXPECT_EQ(config->binaryPath, other);
    EXPECT_EQ(config->displayName, name);
    EXPECT_EQ(config->startType, static_cast<DWORD>(SERVICE_DEMAND_START));
  }
}

TEST_F(ServiceControl, UninstallFromACopyElsewhereLeavesTheInstalledServiceToItsOwnExecutable) {
  const std::string name = services_.fresh();
  const auto installed = launcherFor(name, {}, {}, "installed.exe");
  ASSERT_EQ(verb(installed, L"/install").exitCode, 0u);
  // Another file of the same payload, or a copy of the same name in another folder.
  for (const char* copyName : {"copy.exe", "downloads\\installed.exe"}) {
    SCOPED_TRACE(copyName);
    const auto copy = launcherFor(name, {}, {}, copyName);
    const LauncherRun r = verb(copy, L"/uninstall");
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_EQ(r.out, "Could not uninstall service: '" + name + "' is registered to " + installed.string() +
                         ", not to this executable " + copy.string() +
                         "; nothing was changed. Uninstall it with its own executable.\r\n")
        << r.err;
    const auto config = queryServiceConfig(name);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->binaryPath, installed.string());
  }
  // Only the executable the service is registered to may remove it. Afterwards the service manager
  // no longer knows the name.
  const LauncherRun own = verb(installed, L"/uninstall");
  EXPECT_EQ(own.out, "Uninstalled service '" + name + "'.\r\n") << own.err;
  EXPECT_EQ(own.exitCode, 0u);
  EXPECT_FALSE(queryServiceConfig(name));
}

TEST_F(ServiceControl, StatusComparesTheRegisteredProgramWithThisExecutable) {
  // The configured name is never used, because each case names its service after /status.
  const auto launcher = launcherFor("unused");
  const std::string own = launcher.string();
  const std::string cmd = "C:\\windows\\system32\\cmd.exe";
  struct Case {
    std::string registered;
    DWORD startType;
    std::string out;
    unsigned long exitCode;
  };
  // Case, trailing arguments and surrounding quotes are ignored when comparing. The path without
  // ".exe", or with ".old" appended, is another executable, so the match covers the whole path,
  // not a prefix. A match exits 3, and auto start then adds a line. A mismatch prints the
  // registered text as stored, quotes included, exits 1 and shows no auto-start line even for
  // cmd.exe.
  const Case cases[] = {
      {own, SERVICE_DEMAND_START, "Not running.\r\n", 3},
      {own, SERVICE_AUTO_START, "Not running.\r\nAuto-start.\r\n", 3},
      {upperCase(own), SERVICE_AUTO_START, "Not running.\r\nAuto-start.\r\n", 3},
      {own + " --with arguments", SERVICE_DEMAND_START, "Not running.\r\n", 3},
      {"\"" + own + "\"", SERVICE_DEMAND_START, "Not running.\r\n", 3},
      {cmd, SERVICE_AUTO_START, "Not running.\r\nDifferent service executable: " + cmd + "\r\n", 1},
      {own.substr(0, own.size() - 4), SERVICE_DEMAND_START,
       "Not running.\r\nDifferent service executable: " + own.substr(0, own.size() - 4) + "\r\n", 1},
      {own + ".old", SERVICE_DEMAND_START, "Not running.\r\nDifferent service executable: " + own + ".old\r\n", 1},
      {"\"" + own + ".old\"", SERVICE_DEMAND_START,
       "Not running.\r\nDifferent service executable: \"" + own + ".old\"\r\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registered);
    const std::string name = uniqueServiceName();
    services_.createForeign(name, c.registered, c.startType);
    const LauncherRun r = verb(launcher, L"/status " + widen(name));
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exitCode, c.exitCode);
  }
}

TEST_F(ServiceControl, StatusNamesTheSizeOfAConfigurationTooLargeForItsBuffer) {
  const std::string name = uniqueServiceName();
  // The path is "C:\" plus 9000 x's plus ".exe", 9007 characters in all.
  services_.createForeign(name, "C:\\" + std::string(9000, 'x') + ".exe", SERVICE_DEMAND_START);
  // The output must name exactly the byte count the service manager reports here.
  const DWORD needed = configBytesNeeded(name);
  // The expected failure depends on the configuration needing more than 8192 bytes. This stops the
  // test if it does not.
  ASSERT_GT(needed, 8192u);
  const LauncherRun r = verb(launcherFor(name), L"/status");
  // 122 is ERROR_INSUFFICIENT_BUFFER, printed together with the size the service manager asked
  // for.
  EXPECT_EQ(r.out, "Not running.\r\nCould not get config (122, " + std::to_string(needed) + ").\r\n");
  EXPECT_EQ(r.exitCode, 1u);
}

TEST_F(ServiceControl, EveryVerbFailsOnAMissingService) {
  struct Case {
    std::wstring verb;
    std::string out;
  };
  const Case cases[] = {
      {L"/status", "Could not get status.\r\n"},
      {L"/start", "Could not start service. Error code: 1060\r\n"},
      {L"/stop", "Could not stop service.\r\n"},
      {L"/uninstall", "Could not delete service.\r\n"},
  };
  // A fresh name that is never installed, so every verb meets a service that does not exist.
  const auto launcher = launcherFor(services_.fresh());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.verb.begin(), c.verb.end()));
    const LauncherRun r = verb(launcher, c.verb);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exitCode, 1u);
    // The system's reason, on standard error.
    EXPECT_NE(r.err.find("(1060)\r\n"), std::string::npos) << r.err;
    // More than ten characters beyond "(1060)\r\n" means a message precedes the code, not the code
    // alone.
    EXPECT_GT(r.err.size(), std::string("(1060)\r\n").size() + 10) << "a text before the code: " << r.err;
  }
}

TEST_F(ServiceControl, TheEventLogSourceComesAndGoesWithTheService) {
  const std::string name = services_.fresh();
  const auto launcher = launcherFor(name);
  // The source is a key under the Application event log, named after the service.
  const std::string key = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + name;
  ASSERT_EQ(verb(launcher, L"/install").exitCode, 0u);
  UniqueHKey source;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, source.put()), ERROR_SUCCESS);
  // size starts at sizeof types, so RegQueryValueExA writes at most one DWORD into types.
  DWORD types = 0;
  DWORD size = sizeof types;
  EXPECT_EQ(RegQueryValueExA(source.get(), "TypesSupported", nullptr, nullptr, reinterpret_cast<BYTE*>(&types), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(types, 7u);
  // The handle is closed before uninstall removes the key. The emptied holder is then reused by
  // put() below.
  source.reset();
  ASSERT_EQ(verb(launcher, L"/uninstall").exitCode, 0u);
  // After uninstall the source key is gone, so opening it fails.
  EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, source.put()), ERROR_SUCCESS);
}

TEST_F(ServiceControl, AQuotedServiceNameLosesItsQuotes) {
  // A name with a space, which reaches the launcher as one argument only when quoted.
  const std::string name = services_.fresh() + " with space";
  // The name does not come from fresh(), so it is handed to services_ with add().
  services_.add(name);
  // The payload's name "configured" is overridden by the name given on the command line.
  const auto launcher = launcherFor("configured");
  const std::wstring quoted = L"\"" + std::wstring(name.begin(), name.end()) + L"\"";
  const LauncherRun install = verb(launcher, L"/install " + quoted);
  // The quotes are stripped: the service is registered, and reported, under the bare name.
  EXPECT_EQ(install.out, "Installed service '" + name + "'.\r\n");
  EXPECT_TRUE(serviceExists(name));
  EXPECT_EQ(verb(launcher, L"/status " + quoted).out, "Not running.\r\n");
}

TEST_F(ServiceControl, AnInstalledServiceThatDoesNotRunCannotBeStoppedButCanBeRemoved) {
  const std::string name = services_.fresh();
  const auto launcher = launcherFor(name);
  ASSERT_EQ(verb(launcher, L"/install").exitCode, 0u);

  // The service was never started, so stopping it fails with exit code 1.
  const LauncherRun stop = verb(launcher, L"/stop");
  EXPECT_EQ(stop.out, "Could not stop service.\r\n");
  EXPECT_EQ(stop.exitCode, 1u);

  const LauncherRun uninstall = verb(launcher, L"/uninstall");
  EXPECT_EQ(uninstall.out, "Uninstalled service '" + name + "'.\r\n");
  EXPECT_EQ(uninstall.exitCode, 0u);
  EXPECT_FALSE(serviceExists(name));

  // A second uninstall finds nothing to delete and prints what a missing service gets.
  const LauncherRun again = verb(launcher, L"/uninstall");
  EXPECT_EQ(again.out, "Could not delete service.\r\n");
  EXPECT_EQ(again.exitCode, 1u);
}

TEST_F(ServiceControl, AStartThatEndsBeforeTheApplicationRunsFailsWithItsReason) {
  // No Java runtime to be found: the child ends before main, and /start says
  // so with the service log's last lines, where the child's message landed.
  const std::string name = services_.fresh();
  const auto launcher = launcherFor(name);
  ASSERT_EQ(verb(launcher, L"/install-demand").exitCode, 0u);
  const LauncherRun start = verb(launcher, L"/start");
  // The first two lines on standard output, then the reason the event log got.
  EXPECT_EQ(start.out, "Starting service '" + name + "'.\r\nService '" + name + "' stopped while starting.\r\nService '" +
                           name + "' failed: the application ended with exit code 1.\r\n");
  EXPECT_EQ(start.exitCode, 1u);
  EXPECT_NE(start.err.find("The application ended with exit code 1."), std::string::npos) << start.err;
  EXPECT_NE(start.err.find("No Java runtime was found where the search looked."), std::string::npos) << start.err;
  // The log is expected at logs\<name>.log beside the launcher.
  const std::string log = (launcher.parent_path() / "logs" / (name + ".log")).string();
  EXPECT_NE(start.err.find("The last lines of the service log " + log + ":"), std::string::npos) << start.err;
  // 1066 is ERROR_SERVICE_SPECIFIC_ERROR, which carries the application's exit code 1 as the
  // service-specific code.
  EXPECT_NE(start.err.find("state: stopped (error 1066, service-specific code 1)"), std::string::npos) << start.err;
}

// A value under the service's registry key, where Wine's manager keeps what
// its QueryServiceConfig2 does not report.
std::optional<std::vector<BYTE>> serviceValue(const std::string& name, const wchar_t* value) {
  // Returns nullopt when the key or the value is missing or cannot be read. Otherwise it returns
  // the value's raw bytes, whatever their registry type.
  UniqueHKey key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ("SYSTEM\\CurrentControlSet\\Services\\" + name).c_str(), 0, KEY_READ,
                    key.put()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The first query only learns the size. The second reads into a buffer of exactly that size.
  DWORD size = 0;
  if (RegQueryValueExW(key.get(), value, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  std::vector<BYTE> data(size);
  if (RegQueryValueExW(key.get(), value, nullptr, nullptr, data.data(), &size) != ERROR_SUCCESS) return std::nullopt;
  return data;
}

TEST_F(ServiceControl, InstallRegistersTheServiceOperations) {
  const std::string name = services_.fresh();
  // Each entry shows up below. 120 becomes a PreshutdownTimeout of 120000, 3600 and the three
  // actions make FailureActions, and the newline-separated environment becomes a null-separated
  // block.
  const auto launcher = launcherFor(name, {{30006, "120"},
                                           {30007, "restart/60000;restart/120000;none/0"},
                                           {30008, "3600"},
                                           {30009, "1"},
                                           {30011, "My Display Name"},
                                           {30012, "NetworkService"},
                                           {30014, "JAVA_TOOL_OPTIONS=-Xmx1g\nRUNVO_LOG=yes"},
                                           {30015, "0"}});
  // /install-delayed registers an auto-start service and sets DelayedAutostart.
  const LauncherRun install = verb(launcher, L"/install-delayed");
  ASSERT_EQ(install.exitCode, 0u) << install.out << install.err;

  const auto config = queryServiceConfig(name);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->startType, static_cast<DWORD>(SERVICE_AUTO_START));
  // The payload's 30015 of "0" turns the interactive flag off, as
  // ThePayloadCanAskForANonInteractiveService also shows.
  EXPECT_EQ(config->serviceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS)) << "not interactive";
  EXPECT_EQ(config->displayName, "My Display Name");
  // The short form NetworkService is stored as its full NT AUTHORITY name.
  EXPECT_EQ(config->account, "NT AUTHORITY\\NetworkService");

  // Wine's QueryServiceConfig2 does not know failure actions: they are read
  // where Windows keeps them, in SERVICE_FAILURE_ACTIONS' registry layout.
  const auto failureActions = serviceValue(name, L"FailureActions");
  ASSERT_TRUE(failureActions);
  // The size is 5 header DWORDs (reset period, reboot message, command, count, actions) plus 2 per
  // action for 3 actions. That makes 11 DWORDs, or 44 bytes.
  ASSERT_EQ(failureActions->size(), (5u + 3u * 2u) * sizeof(DWORD));
  const auto* words = reinterpret_cast<const DWORD*>(failureActions->data());
  EXPECT_EQ(words[0], 3600u) << "reset period";
  EXPECT_EQ(words[3], 3u) << "count";
  // Words 5 to 10 are the three (type, delay) pairs of "restart/60000;restart/120000;none/0", in
  // order.
  EXPECT_EQ(std::vector<DWORD>(words + 5, words + 11),
            (std::vector<DWORD>{SC_ACTION_RESTART, 60000, SC_ACTION_RESTART, 120000, SC_ACTION_NONE, 0}));

  // Wine's manager keeps these without reporting them: their registry values.
  const auto delayed = serviceValue(name, L"DelayedAutostart");
  ASSERT_TRUE(delayed);
  // Only the first byte is checked, and it must be 1.
  EXPECT_EQ((*delayed)[0], 1);
  const auto environment = serviceValue(name, L"Environment");
  ASSERT_TRUE(environment);
  // The byte size divided by sizeof(wchar_t) gives the character count, so the block keeps its
  // embedded nulls.
  const std::wstring block(reinterpret_cast<const wchar_t*>(environment->data()), environment->size() / sizeof(wchar_t));
  // The explicit length 40 keeps the nulls. It counts 24 characters and a null for the first
  // variable, 13 and a null for the second, and the block's final null.
  EXPECT_EQ(block, std::wstring(L"JAVA_TOOL_OPTIONS=-Xmx1g\0RUNVO_LOG=yes\0\0", 40));
  const auto preshutdown = serviceValue(name, L"PreshutdownTimeout");
  ASSERT_TRUE(preshutdown);
  // The timeout is stored in milliseconds: the configured 120 becomes 120000.
  EXPECT_EQ(*reinterpret_cast<const DWORD*>(preshutdown->data()), 120000u);
  const auto nonCrash = serviceValue(name, L"FailureActionsOnNonCrashFailures");
  ASSERT_TRUE(nonCrash);
  EXPECT_EQ(*reinterpret_cast<const DWORD*>(nonCrash->data()), 1u);
}

TEST_F(ServiceControl, ANamedAccountTakesItsPasswordFromTheNamedVariable) {
  // An account that exists here: the one running the tests. (Wine does not
  // check passwords; the right to log on as a service is granted through LSA.)
  char user[256];
  // length starts at the buffer size. GetUserNameA sets it to the name's length, including the
  // terminating null.
  DWORD length = sizeof user;
  ASSERT_TRUE(GetUserNameA(user, &length));
  const std::string name = services_.fresh();
  const auto launcher = launcherFor(name, {{30012, user}, {30013, "SVC_PASSWORD"}});
  // The password exists only in the variable that 30013 names, set for this one run.
  const LauncherRun install =
      run(launcher, {.arguments = L"/install", .environment = {{L"SVC_PASSWORD", L"s3cret"}}});
  ASSERT_EQ(install.exitCode, 0u) << install.out << install.err;
  const auto config = queryServiceConfig(name);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->account, std::string(".\\") + user);
  EXPECT_EQ(config->serviceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS)) << "only LocalSystem interacts";
  // The launcher file is searched for the password, since only the variable's name belongs in the
  // payload.
  EXPECT_EQ(readFile(launcher).find("s3cret"), std::string::npos) << "the password is never in the payload";
}

// An installer package hands /install the account it was given, and the
// password with it, in the environment: they replace the payload's account.
TEST_F(ServiceControl, AnAccountHandedInTheEnvironmentReplacesThePayloadsAccount) {
  char user[256];
  DWORD length = sizeof user;
  ASSERT_TRUE(GetUserNameA(user, &length));
  const std::string name = services_.fresh();
  const auto launcher = launcherFor(name, {{30012, "NetworkService"}, {30013, "SVC_PASSWORD"}});
  // GetUserNameA's length counts the terminating null, hence the - 1.
  const std::wstring account(user, user + length - 1);
  const LauncherRun install = run(
      launcher, {.arguments = L"/install",
                 .environment = {{L"RUNVO_SERVICE_ACCOUNT", account}, {L"RUNVO_SERVICE_PASSWORD", L"s3cret"}}});
  ASSERT_EQ(install.exitCode, 0u) << install.out << install.err;
  // No password prompt appeared, because the environment supplied the password.
  EXPECT_EQ(install.err.find("Password of"), std::string::npos) << install.err;
  const auto config = queryServiceConfig(name);
  ASSERT_TRUE(config);
  // The environment's account is registered, not the payload's NetworkService.
  EXPECT_EQ(config->account, std::string(".\\") + user);

  const std::string other = services_.fresh();
  const LauncherRun refused = run(
      launcherFor(other, {}), {.arguments = L"/install", .environment = {{L"RUNVO_SERVICE_ACCOUNT", L"NT SERVICE\\"}}});
  EXPECT_NE(refused.exitCode, 0u);
  EXPECT_NE((refused.out + refused.err).find("The account in RUNVO_SERVICE_ACCOUNT cannot be used: the account "
                                             "\"NT SERVICE\\\" names no service"),
            std::string::npos)
      << refused.out << refused.err;
  // The refusal leaves no service behind.
  EXPECT_FALSE(serviceExists(other));
}

TEST_F(ServiceControl, AGroupManagedAccountInstallsWithoutAPassword) {
  const std::string name = services_.fresh();
  // With a $ suffix the install asks no password, although 30013 names a variable.
  const auto launcher = launcherFor(name, {{30012, "CORP\\web$"}, {30013, "SVC_PASSWORD"}});
  // Standard input ends at once: a password prompt would show on standard error.
  const LauncherRun install = run(launcher, {.arguments = L"/install"});
  ASSERT_EQ(install.exitCode, 0u) << install.out << install.err;
  EXPECT_EQ(install.out, "Installed service '" + name + "'.\r\n");
  EXPECT_EQ(install.err.find("Password of"), std::string::npos) << install.err;
  // Wine cannot look a domain account up: the grant fails, and says how to get the right.
  EXPECT_NE(install.err.find("Could not grant CORP\\web$ the right to log on as a service:"), std::string::npos)
      << install.err;
  const auto config = queryServiceConfig(name);
  ASSERT_TRUE(config);
  // The domain account is registered as given, and the install succeeds though the grant failed.
  EXPECT_EQ(config->account, "CORP\\web$");
  EXPECT_EQ(config->serviceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
}

// The accounts as Windows shows them register as their kinds, with no
// password asked for; another service's virtual account is refused.
TEST_F(ServiceControl, AccountsInTheFormsWindowsShowsThemInstall) {
  struct Case {
    std::string configured;  // "@" stands for the service's name
    std::string registered;
  };
  const Case cases[] = {
      {"NT SERVICE\\@", "NT SERVICE\\@"},
      {"NT AUTHORITY\\LocalService", "NT AUTHORITY\\LocalService"},
      {"Network Service", "NT AUTHORITY\\NetworkService"},
  };
  for (const Case& c : cases) {
    const std::string name = services_.fresh();
    // Replaces the first @ with this case's service name, so "NT SERVICE\@" becomes "NT SERVICE\"
    // followed by the name.
    auto named = [&](std::string text) {
      if (auto at = text.find('@'); at != std::string::npos) text.replace(at, 1, name);
      return text;
    };
    SCOPED_TRACE(named(c.configured));
    const LauncherRun install = run(launcherFor(name, {{30012, named(c.configured)}}), {.arguments = L"/install"});
    ASSERT_EQ(install.exitCode, 0u) << install.out << install.err;
    // None of these forms asks for a password.
    EXPECT_EQ(install.err.find("Password of"), std::string::npos) << install.err;
    const auto config = queryServiceConfig(name);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->account, named(c.registered));
  }
  const std::string name = services_.fresh();
  // A virtual account named after another service is refused with exit code 1, and nothing is
  // registered.
  const LauncherRun other = run(launcherFor(name, {{30012, "NT SERVICE\\Billing"}}), {.arguments = L"/install"});
  EXPECT_EQ(other.exitCode, 1u);
  EXPECT_EQ(other.out, "Could not install service: the account NT SERVICE\\Billing is the virtual account of the "
                       "service \"Billing\", not of \"" + name + "\": write NT SERVICE\\" + name +
                       " or \"virtual\".\r\n");
  EXPECT_FALSE(serviceExists(name));
}

TEST_F(ServiceControl, InstallPreparesTheFoldersALeastPrivilegeAccountWritesAndSaysWhatItGranted) {
  const std::string name = services_.fresh();
  // The launcher is built at grants\svc.exe, so this folder is its own folder.
  const fs::path folder = dir_ / "grants";
  fs::create_directories(folder);
  // The output file's parent, grants\out, is the folder that gets granted, not the file itself.
  const std::string outputFile = (folder / "out" / "app.out").string();
  // The account "virtual" registers as NT SERVICE\<name>. The relative err.txt resolves into the
  // executable's own folder.
  const auto launcher = launcherFor(name, {{30012, "virtual"}, {104, "1"}, {105, outputFile}, {102, "1"}, {103, "err.txt"}},
                                    {}, "grants\\svc.exe");
  const std::string account = "NT SERVICE\\" + name;
  const LauncherRun install = verb(launcher, L"/install");
  // Grants are reported on standard output, one line per folder: logs first, then out.
  EXPECT_EQ(install.out, "Installed service '" + name + "'.\r\nGranted " + account + " the right to modify " +
                             (folder / "logs").string() + " and what it holds.\r\nGranted " + account +
                             " the right to modify " + (folder / "out").string() + " and what it holds.\r\n")
      << install.err;
  // The refused path is reported on standard error only, and the install still exits 0.
  EXPECT_EQ(install.err, "Not prepared for " + account + ": " + (folder / "err.txt").string() +
                             ": it lies in the executable's own folder, which stays read-only to the account; give "
                             "it a folder of its own, such as logs\\err.txt.\r\n");
  EXPECT_EQ(install.exitCode, 0u);
  EXPECT_TRUE(fs::is_directory(folder / "logs"));
  EXPECT_TRUE(fs::is_directory(folder / "out"));

  // Updated in place with another log folder, one whose path names a file:
  // said, and the file left as it was; the registration stands.
  std::ofstream(folder / "blocker") << "keep";
  const auto rebuilt = launcherFor(name, {{30012, "virtual"}, {30001, "blocker\\logs"}}, {}, "grants\\svc.exe");
  const LauncherRun update = verb(rebuilt, L"/install");
  EXPECT_EQ(update.exitCode, 0u);
  // Only the log folder differs, and the output says it leaves the registration unchanged.
  EXPECT_EQ(update.out, "Service '" + name + "' is up to date: nothing changed.\r\n");
  EXPECT_NE(update.err.find("Could not prepare " + (folder / "blocker" / "logs").string() + " for " + account +
                            ": creating it failed: "),
            std::string::npos)
      << update.err;
  // The file that blocked the folder keeps its content.
  EXPECT_EQ(readFile(folder / "blocker"), "keep");

  // LocalSystem may write anywhere: nothing is granted.
  const auto asSystem = launcherFor(name, {}, {}, "grants\\svc.exe");
  const LauncherRun system = verb(asSystem, L"/install");
  // Moving the account back to LocalSystem changes the registration, hence Updated.
  EXPECT_EQ(system.out, "Updated service '" + name + "'.\r\n") << system.err;
}

TEST_F(ServiceControl, UnusableServiceSettingsFailTheInstall) {
  const std::string name = services_.fresh();
  // A failure action whose delay is not a number.
  const auto launcher = launcherFor(name, {{30007, "restart/soon"}});
  const LauncherRun install = verb(launcher, L"/install");
  EXPECT_EQ(install.exitCode, 1u);
  EXPECT_NE(install.err.find("The service settings cannot be used: the failure action \"restart/soon\""),
            std::string::npos)
      << install.err;
  // The settings are rejected before anything is registered.
  EXPECT_FALSE(serviceExists(name));
}

TEST_F(ServiceControl, ThePayloadCanAskForANonInteractiveService) {
  struct Case {
    std::optional<std::string> interactive;
    std::wstring verb;
    DWORD serviceType;
  };
  // A service is interactive by default. Either the verb's non-interactive or a payload value of
  // "0" turns that off, and a payload "1" does not override the verb.
  const Case cases[] = {
      {std::nullopt, L"/install", SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS},
      {std::nullopt, L"/install non-interactive", SERVICE_WIN32_OWN_PROCESS},
      {"0", L"/install", SERVICE_WIN32_OWN_PROCESS},
      {"1", L"/install non-interactive", SERVICE_WIN32_OWN_PROCESS},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string name = services_.fresh();
    NarrowEntries entries;
    if (c.interactive) entries.push_back({30015, *c.interactive});
    // Each case gets its own file, i0.exe to i3.exe.
    const auto launcher = launcherFor(name, entries, {}, "i" + std::to_string(index++) + ".exe");
    ASSERT_EQ(verb(launcher, c.verb).exitCode, 0u);
    EXPECT_EQ(queryServiceConfig(name)->serviceType, c.serviceType) << c.interactive.value_or("-");
  }
}

}  // namespace
}  // namespace runvo::testing
