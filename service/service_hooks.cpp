#include "service/service_hooks.h"

#include <algorithm>

#include "diag/log.h"
#include "service/child_process.h"
#include "service/output_pump.h"
#include "service/service_log.h"
#include "util/command_line.h"
#include "util/win_text.h"

namespace runvo {

namespace {
constexpr DWORD kWaitStepMs = 1000;
constexpr DWORD kOutputDrainMs = 2000;

// The hook's output, line by line into the service log under its name.
class HookOutput {
 public:
  HookOutput(UniqueHandle readEnd, ServiceLog& log, std::string prefix)
      : pump_(std::move(readEnd)), log_(log), prefix_(std::move(prefix)) {}

  // The event to wait on while the pipe is open; none once it has ended.
  HANDLE event() const { return pump_.finished() ? nullptr : pump_.event(); }
  void serve() {
    pump_.serve([this](std::string_view chunk) { take(chunk); });
  }
  // What came until the pipe ended, or until `timeoutMs` when something
  // beyond the hook's job still holds it; then the last partial line.
  void drain(DWORD timeoutMs) {
    pump_.drain(timeoutMs, [this](std::string_view chunk) { take(chunk); });
    if (!pump_.finished()) writeLog("the hook's output is still open");
    for (const std::string& line : lines_.finish()) log_.line(prefix_ + line);
  }

 private:
  void take(std::string_view chunk) {
    for (const std::string& line : lines_.append(chunk)) log_.line(prefix_ + line);
  }

  OutputPump pump_;
  OutputLines lines_;
  ServiceLog& log_;
  std::string prefix_;
};

WideString commandLineOf(const std::vector<std::string>& words) {
  ArgumentVector arguments;
  for (const std::string& word : words) arguments.push_back(WideString(asPortable(fromUtf8(word))));
  return programCommandLine(arguments);
}

// Waits for the hook's end, copying its output as it comes, and calls
// `waiting` every second meanwhile; false when the time-out came first.
bool waitForEnd(const HelperProcess& helper, HookOutput& output, std::uint32_t timeoutMs,
                const std::function<void()>& waiting) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  ULONGLONG nextWaiting = GetTickCount64() + kWaitStepMs;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    if (now >= nextWaiting) {
      waiting();
      nextWaiting = now + kWaitStepMs;
    }
    const HANDLE handles[] = {helper.process.get(), output.event()};
    const DWORD count = handles[1] != nullptr ? 2 : 1;
    const DWORD step = static_cast<DWORD>(std::min(deadline, nextWaiting) - now);
    const DWORD which = WaitForMultipleObjects(count, handles, FALSE, step);
    if (which == WAIT_OBJECT_0 + 1) {
      output.serve();
    } else if (which != WAIT_TIMEOUT) {
      return true;
    }
  }
}
}  // namespace

bool runHook(const Hook& hook, const std::string& directory, ServiceLog& log, const std::function<void()>& waiting) {
  const std::string name(hook.name);
  const std::wstring commandLine(asWin(commandLineOf(hook.words)));
  log.line("running the " + name + " hook: " + toNarrow(commandLine));
  auto started = startHelperProgram(commandLine, toWide(directory));
  if (!started) {
    log.line("the " + name + " hook could not be started: " + systemErrorText(started.error().systemError));
    return false;
  }
  HelperProcess helper = std::move(*started);
  HookOutput output(std::move(helper.outputReadEnd), log, name + ": ");
  const bool ended = waitForEnd(helper, output, hook.timeoutMs, waiting);
  // Ends what it left running too, so that the pipe closes and nothing
  // outlives the hook unseen.
  endProcessTree(helper);
  output.drain(kOutputDrainMs);
  if (!ended) {
    log.line("the " + name + " hook did not end within " + std::to_string(hook.timeoutMs / 1000) + " s: ended it");
    return false;
  }
  DWORD exitCode = 0;
  if (!GetExitCodeProcess(helper.process.get(), &exitCode)) exitCode = GetLastError();
  log.line("the " + name + " hook ended with exit code " + std::to_string(exitCode));
  return exitCode == 0;
}

}  // namespace runvo
