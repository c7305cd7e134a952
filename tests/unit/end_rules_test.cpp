// How a run ended: the child's word, the JVM's own lines, and one exit code with its reason.
#include <gtest/gtest.h>

#include "service/end_rules.h"

namespace runvo {
namespace {

// Feeds every line, in order, through one ChildOutputWatch and returns the facts gathered over all
// of them. A test can therefore check what a whole output stream yields rather than a single line.
ChildOutputFacts watched(std::initializer_list<std::string_view> lines) {
  ChildOutputWatch watch;
  for (std::string_view line : lines) watch.line(line);
  return watch.facts();
}

TEST(ChildOutputWatch, ReadsTheWordAndTheJvmsLines) {
  // Plain text that merely reads like an exit code sets no announced code; only a line built by
  // endAnnouncement does.
  EXPECT_FALSE(watched({"hello", "exit code 0"}).announcedCode);

  const ChildOutputFacts clean = watched({"serving", endAnnouncement(0, "")});
  EXPECT_EQ(clean.announcedCode, 0u);
  EXPECT_EQ(clean.announcedReason, "");

  // A reason's trailing line end is dropped when the announcement is read back.
  const ChildOutputFacts failed = watched({endAnnouncement(1, "Couldn't load main class.\n")});
  EXPECT_EQ(failed.announcedCode, 1u);
  EXPECT_EQ(failed.announcedReason, "Couldn't load main class.");
  // Line breaks inside a reason become spaces so the announcement stays on one line: "two\nlines"
  // comes out as kEndAnnouncement, then "1: two lines".
  EXPECT_EQ(endAnnouncement(1, "two\nlines"), std::string(kEndAnnouncement) + "1: two lines");

  // The announcement is still found when it follows other text on the same line.
  const ChildOutputFacts afterPartialLine = watched({std::string("no line end") + endAnnouncement(7, "")});
  EXPECT_EQ(afterPartialLine.announcedCode, 7u) << "the application's last line lacked its line end";

  // The dump path is read from the "Dumping heap to" line without its trailing " ...". Running out
  // of memory sets neither crashed nor threadDumpBegan.
  const ChildOutputFacts outOfMemory =
      watched({"Dumping heap to /srv/logs/java_pid41.hprof ...", "Heap dump file created [123 bytes in 0.1 secs]",
               "Terminating due to java.lang.OutOfMemoryError: Java heap space"});
  EXPECT_TRUE(outOfMemory.outOfMemory);
  EXPECT_EQ(outOfMemory.heapDump, "/srv/logs/java_pid41.hprof");
  EXPECT_FALSE(outOfMemory.crashed);
  EXPECT_FALSE(outOfMemory.threadDumpBegan);
  // Only the host's own marker line starts a thread dump; the line after it does not matter.
  EXPECT_TRUE(watched({"runvo: thread dump requested by the service host", "\"main\" ..."}).threadDumpBegan);

  // The "#" banner marks a crash. The line after "saved as:" gives errorFile with its "# " prefix
  // removed.
  const ChildOutputFacts crash = watched({"#", "# A fatal error has been detected by the Java Runtime Environment:",
                                          "#  SIGSEGV (0xb) at pc=0x00007f", "#",
                                          "# An error report file with more information is saved as:",
                                          "# /srv/logs/hs_err_pid77.log", "#"});
  EXPECT_TRUE(crash.crashed);
  EXPECT_EQ(crash.errorFile, "/srv/logs/hs_err_pid77.log");
}

// Each case gives output facts, the system's exit code, an optional HostEnding, and whether the
// host ended the process tree. judgeRunEnd must turn these into one childCode, serviceCode and
// reason.
TEST(RunVerdict, OneCodePerEndWithItsReason) {
  ChildOutputFacts announcedClean;
  announcedClean.announcedCode = 0;
  ChildOutputFacts announcedFailure;
  announcedFailure.announcedCode = 1;
  announcedFailure.announcedReason = "Couldn't load main class.";
  ChildOutputFacts silent;
  ChildOutputFacts outOfMemory;
  outOfMemory.outOfMemory = true;
  ChildOutputFacts outOfMemoryAnnounced = outOfMemory;
  outOfMemoryAnnounced.announcedCode = 3;
  ChildOutputFacts caughtOutOfMemory = outOfMemory;
  caughtOutOfMemory.announcedCode = 0;
  ChildOutputFacts crash;
  crash.crashed = true;
  // A HostEnding brings its own service code and reason, which replace the child's in the watchdog
  // case.
  const HostEnding hung{5002, "the application stopped answering"};

  struct Case {
    const char* label;
    ChildOutputFacts output;
    std::uint32_t systemCode;
    std::optional<HostEnding> host;
    bool treeEndedByHost;
    std::uint32_t childCode, serviceCode;
    std::string reason;
  };
  // An announced code wins over the system's code, as in the third row, where the system says 0
  // but the result is 1. With no announcement and a system code of 0, serviceCode becomes
  // kExitCodeUnannounced, while 137 stays 137. An out-of-memory mark sets the reason even next to
  // an announced 3, but an announced 0 counts as a caught error and leaves no reason. A host
  // ending changes serviceCode and reason but keeps childCode. A tree ended by the host without a
  // HostEnding keeps the child's code and gives an empty reason.
  const Case cases[] = {
      {"announced clean end", announcedClean, 0, {}, false, 0, 0, ""},
      {"announced failure, its message", announcedFailure, 1, {}, false, 1, 1, "Couldn't load main class."},
      {"the announced code is the one that counts", announcedFailure, 0, {}, false, 1, 1, "Couldn't load main class."},
      {"gone without a word, system says 0", silent, 0, {}, false, 0, kExitCodeUnannounced,
       std::string(kReasonUnannounced)},
      {"gone without a word, system says 137", silent, 137, {}, false, 137, 137, std::string(kReasonUnannounced)},
      {"out of memory, exit unannounced", outOfMemory, 0, {}, false, 0, kExitCodeUnannounced,
       std::string(kReasonOutOfMemory)},
      {"out of memory, exit code 3", outOfMemoryAnnounced, 3, {}, false, 3, 3, std::string(kReasonOutOfMemory)},
      {"an error caught, then a clean end", caughtOutOfMemory, 0, {}, false, 0, 0, ""},
      {"a crash", crash, 0, {}, false, 0, kExitCodeUnannounced, std::string(kReasonCrashed)},
      {"hung: the child's code, the watchdog's reason", silent, 1, hung, true, 1, 5002,
       "the application stopped answering"},
      {"ended by the host after the stop timeout", silent, 1, {}, true, 1, 1, ""},
  };
  for (const Case& c : cases) {
    const RunVerdict verdict = judgeRunEnd(c.output, c.systemCode, c.host, c.treeEndedByHost);
    EXPECT_EQ(verdict.childCode, c.childCode) << c.label;
    EXPECT_EQ(verdict.serviceCode, c.serviceCode) << c.label;
    EXPECT_EQ(verdict.reason, c.reason) << c.label;
  }
  // exitCodeText puts the verdict's reason in parentheses after the code, and adds nothing when
  // the reason is empty.
  EXPECT_EQ(exitCodeText(judgeRunEnd(outOfMemoryAnnounced, 3, {}, false)), "exit code 3 (ran out of memory)");
  EXPECT_EQ(exitCodeText(judgeRunEnd(announcedClean, 0, {}, false)), "exit code 0");
}

// Only names shaped java_pidN.hprof or hs_err_pidN.log count, in any case; other names, no digits,
// or a prefix are never touched. With 1 kept per kind, the hprof at minute 3 stays, so pid10
// (minute 1) and PID12 (minute 2) go. The hs_err at minute 5 stays, so pid10 goes. With 3 kept
// nothing goes; with 0 all five matching files go.
TEST(FailureFiles, TheNewestOfEachKindAreKept) {
  auto at = [](int minute) { return LogTime{2026, 12, 13, 5, minute, 0, 0}; };
  const std::vector<RolledFile> files = {
      {"java_pid10.hprof", at(1)},   {"java_pid11.hprof", at(3)}, {"JAVA_PID12.HPROF", at(2)},
      {"hs_err_pid10.log", at(1)},   {"hs_err_pid11.log", at(5)}, {"svc.log", at(0)},
      {"svc.log.1", at(0)},          {"java_pid.hprof", at(0)},   {"notes_java_pid1.hprof", at(0)},
  };
  std::vector<std::string> removed = failureFilesToRemove(files, 1);
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{"JAVA_PID12.HPROF", "hs_err_pid10.log", "java_pid10.hprof"}));
  EXPECT_TRUE(failureFilesToRemove(files, 3).empty());
  EXPECT_EQ(failureFilesToRemove(files, 0).size(), 5u);
  // fileNameOf keeps what follows the last slash or backslash, or the whole text when there is
  // neither.
  EXPECT_EQ(fileNameOf("/srv/logs/hs_err_pid7.log"), "hs_err_pid7.log");
  EXPECT_EQ(fileNameOf("C:\\l\\java_pid1.hprof"), "java_pid1.hprof");
  EXPECT_EQ(fileNameOf("plain"), "plain");
}

}  // namespace
}  // namespace runvo
