// The service's settings read from the payload: defaults, the failure
// actions' sc.exe form, accounts, the environment, and what is refused.
#include <gtest/gtest.h>

#include "payload/config_keys.h"
#include "service/service_settings.h"

namespace runvo {
namespace {

// Builds a ConfigTable with each key's text, so a test lists only the keys it sets.
ConfigTable tableOf(std::vector<std::pair<std::int32_t, std::string>> entries) {
  ConfigTable table;
  for (auto& [key, text] : entries) table.setNarrow(key, text);
  return table;
}

// An empty table is accepted and every setting takes a default. Times are held in milliseconds, so
// 30 s is 30000; the account is LocalSystem, and restart policy is Never with a limit of 10.
// Ready, alive and priority are left empty.
TEST(ServiceSettings, DefaultsKeepTodaysBehaviour) {
  std::string error;
  const auto settings = readServiceSettings(ConfigTable{}, error);
  ASSERT_TRUE(settings) << error;
  EXPECT_EQ(settings->stopTimeoutMs, 30000u);
  EXPECT_FALSE(settings->preshutdownMs);
  EXPECT_TRUE(settings->failureActions.empty());
  EXPECT_FALSE(settings->failureOnErrorExit);
  EXPECT_FALSE(settings->delayedStart);
  EXPECT_EQ(settings->account.kind, AccountKind::LocalSystem);
  EXPECT_TRUE(settings->environment.empty());
  EXPECT_FALSE(settings->interactive) << "the command line decides";
  EXPECT_EQ(settings->restart.policy, RestartPolicy::Never) << "no restart in the host unless asked";
  EXPECT_EQ(settings->restart.firstDelayMs, 2000u);
  EXPECT_EQ(settings->restart.maxDelayMs, 60000u);
  EXPECT_EQ(settings->restart.resetMs, 300000u);
  EXPECT_EQ(settings->restart.limit, 10u);
  EXPECT_FALSE(settings->ready) << "running means main was called";
  EXPECT_EQ(settings->readyTimeoutMs, 120000u);
  EXPECT_FALSE(settings->alive);
  EXPECT_EQ(settings->aliveIntervalMs, 30000u);
  EXPECT_EQ(settings->aliveFailures, 3u);
  EXPECT_TRUE(settings->preStartHook.empty());
  EXPECT_TRUE(settings->postStopHook.empty());
  EXPECT_EQ(settings->hookTimeoutMs, 60000u);
}

// Second-valued keys are stored times 1000 (1 becomes 1000, 8 becomes 8000). "On-Failure" matches
// in any case, and a restart limit of 0 is accepted. "http:URL" gives an Http check and "tcp:8080"
// gives port 8080.
TEST(ServiceSettings, RestartReadinessAndLivenessFromTheirKeys) {
  std::string error;
  const auto settings = readServiceSettings(tableOf({{kKeyRestart, "On-Failure"},
                                                     {kKeyRestartDelaySeconds, "1"},
                                                     {kKeyRestartDelayMaxSeconds, "8"},
                                                     {kKeyRestartResetSeconds, "60"},
                                                     {kKeyRestartLimit, "0"},
                                                     {kKeyReady, "http:http://127.0.0.1:8080/"},
                                                     {kKeyReadyTimeoutSeconds, "30"},
                                                     {kKeyAlive, "tcp:8080"},
                                                     {kKeyAliveIntervalSeconds, "5"},
                                                     {kKeyAliveFailures, "2"}}),
                                            error);
  ASSERT_TRUE(settings) << error;
  EXPECT_EQ(settings->restart.policy, RestartPolicy::OnFailure);
  EXPECT_EQ(settings->restart.firstDelayMs, 1000u);
  EXPECT_EQ(settings->restart.maxDelayMs, 8000u);
  EXPECT_EQ(settings->restart.resetMs, 60000u);
  EXPECT_EQ(settings->restart.limit, 0u);
  ASSERT_TRUE(settings->ready);
  EXPECT_EQ(settings->ready->kind, HealthCheck::Kind::Http);
  EXPECT_EQ(settings->readyTimeoutMs, 30000u);
  ASSERT_TRUE(settings->alive);
  EXPECT_EQ(settings->alive->port, 8080);
  EXPECT_EQ(settings->aliveIntervalMs, 5000u);
  EXPECT_EQ(settings->aliveFailures, 2u);
}

// Each processor number from 0 to 63 sets its own bit and an empty entry is skipped: 0 and 2 give
// 0x5, and 63 adds the top bit. The priority name matches in any case.
TEST(ServiceSettings, PriorityAndProcessors) {
  std::string error;
  auto settings = readServiceSettings(tableOf({{kKeyPriority, "Above_Normal"}, {kKeyCpuAffinity, "0,2,,63"}}), error);
  ASSERT_TRUE(settings) << error;
  EXPECT_EQ(settings->priorityClass, 0x8000u);
  EXPECT_EQ(settings->affinityMask, 0x8000000000000005ull);
  // error is reused, and the empty table is known to be accepted.
  settings = readServiceSettings(ConfigTable{}, error);
  // With no keys there is no priority class, and the mask is 0.
  EXPECT_FALSE(settings->priorityClass) << "the registry's value, else normal";
  EXPECT_EQ(settings->affinityMask, 0u) << "every processor";
}

// Hook text is split like a command line: double quotes keep spaces inside one word, and '' gives
// an empty argument. The first word is the program. The timeout goes from seconds to milliseconds.
TEST(ServiceSettings, HooksAreAProgramAndItsArguments) {
  std::string error;
  const auto settings = readServiceSettings(tableOf({{kKeyPreStartHook, "cmd.exe /c \"prepare data.cmd\" ''"},
                                                     {kKeyPostStopHook, "C:\\tools\\clean.exe"},
                                                     {kKeyHookTimeoutSeconds, "5"}}),
                                            error);
  ASSERT_TRUE(settings) << error;
  EXPECT_EQ(settings->preStartHook, (std::vector<std::string>{"cmd.exe", "/c", "prepare data.cmd", ""}));
  EXPECT_EQ(settings->postStopHook, (std::vector<std::string>{"C:\\tools\\clean.exe"}));
  EXPECT_EQ(settings->hookTimeoutMs, 5000u);
}

// Failure actions are ";"-separated TYPE/MILLISECONDS in any case, and "none" takes no number and
// reads as 0. The failure reset stays in seconds while preshutdown becomes 120000 ms. Environment
// entries are split at line ends, and the final one adds no empty entry.
TEST(ServiceSettings, EverySettingFromItsKey) {
  std::string error;
  const auto settings = readServiceSettings(
      tableOf({{kKeyStopTimeoutSeconds, "5"},
               {kKeyPreshutdownSeconds, "120"},
               {kKeyFailureActions, "restart/60000;RESTART/1000;reboot/0;none"},
               {kKeyFailureResetSeconds, "3600"},
               {kKeyFailureOnErrorExit, "1"},
               {kKeyDelayedStart, "1"},
               {kKeyDisplayName, "My Service"},
               {kKeyAccount, "svcuser"},
               {kKeyPasswordVariable, "SVC_PW"},
               {kKeyServiceEnvironment, "A=1\nB=two words\n"},
               {kKeyInteractive, "0"}}),
      error);
  ASSERT_TRUE(settings) << error;
  EXPECT_EQ(settings->stopTimeoutMs, 5000u);
  EXPECT_EQ(settings->preshutdownMs, 120000u);
  EXPECT_EQ(settings->failureActions,
            (std::vector<FailureAction>{{FailureActionType::Restart, 60000},
                                        {FailureActionType::Restart, 1000},
                                        {FailureActionType::Reboot, 0},
                                        {FailureActionType::None, 0}}));
  EXPECT_EQ(settings->failureResetSeconds, 3600u);
  EXPECT_TRUE(settings->failureOnErrorExit);
  EXPECT_TRUE(settings->delayedStart);
  EXPECT_EQ(settings->displayName, "My Service");
  EXPECT_EQ(settings->account.kind, AccountKind::User);
  EXPECT_EQ(settings->account.user, ".\\svcuser") << "a name without a domain is a local account";
  EXPECT_EQ(settings->passwordVariable, "SVC_PW");
  EXPECT_EQ(settings->environment, (std::vector<std::string>{"A=1", "B=two words"}));
  EXPECT_EQ(settings->interactive, false);
}

// Each bad value makes readServiceSettings give nothing and write an error. Only the start of each
// message is compared (rfind at 0). A zero hook timeout and a negative one give different
// messages.
TEST(ServiceSettings, UnusableValuesAreRefusedWithWhatIsAccepted) {
  struct Case {
    std::int32_t key;
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {kKeyFailureActions, "restart/soon", "the failure action \"restart/soon\" is not one of restart/MILLISECONDS"},
      {kKeyFailureActions, "explode/0", "the failure action \"explode/0\""},
      {kKeyStopTimeoutSeconds, "-1", "the stop timeout must be a number of seconds from 0 on"},
      {kKeyServiceEnvironment, "NOEQUALS", "the environment entry \"NOEQUALS\" is not NAME=value"},
      {kKeyServiceEnvironment, "=x", "the environment entry \"=x\" is not NAME=value"},
      {kKeyRestart, "sometimes", "restart \"sometimes\" is not \"never\", \"on-failure\" or \"always\""},
      {kKeyRestartDelaySeconds, "-2", "the restart delay must be a number of seconds from 0 on"},
      {kKeyRestartLimit, "-1", "the restart limit must be a whole number from 0 on"},
      {kKeyReady, "8080", "ready: \"8080\" is not one of \"tcp:PORT\""},
      {kKeyReady, "http:http://192.168.1.5/", "ready: the URL's host \"192.168.1.5\" is not 127.0.0.1"},
      {kKeyAlive, "log:ok", "alive: \"log:ok\" is not one of \"tcp:PORT\" or"},
      {kKeyAliveFailures, "0", "the number of liveness failures must be a whole number from 1 on"},
      {kKeyAliveIntervalSeconds, "0", "the liveness interval must be at least 1 second"},
      {kKeyPriority, "realtime", "priority \"realtime\" is not \"idle\", \"below_normal\""},
      {kKeyCpuAffinity, "0,64", "the processor \"64\" of cpu_affinity is not a number from 0 to 63"},
      {kKeyCpuAffinity, "one", "the processor \"one\" of cpu_affinity"},
      {kKeyPreStartHook, "check.cmd \"open", "pre_start \"check.cmd \"open\" has a quote without its closing partner"},
      {kKeyPostStopHook, "'' arg", "post_stop names no program"},
      {kKeyHookTimeoutSeconds, "0", "the hook timeout must be at least 1 second"},
      {kKeyHookTimeoutSeconds, "-5", "the hook timeout must be a number of seconds from 0 on"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(readServiceSettings(tableOf({{c.key, c.text}}), error)) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

// Each account as a config writes it and in the forms Windows shows it:
// what the service manager is given.
TEST(ServiceSettings, AccountNames) {
  // The built-in accounts are read in any case, with or without the NT AUTHORITY or ".\\" prefix
  // and with a space between words. LocalSystem registers as an empty name. "virtual" and any NT
  // SERVICE spelling register with the service name given, in its own case. A bare name gets
  // ".\\", while domain and "@" names stay as written. A domain name ending in "$" is
  // group-managed, but "web$" alone is a local user. accountMismatch finds nothing for any of
  // these.
  struct Case {
    const char* configured;
    const char* registered;
    AccountKind kind;
  };
  const Case cases[] = {
      {"", "", AccountKind::LocalSystem},
      {"LocalSystem", "", AccountKind::LocalSystem},
      {".\\LocalSystem", "", AccountKind::LocalSystem},
      {"NT AUTHORITY\\SYSTEM", "", AccountKind::LocalSystem},
      {"Local System", "", AccountKind::LocalSystem},
      {"localservice", "NT AUTHORITY\\LocalService", AccountKind::LocalService},
      {"NT AUTHORITY\\LocalService", "NT AUTHORITY\\LocalService", AccountKind::LocalService},
      {"nt authority\\local service", "NT AUTHORITY\\LocalService", AccountKind::LocalService},
      {"NetworkService", "NT AUTHORITY\\NetworkService", AccountKind::NetworkService},
      {"NT AUTHORITY\\NetworkService", "NT AUTHORITY\\NetworkService", AccountKind::NetworkService},
      {"Network Service", "NT AUTHORITY\\NetworkService", AccountKind::NetworkService},
      {"virtual", "NT SERVICE\\My Svc", AccountKind::Virtual},
      {"NT SERVICE\\My Svc", "NT SERVICE\\My Svc", AccountKind::Virtual},
      {"nt service\\my svc", "NT SERVICE\\My Svc", AccountKind::Virtual},
      {".\\svc", ".\\svc", AccountKind::User},
      {"svc", ".\\svc", AccountKind::User},
      {"CORP\\svc", "CORP\\svc", AccountKind::User},
      {"svc@corp.example", "svc@corp.example", AccountKind::User},
      {"CORP\\web$", "CORP\\web$", AccountKind::GroupManaged},
      {"web$", ".\\web$", AccountKind::User},  // a local name stays a user
  };
  for (const Case& c : cases) {
    std::string error;
    const auto account = parseAccount(c.configured, error);
    ASSERT_TRUE(account) << c.configured << ": " << error;
    EXPECT_EQ(account->kind, c.kind) << c.configured;
    EXPECT_EQ(accountName(*account, "My Svc"), c.registered) << c.configured;
    EXPECT_EQ(accountMismatch(*account, "My Svc"), std::nullopt) << c.configured;
  }
}

// An empty error means parseAccount accepts the text and only accountMismatch refuses it for
// "OrdersNT". Otherwise parseAccount fails with a message starting as listed, and
// readServiceSettings refuses the same text under kKeyAccount.
TEST(ServiceSettings, AccountsRefused) {
  struct Case {
    const char* configured;
    const char* error;  // empty: parsed, then refused for the service "OrdersNT"
    const char* mismatch;
  };
  const Case cases[] = {
      {"NT SERVICE\\", "the account \"NT SERVICE\\\" names no service: a virtual account is NT SERVICE\\<service name>", ""},
      {"NT SERVICE\\a\\b", "the account \"NT SERVICE\\a\\b\" names no service", ""},
      {"NT AUTHORITY\\Guest", "the account \"NT AUTHORITY\\Guest\" is not one a service runs as: NT AUTHORITY\\SYSTEM",
       ""},
      {"NT SERVICE\\Billing", "",
       "the account NT SERVICE\\Billing is the virtual account of the service \"Billing\", not of \"OrdersNT\": write "
       "NT SERVICE\\OrdersNT or \"virtual\""},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto account = parseAccount(c.configured, error);
    // Tests for a non-empty message rather than a null pointer.
    if (*c.error) {
      EXPECT_FALSE(account) << c.configured;
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
      std::string settingsError;
      EXPECT_FALSE(readServiceSettings(tableOf({{kKeyAccount, c.configured}}), settingsError)) << c.configured;
      continue;
    }
    ASSERT_TRUE(account) << error;
    EXPECT_EQ(accountMismatch(*account, "OrdersNT"), c.mismatch);
  }
}

// An installer's account replaces the payload's, and its password then comes
// from the installer's variable, not from the one the payload names.
TEST(ServiceSettings, AHandedAccountReplacesThePayloadsAccount) {
  // An empty handed account keeps the payload's account and its password variable. Any other
  // account switches to kInstallerPasswordVariable, even for kinds that take no password here. A
  // refused account returns false with parseAccount's message.
  struct Case {
    const char* handed;
    AccountKind kind;
    const char* passwordVariable;
  };
  const Case cases[] = {
      {"", AccountKind::NetworkService, "SVC_PASSWORD"},
      {"CORP\\svc", AccountKind::User, kInstallerPasswordVariable},
      {"LocalService", AccountKind::LocalService, kInstallerPasswordVariable},
      {"virtual", AccountKind::Virtual, kInstallerPasswordVariable},
  };
  for (const Case& c : cases) {
    std::string error;
    auto settings = readServiceSettings(tableOf({{kKeyAccount, "NetworkService"}, {kKeyPasswordVariable, "SVC_PASSWORD"}}),
                                        error);
    ASSERT_TRUE(settings) << error;
    ASSERT_TRUE(applyHandedAccount(*settings, c.handed, error)) << c.handed << ": " << error;
    EXPECT_EQ(settings->account.kind, c.kind) << c.handed;
    EXPECT_EQ(settings->passwordVariable, c.passwordVariable) << c.handed;
  }
  std::string error;
  auto settings = readServiceSettings(tableOf({{kKeyAccount, "NetworkService"}}), error);
  ASSERT_TRUE(settings) << error;
  EXPECT_FALSE(applyHandedAccount(*settings, "NT SERVICE\\", error));
  EXPECT_EQ(error.rfind("the account \"NT SERVICE\\\" names no service", 0), 0u) << error;
  EXPECT_EQ(settings->account.kind, AccountKind::NetworkService) << "a refused account changes nothing";
}

}  // namespace
}  // namespace runvo
