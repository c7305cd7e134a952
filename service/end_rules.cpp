/*
 * Turns the child's output into facts about how a run ended, and those facts into a verdict.
 * ChildOutputWatch::line is fed each output line in order and records an announced end code and
 * reason, an OutOfMemoryError, a JVM fatal error, the JVM's error file and heap dump paths, and
 * the start of a thread dump. judgeRunEnd weighs those facts against the system exit code and any
 * ending the host caused. endAnnouncement builds the line a child prints so that line can read it
 * back, and failureFilesToRemove picks the heap dumps and error files beyond the kept count.
 */
#include "service/end_rules.h"

#include <algorithm>
#include <charconv>

#include "util/text.h"

namespace runvo {

namespace {
constexpr std::string_view kOutOfMemoryError = "java.lang.OutOfMemoryError";
constexpr std::string_view kFatalErrorLine = "# A fatal error has been detected by the Java Runtime Environment";
constexpr std::string_view kErrorFileFollows = "# An error report file with more information is saved as:";
constexpr std::string_view kHeapDumpLine = "Dumping heap to ";
// A path or reason longer than this is a line of something else.
constexpr std::size_t kLongestKept = 1024;

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::string kept(std::string_view text) { return std::string(text.substr(0, kLongestKept)); }

void readAnnouncement(std::string_view rest, ChildOutputFacts& facts) {
  std::uint32_t code = 0;
  // "3: port in use" gives code 3 and reason "port in use", and a bare "3" clears the reason. Text
  // not starting with a digit, or a number beyond 32 bits, leaves the facts untouched.
  const auto [stop, problem] = std::from_chars(rest.data(), rest.data() + rest.size(), code);
  if (problem != std::errc() || stop == rest.data()) return;
  std::string_view after(stop, static_cast<std::size_t>(rest.data() + rest.size() - stop));
  facts.announcedCode = code;
  facts.announcedReason = after.starts_with(": ") ? kept(trimmed(after.substr(2))) : std::string();
}

bool matches(std::string_view name, std::string_view prefix, std::string_view suffix) {
  // The name must be longer than prefix and suffix together, so "java_pid.hprof" fails while
  // "java_pid42.hprof" matches; both ends compare without ASCII case.
  return name.size() > prefix.size() + suffix.size() && startsWithIgnoringAsciiCase(name, prefix) &&
         startsWithIgnoringAsciiCase(name.substr(name.size() - suffix.size()), suffix);
}
}  // namespace

std::string endAnnouncement(std::uint32_t code, std::string_view reason) {
  std::string line = std::string(kEndAnnouncement) + std::to_string(code);
  // One line: a message of several lines is joined.
  if (!reason.empty()) {
    line += ": ";
    for (const char c : trimmed(reason)) line += (c == '\n' || c == '\r') ? ' ' : c;
  }
  return line;
}

void ChildOutputWatch::line(std::string_view text) {
  // Checked first so that the flag lasts exactly one line: the line after the error file notice
  // holds the path only if it begins with '#'.
  if (errorFileNext_) {
    errorFileNext_ = false;
    if (text.starts_with('#')) facts_.errorFile = kept(trimmed(text.substr(1)));
  }
  if (const std::size_t at = text.find(kEndAnnouncement); at != std::string_view::npos) {
    // An announcement line counts only as that; the other checks are skipped for it.
    readAnnouncement(text.substr(at + kEndAnnouncement.size()), facts_);
    return;
  }
  if (text.find(kOutOfMemoryError) != std::string_view::npos) facts_.outOfMemory = true;
  if (text.starts_with(kFatalErrorLine)) facts_.crashed = true;
  if (text.find(kThreadDumpHeader) != std::string_view::npos) facts_.threadDumpBegan = true;
  if (text.starts_with(kErrorFileFollows)) errorFileNext_ = true;
  if (text.starts_with(kHeapDumpLine)) {
    std::string_view path = text.substr(kHeapDumpLine.size());
    // "Dumping heap to C:\logs\java_pid42.hprof ..." gives "C:\logs\java_pid42.hprof". Without "
    // ..." the whole rest is kept.
    path = path.substr(0, path.rfind(" ..."));
    facts_.heapDump = kept(trimmed(path));
  }
}

RunVerdict judgeRunEnd(const ChildOutputFacts& output, std::uint32_t systemCode,
                       const std::optional<HostEnding>& hostEnding, bool treeEndedByHost) {
  RunVerdict verdict;
  verdict.childCode = output.announcedCode.value_or(systemCode);
  // Here the child said nothing, and neither a host ending nor a kill by the host explains its
  // end.
  const bool unannounced = !output.announcedCode && !treeEndedByHost && !hostEnding;
  if (hostEnding) {
    verdict.reason = hostEnding->reason;
  } else if (output.outOfMemory && (unannounced || verdict.childCode != 0)) {
    verdict.reason = kReasonOutOfMemory;
  } else if (output.crashed) {
    verdict.reason = kReasonCrashed;
  } else if (unannounced) {
    verdict.reason = kReasonUnannounced;
  } else if (verdict.childCode != 0) {
    verdict.reason = output.announcedReason;
  }
  if (hostEnding) {
    verdict.serviceCode = hostEnding->serviceCode;
  } else if (verdict.childCode != 0) {
    verdict.serviceCode = verdict.childCode;
  } else if (unannounced || output.crashed) {
    verdict.serviceCode = kExitCodeUnannounced;
  }
  return verdict;
}

std::string exitCodeText(const RunVerdict& verdict) {
  std::string text = "exit code " + std::to_string(verdict.childCode);
  if (!verdict.reason.empty()) text += " (" + verdict.reason + ")";
  return text;
}

std::string_view fileNameOf(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> failureFilesToRemove(std::vector<RolledFile> files, int kept) {
  constexpr std::pair<std::string_view, std::string_view> kKinds[] = {{"java_pid", ".hprof"}, {"hs_err_pid", ".log"}};
  std::vector<std::string> remove;
  for (const auto& [prefix, suffix] : kKinds) {
    std::vector<RolledFile> ofKind;
    for (const RolledFile& file : files) {
      if (matches(file.name, prefix, suffix)) ofKind.push_back(file);
    }
    const std::vector<RolledFile> sorted = newestFirst(std::move(ofKind));
    // A negative count keeps none. Kept 2 with three heap dumps removes the third in newestFirst's
    // order. Names matching neither kind are never removed.
    for (std::size_t i = static_cast<std::size_t>(std::max(kept, 0)); i < sorted.size(); ++i) {
      remove.push_back(sorted[i].name);
    }
  }
  return remove;
}

}  // namespace runvo
