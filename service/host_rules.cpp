/*
 * Builds the command line for the child process and decides the status record the service host
 * reports as the child starts, runs, stops and ends. childCommandLine joins the program, the
 * service name, the host's other arguments, the start parameters and the child marker, quoting
 * each item with a quote character it does not contain. The status functions all edit one
 * HostStatus in place: startingStatus begins start pending, applyControl and the stop checkpoints
 * move it through stop pending, and markChildEnded, markStartFailed or markGaveUp finish it as
 * stopped. The caller reports the record after each change that returns true.
 */
#include "service/host_rules.h"

#include <cstring>

#include "service/service_name.h"

namespace runvo {

namespace {
bool holds(WideView text, char16_t c) { return text.find(c) != WideView::npos; }

// Bare when nothing in it splits or quotes; else in the quote it does not hold.
bool appendItem(WideString& line, WideView item) {
  // An item holding both quote kinds is refused before its separator is added, so nothing of it
  // reaches the line.
  if (!carriedWhole(item)) return false;
  if (!line.empty()) line += u' ';
  // A tab is quoted too: the program's end skips blanks of both kinds.
  const bool bare = !item.empty() && !holds(item, u' ') && !holds(item, u'\t') && !holds(item, u'"') &&
                    !holds(item, u'\'');
  // The quote is one the item lacks, which carriedWhole guarantees: say hi becomes "say hi", and
  // a"b becomes 'a"b'.
  const char16_t quote = holds(item, u'"') ? u'\'' : u'"';
  if (!bare) line += quote;
  line += item;
  if (!bare) line += quote;
  return true;
}

// The program goes by Windows' own rule: quoted when it holds a blank or is empty.
void appendProgram(WideString& line, WideView program) {
  // Only blanks and emptiness decide here; quote characters inside the program path are not
  // considered.
  const bool quoted = program.empty() || holds(program, u' ') || holds(program, u'\t');
  if (quoted) line += u'"';
  line += program;
  if (quoted) line += u'"';
}
}  // namespace

bool carriedWhole(WideView text) { return !(holds(text, u'"') && holds(text, u'\'')); }

std::optional<WideString> childCommandLine(const ArgumentVector& hostArguments, WideView serviceName,
                                           const ArgumentVector& startParameters) {
  WideString line;
  if (!hostArguments.empty()) appendProgram(line, hostArguments.front());
  bool whole = appendItem(line, serviceName);
  // The call comes before `&& whole` so that every item is still appended after an earlier
  // refusal; written the other way round, short-circuiting would skip the remaining items.
  for (std::size_t i = 1; i < hostArguments.size(); ++i) whole = appendItem(line, hostArguments[i]) && whole;
  for (const WideString& parameter : startParameters) whole = appendItem(line, parameter) && whole;
  appendItem(line, kChildMarker);
  // A single refused item anywhere discards the whole line.
  if (!whole) return std::nullopt;
  return line;
}

WideView serviceNameArgument(unsigned long argc, const char16_t* const* argv) {
  if (argc >= 1 && argv != nullptr && argv[0] != nullptr) {
    const WideView name(argv[0]);
    // The name must be non-empty and strictly shorter than kServiceNameCapacity.
    if (!name.empty() && name.size() < kServiceNameCapacity) return name;
  }
  return u"unknown";
}

namespace {
// Only the first entry resets the checkpoint and sets the wait hint, so a later stop or shutdown
// just advances the count. With a timeout of 30000 the first call gives checkpoint 1 and hint
// 35000, and a second call gives checkpoint 2 with the same hint.
void enterStopPending(HostStatus& status, std::uint32_t stopTimeoutMs) {
  if (status.state != kStateStopPending) {
    status.state = kStateStopPending;
    status.checkPoint = 0;
    status.waitHint = stopTimeoutMs + kTreeEndAllowanceMs;
  }
  ++status.checkPoint;
}
}  // namespace

ControlOutcome applyControl(HostStatus& status, std::uint32_t control, std::uint32_t stopTimeoutMs) {
  switch (control) {
    case kControlStop:
    case kControlPreshutdown:
      enterStopPending(status, stopTimeoutMs);
      return {true, "SetServiceStatus 2 failed %d"};
    case kControlShutdown:
      enterStopPending(status, stopTimeoutMs);
      return {true, "SetServiceStatus 1 failed %d"};
    default:
      // Any other control leaves the status untouched and sends no stop line; the three log texts
      // tell apart which report failed.
      return {false, "SetServiceStatus 3 failed %d"};
  }
}

bool isPriorityClass(std::uint32_t value) {
  // IDLE, BELOW_NORMAL, NORMAL, ABOVE_NORMAL, HIGH, REALTIME.
  for (const std::uint32_t priorityClass : {0x40u, 0x4000u, 0x20u, 0x8000u, 0x80u, 0x100u}) {
    if (value == priorityClass) return true;
  }
  return false;
}

HostStatus startingStatus() {
  HostStatus status;
  status.state = kStateStartPending;
  status.checkPoint = 1;
  status.waitHint = kStartWaitHint;
  return status;
}

bool advanceStartCheckpoint(HostStatus& status) {
  if (status.state != kStateStartPending) return false;
  ++status.checkPoint;
  return true;
}

bool markChildReady(HostStatus& status) {
  // A stop that came first has already left start pending, so the child's ready signal changes
  // nothing.
  if (status.state != kStateStartPending) return false;
  status.state = kStateRunning;
  status.checkPoint = 0;
  status.waitHint = 0;
  return true;
}

bool advanceStopCheckpoint(HostStatus& status, std::uint32_t elapsedMs, std::uint32_t timeoutMs) {
  // With timeout 30000 and 12000 elapsed, the hint becomes 18000 plus 5000, which is 23000. At or
  // past the timeout the record is left unchanged.
  if (elapsedMs >= timeoutMs) return false;
  ++status.checkPoint;
  // What remains, and a little for the end of the tree afterwards.
  status.waitHint = timeoutMs - elapsedMs + kTreeEndAllowanceMs;
  return true;
}

void advanceTreeEndCheckpoint(HostStatus& status) {
  ++status.checkPoint;
  status.waitHint = kTreeEndAllowanceMs;
}

void markStartFailed(HostStatus& status) {
  status.state = kStateStopped;
  status.win32ExitCode = kErrorServiceSpecific;
  status.serviceSpecificExitCode = kExitCodeStartFailed;
}

void markChildEnded(HostStatus& status, std::uint32_t exitCode) {
  // A non-zero exit during a requested stop is not recorded as a failure, and exit 0 leaves the
  // exit code fields as they were.
  if (exitCode != 0 && status.state != kStateStopPending) {
    status.win32ExitCode = kErrorServiceSpecific;
    status.serviceSpecificExitCode = exitCode;
  }
  status.state = kStateStopped;
  status.checkPoint = 0;
  status.waitHint = 0;
}

void markGaveUp(HostStatus& status, std::uint32_t exitCode) {
  markChildEnded(status, exitCode);
  // Set after markChildEnded so the failure holds even for exit code 0 or during a stop.
  status.win32ExitCode = kErrorServiceSpecific;
  status.serviceSpecificExitCode = exitCode;
}

const char* stateName(std::uint32_t state) {
  switch (state) {
    case kStateStopped: return "stopped";
    case kStateStartPending: return "start pending";
    case kStateStopPending: return "stop pending";
    case kStateRunning: return "running";
    default: return "other";
  }
}

}  // namespace runvo
