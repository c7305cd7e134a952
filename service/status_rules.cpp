/*
 * Builds the /status report of a service from a StatusInput, either as text lines or as one JSON
 * object. The input holds the service's state, the RunFacts read from its log and the current
 * time. A restart counts only while the state is running and the log names one pending; the state
 * then reads "restarting" and the child's process id is left out. Uptime and the host process id
 * appear only while running, and a failure only when not running.
 */
#include "service/status_rules.h"

#include <cstdio>

#include "service/host_rules.h"

namespace runvo {

namespace {
bool running(const StatusInput& input) { return input.state == kStateRunning; }

// Whole seconds until the restart, rounded up, never below 0.
std::int64_t secondsUntil(const PendingRestart& pending, const LogTime& now) {
  // The delay is rounded up to whole seconds before the elapsed seconds are taken off. 1500 ms
  // decided 1 s ago gives 2 - 1 = 1, and once the delay has passed the result is held at 0.
  const std::int64_t left = (pending.delayMs + 999) / 1000 - secondsBetween(pending.decidedAt, now);
  return left < 0 ? 0 : left;
}

// Milliseconds are dropped; only the date and the whole seconds are shown.
std::string timeText(const LogTime& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day, time.hour,
                time.minute, time.second);
  return text;
}

std::string exitCodeWithReason(const RunFacts& facts) {
  // An absent exit code prints as 0, which the restarting line can show when no child has exited
  // yet.
  std::string text = std::to_string(facts.lastExitCode.value_or(0));
  if (!facts.lastExitReason.empty()) text += " (" + facts.lastExitReason + ")";
  return text;
}

// A pending restart in the log is ignored unless the state is running, so a stopped service never
// shows as restarting.
const PendingRestart* pendingRestart(const StatusInput& input) {
  return running(input) && input.facts.pendingRestart ? &*input.facts.pendingRestart : nullptr;
}

std::string firstLine(const StatusInput& input) {
  if (const PendingRestart* pending = pendingRestart(input)) {
    return "Restarting: restart " + std::to_string(pending->number) + " in " +
           std::to_string(secondsUntil(*pending, input.now)) + " s (last exit code " +
           exitCodeWithReason(input.facts) + ")";
  }
  return running(input) ? "Running." : "Not running.";
}

std::string jvmFailureText(const JvmFailure& failure) {
  std::string text = failure.what + " at " + timeText(failure.at);
  if (!failure.file.empty()) text += " (file " + failure.file + ")";
  return text;
}

// JSON writing: fields joined with commas, in order.
class JsonObject {
 public:
  // rawValue must already be JSON text; the first field opens the brace and each later one adds a
  // comma.
  JsonObject& field(std::string_view name, const std::string& rawValue) {
    text_ += (text_.empty() ? "{" : ",") + jsonString(name) + ":" + rawValue;
    return *this;
  }
  JsonObject& text(std::string_view name, const std::string& value) { return field(name, jsonString(value)); }
  // An empty text is written as null, so an empty string and a missing one read the same.
  JsonObject& textOrNull(std::string_view name, const std::string& value) {
    return field(name, value.empty() ? "null" : jsonString(value));
  }
  JsonObject& number(std::string_view name, std::int64_t value) { return field(name, std::to_string(value)); }
  template <typename Number>
  JsonObject& numberOrNull(std::string_view name, const std::optional<Number>& value) {
    return field(name, value ? std::to_string(*value) : "null");
  }
  JsonObject& flag(std::string_view name, bool value) { return field(name, value ? "true" : "false"); }
  // With no fields the object is "{}"; otherwise the open text gets its closing brace.
  std::string done() const { return text_.empty() ? "{}" : text_ + "}"; }

 private:
  std::string text_;
};
}  // namespace

std::string jsonString(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          quoted += escaped;
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

std::string statusState(const StatusInput& input) {
  return pendingRestart(input) ? "restarting" : stateName(input.state);
}

std::vector<std::string> statusLines(const StatusInput& input) {
  const RunFacts& facts = input.facts;
  std::vector<std::string> lines{firstLine(input)};
  // The child's process id is shown only while running with no restart pending, since no child
  // runs during the delay.
  const bool childRuns = running(input) && !pendingRestart(input);
  if (childRuns && facts.childProcessId) lines.push_back("Application process id: " + std::to_string(*facts.childProcessId));
  if (running(input) && facts.startedAt) {
    lines.push_back("Running for: " + durationText(secondsBetween(*facts.startedAt, input.now)));
  }
  if (running(input)) lines.push_back("Restarts: " + std::to_string(facts.restarts));
  if (facts.lastExitCode) lines.push_back("Last exit code: " + exitCodeWithReason(facts));
  // A failure is shown only once the service no longer runs.
  if (!running(input) && !facts.failure.empty()) lines.push_back("Failed: " + facts.failure);
  if (facts.lastJvmFailure) lines.push_back("Last JVM failure: " + jvmFailureText(*facts.lastJvmFailure));
  return lines;
}

std::string statusJson(const StatusInput& input) {
  const RunFacts& facts = input.facts;
  const PendingRestart* pending = pendingRestart(input);
  const bool childRuns = running(input) && !pending;
  std::string pendingJson = "null";
  if (pending) {
    pendingJson = JsonObject()
                      .number("number", pending->number)
                      .number("inSeconds", secondsUntil(*pending, input.now))
                      .done();
  }
  std::string jvmFailureJson = "null";
  if (facts.lastJvmFailure) {
    jvmFailureJson = JsonObject()
                         .text("what", facts.lastJvmFailure->what)
                         .text("time", timeText(facts.lastJvmFailure->at))
                         .textOrNull("file", facts.lastJvmFailure->file)
                         .done();
  }
  // startedAt and runningForSeconds are both null unless the service runs and the log gave a start
  // time.
  const bool started = running(input) && facts.startedAt;
  // Every field appears, in this order, with null for what does not apply: the host process id
  // when not running, the failure while running.
  return JsonObject()
      .text("service", input.serviceName)
      .text("state", statusState(input))
      .flag("running", running(input))
      .numberOrNull("hostProcessId", running(input) ? input.hostProcessId : std::nullopt)
      .field("applicationProcessId",
             childRuns && facts.childProcessId ? std::to_string(*facts.childProcessId) : "null")
      .flag("ready", childRuns && facts.serving)
      .field("startedAt", started ? jsonString(timeText(*facts.startedAt)) : "null")
      .field("runningForSeconds", started ? std::to_string(secondsBetween(*facts.startedAt, input.now)) : "null")
      .number("restarts", facts.restarts)
      .field("pendingRestart", pendingJson)
      .numberOrNull("lastExitCode", facts.lastExitCode)
      .textOrNull("lastExitReason", facts.lastExitReason)
      .textOrNull("failure", running(input) ? std::string() : facts.failure)
      .field("lastJvmFailure", jvmFailureJson)
      .text("logFile", input.logFile)
      .textOrNull("logNote", input.logNote)
      .flag("autoStart", input.autoStart)
      .done();
}

}  // namespace runvo
