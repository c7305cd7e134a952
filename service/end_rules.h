// How a run of the application ended, told from what its child said: the
// word it sends before it ends (its exit code, on its output), the JVM's own
// lines (an OutOfMemoryError, a crash and its error file, a heap dump), the
// code the system reports and what the host itself did. One exit code per
// end, with its reason beside it, for the log, the event log and /status.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/host_rules.h"
#include "service/service_log_rules.h"

namespace runvo {

// The line a child writes on its output just before it ends, followed by its
// exit code and, for a failure of the launcher's own, ": " and its message.
inline constexpr std::string_view kEndAnnouncement = "runvo: the launcher ends with exit code ";

// The announcement line (without its line end) for `code` and `reason`.
std::string endAnnouncement(std::uint32_t code, std::string_view reason);

// What the child's output said about its end.
struct ChildOutputFacts {
  std::optional<std::uint32_t> announcedCode;
  std::string announcedReason;
  bool outOfMemory = false;
  bool crashed = false;
  std::string errorFile;  // as the JVM named it
  std::string heapDump;   // as the JVM named it
  bool threadDumpBegan = false;  // the Java side answered a thread dump request
};

// The first line of the Java side's answer to a thread dump request.
inline constexpr std::string_view kThreadDumpHeader = "runvo: thread dump requested by the service host";

// Reads the child's output line by line (each without its line end) for the
// facts above; what it keeps is bounded, however much the child writes.
class ChildOutputWatch {
 public:
  void line(std::string_view text);
  const ChildOutputFacts& facts() const { return facts_; }

 private:
  ChildOutputFacts facts_;
  bool errorFileNext_ = false;
};

// Why the host itself ended the child (it did not serve): its reason and the
// service-specific code the service manager gets for it.
struct HostEnding {
  std::uint32_t serviceCode;
  std::string reason;
};

struct RunVerdict {
  std::uint32_t childCode = 0;    // the child's own: the log and /status say this one
  std::uint32_t serviceCode = 0;  // what the service manager gets; 0 only for a clean end
  std::string reason;             // empty for a clean end
  bool failed() const { return serviceCode != 0; }
};

inline constexpr std::string_view kReasonOutOfMemory = "ran out of memory";
inline constexpr std::string_view kReasonCrashed = "the JVM crashed";
inline constexpr std::string_view kReasonUnannounced = "ended without a word (killed or crashed)";

// `systemCode`: what the system reports; `treeEndedByHost`: the host ended
// the child's tree (after the stop timeout, or with `hostEnding`), so that
// its missing word says nothing of the child.
RunVerdict judgeRunEnd(const ChildOutputFacts& output, std::uint32_t systemCode,
                       const std::optional<HostEnding>& hostEnding, bool treeEndedByHost);

// "exit code 3 (ran out of memory)", or "exit code 0" for a clean end.
std::string exitCodeText(const RunVerdict& verdict);

// The JVM's failure files in the log folder that go: beyond the newest
// `kept` heap dumps ("java_pid*.hprof") and, counted apart, error files
// ("hs_err_pid*.log"). Other files are never named.
std::vector<std::string> failureFilesToRemove(std::vector<RolledFile> files, int kept);

// The file's name without its folder, in either separator's form.
std::string_view fileNameOf(std::string_view path);

}  // namespace runvo
