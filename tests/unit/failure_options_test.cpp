// The JVM options added for its own failures, and the user's options winning over them.
#include <gtest/gtest.h>

#include "launch/failure_options.h"

namespace runvo {
namespace {

using Options = std::vector<std::string>;

// Options are added in a fixed order: exit on OOM, heap dump on OOM, heap dump path, error file. A
// non-empty folder gives both the error file and the dump path; an empty folder gives neither. A
// user option naming the same flag, as +, - or =value, removes that option. The exit option is
// also removed by the user's CrashOnOutOfMemoryError or OnOutOfMemoryError. Only options that
// start with the flag count, so a -D property holding the name changes nothing.
TEST(FailureOptions, ActionsAddTheirOptionsUnlessTheUserNamedThem) {
  const std::optional<OutOfMemoryAction> none;
  struct Case {
    const char* label;
    std::optional<OutOfMemoryAction> action;
    std::string folder;
    Options user;
    Options expected;
  };
  // The folder gets a backslash before hs_err_pid%p.log unless it already ends in one, as
  // "D:\\l\\" does below.
  const std::string errorFile = "-XX:ErrorFile=C:\\svc\\logs\\hs_err_pid%p.log";
  const Case cases[] = {
      {"not configured, no folder: nothing", none, "", {}, {}},
      {"not configured in a service: the error file only", none, "C:\\svc\\logs", {}, {errorFile}},
      {"keep", OutOfMemoryAction::Keep, "C:\\svc\\logs", {}, {errorFile}},
      {"restart", OutOfMemoryAction::Restart, "C:\\svc\\logs", {}, {"-XX:+ExitOnOutOfMemoryError", errorFile}},
      {"restart outside a service", OutOfMemoryAction::Restart, "", {}, {"-XX:+ExitOnOutOfMemoryError"}},
      {"dump",
       OutOfMemoryAction::Dump,
       "C:\\svc\\logs",
       {},
       {"-XX:+ExitOnOutOfMemoryError", "-XX:+HeapDumpOnOutOfMemoryError", "-XX:HeapDumpPath=C:\\svc\\logs",
        errorFile}},
      {"dump outside a service: the JVM's own folder",
       OutOfMemoryAction::Dump,
       "",
       {},
       {"-XX:+ExitOnOutOfMemoryError", "-XX:+HeapDumpOnOutOfMemoryError"}},
      {"a folder given with its separator", none, "D:\\l\\", {}, {"-XX:ErrorFile=D:\\l\\hs_err_pid%p.log"}},
      {"the user's own error file", none, "C:\\svc\\logs", {"-Xmx1g", "-XX:ErrorFile=D:\\crash\\%p.log"}, {}},
      {"the user turned exit off", OutOfMemoryAction::Restart, "", {"-XX:-ExitOnOutOfMemoryError"}, {}},
      {"the user's crash on OOM", OutOfMemoryAction::Restart, "", {"-XX:+CrashOnOutOfMemoryError"}, {}},
      {"the user's OOM command", OutOfMemoryAction::Restart, "", {"-XX:OnOutOfMemoryError=kill -9 %p"}, {}},
      {"the user's dump place and no dump",
       OutOfMemoryAction::Dump,
       "C:\\l",
       {"-XX:HeapDumpPath=E:\\dumps", "-XX:-HeapDumpOnOutOfMemoryError"},
       {"-XX:+ExitOnOutOfMemoryError", "-XX:ErrorFile=C:\\l\\hs_err_pid%p.log"}},
      {"a property that merely holds a name is no option",
       OutOfMemoryAction::Restart,
       "",
       {"-Dnote=-XX:+ExitOnOutOfMemoryError"},
       {"-XX:+ExitOnOutOfMemoryError"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failureOptions(c.action, c.folder, c.user), c.expected) << c.label;
  }
}

// The three words match in any case. Empty text, extra letters, other words and a leading space
// give an empty result.
TEST(FailureOptions, ActionsAreReadInAnyCaseAndNothingElse) {
  EXPECT_EQ(parseOutOfMemoryAction("restart"), OutOfMemoryAction::Restart);
  EXPECT_EQ(parseOutOfMemoryAction("DUMP"), OutOfMemoryAction::Dump);
  EXPECT_EQ(parseOutOfMemoryAction("Keep"), OutOfMemoryAction::Keep);
  for (const char* text : {"", "restarts", "exit", " dump"}) EXPECT_FALSE(parseOutOfMemoryAction(text)) << text;
}

}  // namespace
}  // namespace runvo
