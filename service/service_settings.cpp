/*
 * Turns the payload's config table into ServiceSettings and parses the texts behind them: failure
 * actions, restart policy, accounts, health checks, priority, affinity and hooks.
 * readServiceSettings starts from the defaults in ServiceSettings and runs each reader in turn.
 * Each reader changes only the fields whose keys are set, and stops at the first value it cannot
 * use, writing a message into the shared `error` string. The small readers report failure only
 * through that string, so a non-empty `error` is what ends the chain. Account parsing also serves
 * /install through applyHandedAccount and accountName.
 */
#include "service/service_settings.h"

#include <charconv>

#include "payload/config_keys.h"
#include "util/command_line.h"
#include "util/text.h"

namespace runvo {

namespace {
// Seconds in the table become milliseconds in the settings; failureResetSeconds is turned back
// with the same factor.
constexpr std::uint32_t kMillisecondsPerSecond = 1000;

// One piece of a failure action list: a type word in any case, then optionally "/" and a delay in
// milliseconds. "restart/60000" gives Restart with 60000, and "none" without a slash keeps delay
// 0. "restart/", "restart/-1", "restart/5s" and a delay past 32 bits all fail.
std::optional<FailureAction> parseAction(std::string_view text) {
  const std::size_t slash = text.find('/');
  // With no slash, substr takes the whole text as the type.
  const std::string_view type = text.substr(0, slash);
  FailureAction action;
  if (equalsIgnoringAsciiCase(type, "none")) {
    action.type = FailureActionType::None;
  } else if (equalsIgnoringAsciiCase(type, "restart")) {
    action.type = FailureActionType::Restart;
  } else if (equalsIgnoringAsciiCase(type, "reboot")) {
    action.type = FailureActionType::Reboot;
  } else {
    return std::nullopt;
  }
  if (slash == std::string_view::npos) return action;
  const std::string_view delay = text.substr(slash + 1);
  const auto [end, problem] = std::from_chars(delay.data(), delay.data() + delay.size(), action.delayMs);
  // The whole delay must be digits: any leftover character leaves `end` short of the text's end,
  // and a value beyond the 32-bit range sets `problem`.
  if (delay.empty() || problem != std::errc() || end != delay.data() + delay.size()) return std::nullopt;
  return action;
}

// A number of seconds as milliseconds; none for a key that is not set.
std::optional<std::uint32_t> secondsKey(const ConfigTable& table, std::int32_t key, std::string_view name,
                                        std::string& error) {
  // Absent and invalid keys both give none; callers tell them apart by whether `error` was
  // written.
  if (!table.narrow().contains(key)) return std::nullopt;
  const int seconds = table.getInt(key);
  // The limit keeps the product within 32 bits: UINT32_MAX / 1000 is 4294967, so 4294967 s gives
  // 4294967000 ms and 4294968 s is refused.
  if (seconds < 0 || static_cast<std::uint32_t>(seconds) > UINT32_MAX / kMillisecondsPerSecond) {
    error = std::string(name) + " must be a number of seconds from 0 on";
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(seconds) * kMillisecondsPerSecond;
}
// A whole number of at least `minimum`; none for a key that is not set.
std::optional<std::uint32_t> countKey(const ConfigTable& table, std::int32_t key, std::string_view name,
                                      std::uint32_t minimum, std::string& error) {
  if (!table.narrow().contains(key)) return std::nullopt;
  const int count = table.getInt(key);
  // `minimum` is 0 or 1 at each call here, so the cast to int cannot wrap. A negative count fails
  // for both, and 0 fails only where the minimum is 1, as for liveness failures.
  if (count < static_cast<int>(minimum)) {
    error = std::string(name) + " must be a whole number from " + std::to_string(minimum) + " on";
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(count);
}

// `into` from a key that is present; false when its value cannot be used.
bool readSeconds(const ConfigTable& table, std::int32_t key, std::string_view name, std::uint32_t& into,
                 std::string& error) {
  // `into` keeps its default when the key is absent; the result turns false only once an error
  // text is written.
  if (auto ms = secondsKey(table, key, name, error)) into = *ms;
  return error.empty();
}

bool readCount(const ConfigTable& table, std::int32_t key, std::string_view name, std::uint32_t minimum,
               std::uint32_t& into, std::string& error) {
  if (auto count = countKey(table, key, name, minimum, error)) into = *count;
  return error.empty();
}

// Reads the restart policy word, then the three delays and the limit, stopping at the first bad
// value; a key left out keeps what RestartSettings holds.
bool readRestart(const ConfigTable& table, RestartSettings& restart, std::string& error) {
  if (table.narrow().contains(kKeyRestart)) {
    const auto policy = parseRestartPolicy(table.getString(kKeyRestart));
    if (!policy) {
      error = "restart \"" + table.getString(kKeyRestart) + "\" is not \"never\", \"on-failure\" or \"always\"";
      return false;
    }
    restart.policy = *policy;
  }
  return readSeconds(table, kKeyRestartDelaySeconds, "the restart delay", restart.firstDelayMs, error) &&
         readSeconds(table, kKeyRestartDelayMaxSeconds, "the longest restart delay", restart.maxDelayMs, error) &&
         readSeconds(table, kKeyRestartResetSeconds, "the restart reset period", restart.resetMs, error) &&
         readCount(table, kKeyRestartLimit, "the restart limit", 0, restart.limit, error);
}

// A key that is absent or set to an empty text means no check. `allowLog` is passed on as given:
// true for ready, false for alive. The parser's problem is prefixed with the key's name, as
// "ready: ...".
std::optional<HealthCheck> checkKey(const ConfigTable& table, std::int32_t key, std::string_view name, bool allowLog,
                                    std::string& error) {
  if (!table.narrow().contains(key) || table.getString(key).empty()) return std::nullopt;
  std::string problem;
  auto check = parseHealthCheck(table.getString(key), allowLog, problem);
  if (!check) error = std::string(name) + ": " + problem;
  return check;
}

bool readHealth(const ConfigTable& table, ServiceSettings& settings, std::string& error) {
  // ready is read and tested before alive, so that alive's parse cannot overwrite a message that
  // ready already wrote.
  settings.ready = checkKey(table, kKeyReady, "ready", true, error);
  if (!error.empty()) return false;
  settings.alive = checkKey(table, kKeyAlive, "alive", false, error);
  return error.empty() &&
         readSeconds(table, kKeyReadyTimeoutSeconds, "the readiness timeout", settings.readyTimeoutMs, error) &&
         readSeconds(table, kKeyAliveIntervalSeconds, "the liveness interval", settings.aliveIntervalMs, error) &&
         readCount(table, kKeyAliveFailures, "the number of liveness failures", 1, settings.aliveFailures, error) &&
         readCount(table, kKeyHeapDumpsKept, "the number of heap dumps kept", 0, settings.heapDumpsKept, error);
}
// priorityClass starts empty and is set only by a matching name, so an unknown word leaves it
// empty after the loop, which is how it is caught.
bool readProcessSettings(const ConfigTable& table, ServiceSettings& settings, std::string& error) {
  if (table.narrow().contains(kKeyPriority)) {
    const std::string text = table.getString(kKeyPriority);
    constexpr std::pair<std::string_view, std::uint32_t> kClasses[] = {
        {"idle", 0x40}, {"below_normal", 0x4000}, {"normal", 0x20}, {"above_normal", 0x8000}, {"high", 0x80}};
    for (const auto& [name, value] : kClasses) {
      if (equalsIgnoringAsciiCase(text, name)) settings.priorityClass = value;
    }
    if (!settings.priorityClass) {
      error = "priority \"" + text + "\" is not \"idle\", \"below_normal\", \"normal\", \"above_normal\" or \"high\"";
      return false;
    }
  }
  // cpu_affinity is a comma list of processor numbers, each setting one bit: "0,2" gives mask 5.
  // An unset or empty key yields no pieces and keeps 0, which stands for all processors. 63 is the
  // top bit of the 64-bit mask, so a larger number is refused rather than shifted past it.
  for (const std::string& piece : splitNonEmpty(table.getString(kKeyCpuAffinity), ',')) {
    unsigned processor = 0;
    const auto [end, problem] = std::from_chars(piece.data(), piece.data() + piece.size(), processor);
    if (problem != std::errc() || end != piece.data() + piece.size() || processor > 63) {
      error = "the processor \"" + piece + "\" of cpu_affinity is not a number from 0 to 63";
      return false;
    }
    settings.affinityMask |= std::uint64_t{1} << processor;
  }
  return true;
}

// Splits the hook's text into words with quoting; an empty text gives an empty vector, meaning no
// hook. An empty first word is refused, since there would be no program to run.
bool readHook(const ConfigTable& table, std::int32_t key, const char* field, std::vector<std::string>& hook,
              std::string& error) {
  const std::string text = table.getString(key);
  if (!trySplitWords(text, hook)) {
    error = std::string(field) + " \"" + text + "\" has a quote without its closing partner";
    return false;
  }
  if (!hook.empty() && hook.front().empty()) {
    error = std::string(field) + " names no program";
    return false;
  }
  return true;
}

// Both hooks are parsed before their timeout. readSeconds accepts 0, so a zero timeout is refused
// later, in readServiceSettings.
bool readHooks(const ConfigTable& table, ServiceSettings& settings, std::string& error) {
  return readHook(table, kKeyPreStartHook, "pre_start", settings.preStartHook, error) &&
         readHook(table, kKeyPostStopHook, "post_stop", settings.postStopHook, error) &&
         readSeconds(table, kKeyHookTimeoutSeconds, "the hook timeout", settings.hookTimeoutMs, error);
}

}  // namespace

std::optional<RestartPolicy> parseRestartPolicy(std::string_view text) {
  if (equalsIgnoringAsciiCase(text, "never")) return RestartPolicy::Never;
  if (equalsIgnoringAsciiCase(text, "on-failure")) return RestartPolicy::OnFailure;
  if (equalsIgnoringAsciiCase(text, "always")) return RestartPolicy::Always;
  return std::nullopt;
}

std::optional<std::vector<FailureAction>> parseFailureActions(std::string_view text, std::string& error) {
  std::vector<FailureAction> actions;
  // Empty pieces are skipped, so "" and ";;" give no actions, and the first bad piece fails the
  // whole list. "restart/60000;none/0" gives two actions, in that order.
  for (const std::string& piece : splitNonEmpty(text, ';')) {
    auto action = parseAction(piece);
    if (!action) {
      error = "the failure action \"" + piece +
              "\" is not one of restart/MILLISECONDS, reboot/MILLISECONDS or none/0";
      return std::nullopt;
    }
    actions.push_back(*action);
  }
  return actions;
}

namespace {

// The names an account is shown by: the word a config writes, what the
// service manager stores ("NT AUTHORITY\\LocalService") and what the
// Services console shows ("Local Service"), all in any case.
struct BuiltInAccount {
  AccountKind kind;
  std::string_view names[4];
};

// parseAccount tries these names before the NT AUTHORITY rule, so the authority forms listed here
// are accepted, and only other NT AUTHORITY names are refused.
constexpr BuiltInAccount kBuiltInAccounts[] = {
    {AccountKind::LocalSystem, {"LocalSystem", ".\\LocalSystem", "NT AUTHORITY\\SYSTEM", "Local System"}},
    {AccountKind::LocalService, {"LocalService", "NT AUTHORITY\\LocalService", "Local Service", "NT AUTHORITY\\Local Service"}},
    {AccountKind::NetworkService,
     {"NetworkService", "NT AUTHORITY\\NetworkService", "Network Service", "NT AUTHORITY\\Network Service"}},
};

constexpr std::string_view kVirtualPrefix = "NT SERVICE\\";
constexpr std::string_view kAuthorityPrefix = "NT AUTHORITY\\";

}  // namespace

// Tried in order: empty text, the built-in names, "virtual", the NT SERVICE prefix, the NT
// AUTHORITY prefix, then a user. "NT SERVICE\web" gives Virtual with user "web", and "alice"
// becomes ".\alice". "CORP\svc$" is GroupManaged, and "alice@corp" stays as written, as a User.
std::optional<ServiceAccount> parseAccount(std::string_view text, std::string& error) {
  if (text.empty()) return ServiceAccount{AccountKind::LocalSystem, {}};
  for (const BuiltInAccount& account : kBuiltInAccounts) {
    for (std::string_view name : account.names) {
      if (equalsIgnoringAsciiCase(text, name)) return ServiceAccount{account.kind, {}};
    }
  }
  if (equalsIgnoringAsciiCase(text, "virtual")) return ServiceAccount{AccountKind::Virtual, {}};
  if (startsWithIgnoringAsciiCase(text, kVirtualPrefix)) {
    const std::string_view service = text.substr(kVirtualPrefix.size());
    // A service part that is empty or holds a slash or backslash names no single service.
    if (service.empty() || service.find_first_of("\\/") != std::string_view::npos) {
      error = "the account \"" + std::string(text) +
              "\" names no service: a virtual account is NT SERVICE\\<service name>, or write \"virtual\"";
      return std::nullopt;
    }
    return ServiceAccount{AccountKind::Virtual, std::string(service)};
  }
  // NT AUTHORITY holds no other account a service can run as.
  if (startsWithIgnoringAsciiCase(text, kAuthorityPrefix)) {
    error = "the account \"" + std::string(text) +
            "\" is not one a service runs as: NT AUTHORITY\\SYSTEM, NT AUTHORITY\\LocalService or "
            "NT AUTHORITY\\NetworkService";
    return std::nullopt;
  }
  // The text is not empty here, since the empty case returned first, so back() has a character to
  // read.
  std::string user(text);
  // Only a domain-qualified name ending in "$" is taken as group managed; "svc$" alone falls
  // through and becomes the local user ".\svc$".
  if (user.back() == '$' && user.find('\\') != std::string::npos) return ServiceAccount{AccountKind::GroupManaged, user};
  // A name without a domain is a local account.
  if (user.find('\\') == std::string::npos && user.find('@') == std::string::npos) user = ".\\" + user;
  return ServiceAccount{AccountKind::User, user};
}

// An empty text leaves the settings untouched, and so does a parse failure, which also sets
// `error`. On success the password source becomes the installer's password variable, replacing any
// passwordVariable from the payload.
bool applyHandedAccount(ServiceSettings& settings, std::string_view account, std::string& error) {
  if (account.empty()) return true;
  auto parsed = parseAccount(account, error);
  if (!parsed) return false;
  settings.account = std::move(*parsed);
  settings.passwordVariable = kInstallerPasswordVariable;
  return true;
}

// Only a Virtual account naming a service can give a message. Plain "virtual", a name equal to
// serviceName in any case, and every other kind pass.
std::optional<std::string> accountMismatch(const ServiceAccount& account, std::string_view serviceName) {
  if (account.kind != AccountKind::Virtual || account.user.empty() ||
      equalsIgnoringAsciiCase(account.user, serviceName)) {
    return std::nullopt;
  }
  return "the account NT SERVICE\\" + account.user + " is the virtual account of the service \"" + account.user +
         "\", not of \"" + std::string(serviceName) + "\": write NT SERVICE\\" + std::string(serviceName) +
         " or \"virtual\"";
}

// For Virtual the service's own name is used, not account.user, so "virtual" and a matching NT
// SERVICE name give the same text.
std::string accountName(const ServiceAccount& account, std::string_view serviceName) {
  switch (account.kind) {
    case AccountKind::LocalSystem: return {};
    case AccountKind::LocalService: return "NT AUTHORITY\\LocalService";
    case AccountKind::NetworkService: return "NT AUTHORITY\\NetworkService";
    case AccountKind::Virtual: return "NT SERVICE\\" + std::string(serviceName);
    case AccountKind::User:
    case AccountKind::GroupManaged: return account.user;
  }
  // Reached only for a value outside the enum's named kinds.
  return {};
}

// Reads in a fixed order and returns none at the first bad value, with `error` naming it; a caller
// gets either complete settings or one message.
std::optional<ServiceSettings> readServiceSettings(const ConfigTable& table, std::string& error) {
  ServiceSettings settings;
  if (!readSeconds(table, kKeyStopTimeoutSeconds, "the stop timeout", settings.stopTimeoutMs, error)) {
    return std::nullopt;
  }
  // Stays none when the key is absent, leaving the system's default in place.
  settings.preshutdownMs = secondsKey(table, kKeyPreshutdownSeconds, "the pre-shutdown timeout", error);
  if (!error.empty()) return std::nullopt;
  auto actions = parseFailureActions(table.getString(kKeyFailureActions), error);
  if (!actions) return std::nullopt;
  settings.failureActions = std::move(*actions);
  // secondsKey returns milliseconds, so the value is divided back: 3600 s becomes 3600000 ms, then
  // 3600.
  if (auto ms = secondsKey(table, kKeyFailureResetSeconds, "the failure reset period", error)) {
    settings.failureResetSeconds = *ms / kMillisecondsPerSecond;
  }
  if (!error.empty()) return std::nullopt;
  settings.failureOnErrorExit = table.getInt(kKeyFailureOnErrorExit) != 0;
  settings.delayedStart = table.getInt(kKeyDelayedStart) != 0;
  settings.displayName = table.getString(kKeyDisplayName);
  auto account = parseAccount(table.getString(kKeyAccount), error);
  if (!account) return std::nullopt;
  settings.account = std::move(*account);
  settings.passwordVariable = table.getString(kKeyPasswordVariable);
  // Each non-empty line must hold "=" and must not start with it: "PATH=C:\bin" passes, while "=x"
  // and "FLAG" fail.
  for (std::string& line : splitNonEmpty(table.getString(kKeyServiceEnvironment), '\n')) {
    if (line.find('=') == std::string::npos || line.front() == '=') {
      error = "the environment entry \"" + line + "\" is not NAME=value";
      return std::nullopt;
    }
    settings.environment.push_back(std::move(line));
  }
  // Set only when the key is present, so that none leaves the command line in charge.
  if (table.narrow().contains(kKeyInteractive)) settings.interactive = table.getInt(kKeyInteractive) != 0;
  if (!readRestart(table, settings.restart, error) || !readHealth(table, settings, error) ||
      !readProcessSettings(table, settings, error) || !readHooks(table, settings, error)) {
    return std::nullopt;
  }
  // readSeconds accepts 0, so a zero interval and a zero hook timeout are refused here, after
  // everything else was read. The interval is checked even when no alive check is set.
  if (settings.aliveIntervalMs == 0) {
    error = "the liveness interval must be at least 1 second";
    return std::nullopt;
  }
  if (settings.hookTimeoutMs == 0) {
    error = "the hook timeout must be at least 1 second";
    return std::nullopt;
  }
  return settings;
}

}  // namespace runvo
