// What /status says, in its plain form and as one JSON object, from the
// service manager's state and the facts of the service log; no Windows calls,
// so every state is tested natively.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/service_log_rules.h"

namespace runvo {

struct StatusInput {
  std::string serviceName;
  std::uint32_t state = 0;  // the service manager's: kStateRunning, ...
  std::optional<std::uint32_t> hostProcessId;
  RunFacts facts;
  LogTime now{};
  std::string logFile;
  std::string logNote;  // where the log went instead, if it did
  bool autoStart = false;
};

// "running", "restarting" (running, with a restart pending), "start pending",
// "stop pending", "stopped" or "other".
std::string statusState(const StatusInput& input);

// The plain form's lines up to the configuration's (which the caller adds):
// the first says the state.
std::vector<std::string> statusLines(const StatusInput& input);

// One JSON object, on one line; each field is described in README.md.
std::string statusJson(const StatusInput& input);

// A text as a JSON string, quotes included.
std::string jsonString(std::string_view text);

}  // namespace runvo
