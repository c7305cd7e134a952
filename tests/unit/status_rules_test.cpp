// What /status says over every state, plain and as JSON, from the service log's lines.
#include <gtest/gtest.h>

#include "service/host_rules.h"
#include "service/status_rules.h"

namespace runvo {
namespace {

// The start text handed to latestRunFacts; logOf writes it at 05:00:00 and again at 05:30:00, and
// the expected start time of 05:30:00 and process id 41 show that only lines after the last start
// count.
constexpr char kMarker[] = "service started";

// A log of one start, each line at the given second of 05:30.
std::string logOf(std::initializer_list<std::pair<int, std::string>> lines) {
  // An earlier run, with its own child process id 1 and LF endings, comes first, so every case
  // shows that a former run's facts are not carried into the latest one.
  std::string text = "2026-12-13 05:00:00.000 service started: old\n2026-12-13 05:00:01.000 child process id 1\n";
  for (const auto& [second, line] : lines) {
    // Lines of the run under test end in CRLF, so the parser meets both endings in one log.
    text += timestampedLine({2026, 12, 13, 5, 30, second, 0}, line) + "\r\n";
  }
  return text;
}

// The quoted service name and the backslashed log path give the JSON escaping something to do;
// since each run starts at second 0, nowSecond is also the expected running time.
StatusInput input(std::uint32_t state, const std::string& log, int nowSecond) {
  StatusInput in;
  in.serviceName = "svc \"a\"";
  in.state = state;
  in.hostProcessId = 300;
  in.facts = latestRunFacts(log, kMarker);
  in.now = {2026, 12, 13, 5, 30, nowSecond, 0};
  in.logFile = "C:\\svc\\logs\\svc.log";
  return in;
}

// Start at second 0, a JVM failure and exit at 3, a restart due 4000 ms later that comes at 7 with
// child 41, and serving at 9: at second 20 this reads as running 20 s with one restart.
const std::string kServing = logOf({{0, "service started: svc"},
                                    {1, "child process id 40"},
                                    {2, "state: running"},
                                    {3, "JVM failure: ran out of memory (file C:\\svc\\logs\\java_pid9.hprof)"},
                                    {3, "child exited with code 0 (ran out of memory)"},
                                    {3, "restart pending: restart 1 in 4000 ms"},
                                    {7, "restarting the application (restart 1)"},
                                    {7, "child process id 41"},
                                    {9, "the application serves again after restart 1: main is being called"}});

TEST(StatusRules, PlainFormOverEveryState) {
  struct Case {
    const char* label;
    std::uint32_t state;
    std::string log;
    int now;
    std::vector<std::string> expected;
  };
  // In the delay case the restart is set at second 5 for 8000 ms, so at second 7 it is due in 6 s;
  // in the overdue case it was due at second 2, and at second 30 the wait shows as 0 s rather than
  // below zero. Restarts shows 0 while restart 2 is only pending.
  const Case cases[] = {
      {"serving after a restart",
       kStateRunning,
       kServing,
       20,
       {"Running.", "Application process id: 41", "Running for: 20 s", "Restarts: 1",
        "Last exit code: 0 (ran out of memory)",
        "Last JVM failure: ran out of memory at 2026-12-13 05:30:03 (file C:\\svc\\logs\\java_pid9.hprof)"}},
      {"during the restart delay",
       kStateRunning,
       logOf({{0, "service started: svc"},
              {1, "child process id 40"},
              {2, "state: running"},
              {5, "child exited with code 0 (ended without a word (killed or crashed))"},
              {5, "restart pending: restart 2 in 8000 ms"}}),
       7,
       {"Restarting: restart 2 in 6 s (last exit code 0 (ended without a word (killed or crashed)))",
        "Running for: 7 s", "Restarts: 0", "Last exit code: 0 (ended without a word (killed or crashed))"}},
      {"a restart overdue says 0 s",
       kStateRunning,
       logOf({{0, "service started: svc"}, {1, "child exited with code 3"}, {1, "restart pending: restart 1 in 1000 ms"}}),
       30,
       {"Restarting: restart 1 in 0 s (last exit code 3)", "Running for: 30 s", "Restarts: 0", "Last exit code: 3"}},
      {"a stop during the delay ends the pending restart",
       kStateStopped,
       logOf({{0, "service started: svc"},
              {1, "child exited with code 3"},
              {1, "restart pending: restart 1 in 1000 ms"},
              {2, "stop requested during the restart delay: no restart"}}),
       5,
       {"Not running.", "Last exit code: 3"}},
      {"after a failed pre-start hook",
       kStateStopped,
       logOf({{0, "service started: svc"},
              {1, "the pre_start hook failed: the application is not started"},
              {1, "the service stops with a failure: the pre_start hook failed"}}),
       5,
       {"Not running.", "Failed: the pre_start hook failed"}},
      {"stopped cleanly", kStateStopped, logOf({{0, "service started: svc"}, {1, "child exited with code 0"}}), 5,
       {"Not running.", "Last exit code: 0"}},
      {"a log from before the service ever started", kStateStopped, "", 5, {"Not running."}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(statusLines(input(c.state, c.log, c.now)), c.expected) << c.label;
  }
}

TEST(StatusRules, JsonCarriesTheSameFacts) {
  // The running state carries the host process id 300; quotes in the name and backslashes in paths
  // come out escaped, and fields with nothing to say are null rather than left out.
  EXPECT_EQ(statusJson(input(kStateRunning, kServing, 20)),
            "{\"service\":\"svc \\\"a\\\"\",\"state\":\"running\",\"running\":true,\"hostProcessId\":300,"
            "\"applicationProcessId\":41,\"ready\":true,\"startedAt\":\"2026-12-13 05:30:00\","
            "\"runningForSeconds\":20,\"restarts\":1,\"pendingRestart\":null,\"lastExitCode\":0,"
            "\"lastExitReason\":\"ran out of memory\",\"failure\":null,"
            "\"lastJvmFailure\":{\"what\":\"ran out of memory\",\"time\":\"2026-12-13 05:30:03\","
            "\"file\":\"C:\\\\svc\\\\logs\\\\java_pid9.hprof\"},\"logFile\":\"C:\\\\svc\\\\logs\\\\svc.log\","
            "\"logNote\":null,\"autoStart\":false}");

  // The restart is set at second 2 for 2500 ms, so at second 3 there are 1.5 s left, reported as
  // inSeconds 2.
  const std::string pending = logOf({{0, "service started: svc"},
                                     {1, "child process id 40"},
                                     {1, "state: running"},
                                     {2, "child exited with code 1"},
                                     {2, "restart pending: restart 1 in 2500 ms"}});
  const std::string json = statusJson(input(kStateRunning, pending, 3));
  EXPECT_NE(json.find("\"state\":\"restarting\""), std::string::npos) << json;
  // The child has exited, so during the delay there is no application process and the service is
  // not ready.
  EXPECT_NE(json.find("\"applicationProcessId\":null,\"ready\":false"), std::string::npos) << json;
  EXPECT_NE(json.find("\"pendingRestart\":{\"number\":1,\"inSeconds\":2}"), std::string::npos) << json;

  StatusInput failed = input(kStateStopped,
                             logOf({{0, "service started: svc"},
                                    {1, "the service stops with a failure: the application did not become ready in time"}}),
                             5);
  // A newline in the note must come out as a backslash followed by n.
  failed.logNote = "line\none";
  const std::string stopped = statusJson(failed);
  // A stopped service reports no host process id even though the input sets 300.
  EXPECT_NE(stopped.find("\"state\":\"stopped\",\"running\":false,\"hostProcessId\":null"), std::string::npos);
  EXPECT_NE(stopped.find("\"failure\":\"the application did not become ready in time\""), std::string::npos);
  EXPECT_NE(stopped.find("\"logNote\":\"line\\none\""), std::string::npos);
  EXPECT_EQ(jsonString(std::string("a\x01" "b\tc")), "\"a\\u0001b\\tc\"");
}

TEST(StatusRules, StartAndStopPendingAreNamed) {
  // The pending states get their own names here, while the plain form still opens with Not
  // running.
  EXPECT_EQ(statusState(input(kStateStartPending, "", 0)), "start pending");
  EXPECT_EQ(statusState(input(kStateStopPending, "", 0)), "stop pending");
  EXPECT_EQ(statusLines(input(kStateStartPending, "", 0)).front(), "Not running.") << "the plain form stays";
}

}  // namespace
}  // namespace runvo
