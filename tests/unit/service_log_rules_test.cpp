// The service log's rules: where it lives, how a line looks, how the child's
// output becomes lines, and which lines explain the latest run.
#include <gtest/gtest.h>

#include <optional>

#include "launcher/usage.h"
#include "payload/config_keys.h"
#include "service/service_log_rules.h"

namespace runvo {
namespace {

// Defaults: folder "logs", a 10 MiB roll size, 5 kept files, no daily roll, 0 kept days. A
// configured value replaces its default only when it reads as a usable number: negatives and words
// fall back, while 0 kept files is taken. For the daily flag "1" turns it on and "yes" leaves it
// off.
TEST(ServiceLogRules, SettingsKeepTheirDefaultsUnlessConfigured) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::int32_t, std::string>> entries;
    std::string folder;
    std::uint64_t rollBytes;
    int keptFiles;
    // Defaults here let the shorter rows leave out the daily fields.
    bool rollDaily = false;
    int keptDays = 0;
  };
  const Case cases[] = {
      {"nothing configured", {}, "logs", 10u * 1024 * 1024, 5},
      {"all five",
       {{kKeyServiceLogFolder, "D:\\l"},
        {kKeyServiceLogRollBytes, "4096"},
        {kKeyServiceLogKeptFiles, "0"},
        {kKeyServiceLogRollDaily, "1"},
        {kKeyServiceLogKeptDays, "14"}},
       "D:\\l", 4096, 0, true, 14},
      {"unusable numbers", {{kKeyServiceLogRollBytes, "-5"}, {kKeyServiceLogKeptFiles, "-1"}, {kKeyServiceLogKeptDays, "-3"}},
       "logs", 10u * 1024 * 1024, 5},
      {"text where a number belongs", {{kKeyServiceLogRollBytes, "big"}, {kKeyServiceLogRollDaily, "yes"}}, "logs",
       10u * 1024 * 1024, 5},
  };
  for (const Case& c : cases) {
    ConfigTable table;
    for (const auto& [key, text] : c.entries) table.setNarrow(key, text);
    const ServiceLogSettings settings = readServiceLogSettings(table);
    EXPECT_EQ(settings.folder, c.folder) << c.label;
    EXPECT_EQ(settings.rollBytes, c.rollBytes) << c.label;
    EXPECT_EQ(settings.keptFiles, c.keptFiles) << c.label;
    EXPECT_EQ(settings.rollDaily, c.rollDaily) << c.label;
    EXPECT_EQ(settings.keptDays, c.keptDays) << c.label;
  }
}

// Builds a time in one fixed month, so the cases vary only the day and the clock.
constexpr LogTime at(int day, int hour, int minute = 0, int second = 0) { return {2026, 12, day, hour, minute, second, 0}; }

// opened gives the size and last write time of the existing file, wrote adds bytes, and before
// says whether to roll ahead of a record of the given size. The file rolls when its size plus the
// record would exceed the limit, but an empty file takes any record. After rolled the size
// restarts at 0, so 60+40=100 stays and 60+41=101 rolls.
TEST(ServiceLogRolling, RollsBeforeTheRecordThatWouldPassTheSize) {
  LogRollState state(100, /*rollDaily=*/false);
  state.opened(0, at(10, 9));
  EXPECT_EQ(state.before(150, at(10, 9)), RollReason::None) << "an empty file takes a record of any size";
  state.wrote(150);
  EXPECT_EQ(state.before(1, at(10, 9)), RollReason::Size);
  state.rolled(at(10, 9));
  state.wrote(60);
  EXPECT_EQ(state.before(40, at(10, 9)), RollReason::None) << "exactly the size";
  EXPECT_EQ(state.before(41, at(10, 9)), RollReason::Size);
  EXPECT_EQ(state.before(10, at(11, 0)), RollReason::None) << "a new day alone rolls only a daily log";
}

// With daily rolling a record rolls the file only when its date is later than the file's day. The
// whole date is compared, so a year's turn rolls and a clock set back does not.
TEST(ServiceLogRolling, ADailyLogRollsWithTheFirstRecordOfALaterDay) {
  struct Case {
    const char* label;
    LogTime lastWrite;
    LogTime now;
    RollReason reason;
  };
  const Case cases[] = {
      {"the same day, one millisecond before midnight", at(10, 0), {2026, 12, 10, 23, 59, 59, 999}, RollReason::None},
      {"midnight", at(10, 23, 59, 59), at(11, 0), RollReason::Day},
      {"a file left from days before the service started", at(3, 12), at(11, 8), RollReason::Day},
      {"the turn of the year", {2026, 12, 31, 23, 0, 0, 0}, {2027, 1, 1, 0, 0, 1, 0}, RollReason::Day},
      {"a clock set back a day", at(11, 1), at(10, 23), RollReason::None},
  };
  for (const Case& c : cases) {
    LogRollState state(1u << 20, /*rollDaily=*/true);
    state.opened(10, c.lastWrite);
    EXPECT_EQ(state.before(10, c.now), c.reason) << c.label;
  }
  // A file with no bytes never rolls for the day.
  LogRollState empty(1u << 20, /*rollDaily=*/true);
  empty.opened(0, at(10, 12));
  EXPECT_EQ(empty.before(10, at(11, 0)), RollReason::None) << "an empty file has no lines to roll away";
}

// After rollFailed, before gives None until a full minute has passed: at 00:00:59 it is None, at
// 00:01:00 it is Day. Opening again after a failure keeps the old file day, 12-10, so the day roll
// stays due until rolled moves the day to 12-11.
TEST(ServiceLogRolling, AFailedRollIsTriedAgainAMinuteLater) {
  LogRollState state(100, /*rollDaily=*/true);
  state.opened(100, at(10, 23, 59, 30));
  ASSERT_EQ(state.before(10, at(11, 0, 0, 0)), RollReason::Day);
  state.rollFailed(at(11, 0, 0, 0));
  state.opened(100, at(11, 0, 0, 0));  // opened again, and written on
  state.wrote(10);
  EXPECT_EQ(state.before(10, at(11, 0, 0, 59)), RollReason::None);
  EXPECT_EQ(state.fileDay(), (LogDate{2026, 12, 10})) << "the lines still belong to the day they started on";
  EXPECT_EQ(state.before(10, at(11, 0, 1, 0)), RollReason::Day);
  state.rollFailed(at(11, 0, 1, 0));
  EXPECT_EQ(state.before(10, at(11, 0, 1, 30)), RollReason::None);
  state.rolled(at(11, 0, 2, 0));
  EXPECT_EQ(state.fileDay(), (LogDate{2026, 12, 11}));
  EXPECT_EQ(state.before(10, at(11, 0, 2, 1)), RollReason::None);
}

// Daily names zero-pad month and day and add ".N" only for an index above 0. As plain strings,
// index 0 sorts before 1 and a day's names sort before the next day's: "09" is less than "10".
TEST(ServiceLogRolling, RolledNamesSortAndAreRecognised) {
  EXPECT_EQ(rolledLogName("C:\\app\\logs\\svc.log", 2), "C:\\app\\logs\\svc.log.2");
  EXPECT_EQ(dailyLogName("C:\\logs\\svc.log", {2026, 3, 9}, 0), "C:\\logs\\svc.log.2026-03-09");
  EXPECT_EQ(dailyLogName("C:\\logs\\svc.log", {2026, 3, 9}, 2), "C:\\logs\\svc.log.2026-03-09.2");
  EXPECT_LT(dailyLogName("s.log", {2026, 3, 9}, 0), dailyLogName("s.log", {2026, 3, 9}, 1));
  EXPECT_LT(dailyLogName("s.log", {2026, 3, 9}, 1), dailyLogName("s.log", {2026, 3, 10}, 0));

  // Accepted: the base name, a dot, then either digits only or a four-two-two digit date,
  // optionally followed by a dot and digits. Anything after that, another base, or a missing
  // suffix is refused.
  for (const char* rolled : {"svc.log.1", "svc.log.12", "svc.log.2026-12-10", "svc.log.2026-12-10.3"}) {
    EXPECT_TRUE(isRolledLogName("svc.log", rolled)) << rolled;
  }
  for (const char* other : {"svc.log", "svc.log.", "svc.log.x", "svc.log.1a", "svc.log.2026-12-1", "svc.log.2026-12-10.",
                            "svc.log.2026-12-10.x", "svc.log.2026-12-10x", "svc.log.1.log", "other.log.1", "svc.logs.1",
                            "svc.log.2026-12-10.log"}) {
    EXPECT_FALSE(isRolledLogName("svc.log", other)) << other;
  }
}

// Files are ranked newest first by write time. Those past keptFiles are removed, and when keptDays
// is above 0 so are those older than that many days before now; the result is newest first. With 3
// kept, 08 and s.log.3 go. With 2 days the cut is the 9th at 12:00, so 09 at 23:59 stays. A file
// removed by both rules appears once.
TEST(ServiceLogRolling, RetentionByCountAndByAge) {
  const std::vector<RolledFile> files = {
      {"s.log.2026-12-08", at(8, 23, 59)}, {"s.log.2026-12-10", at(10, 23, 59)},
      {"s.log.2026-12-09", at(9, 23, 59)}, {"s.log.2026-12-10.1", at(11, 0, 0, 1)},
      {"s.log.3", at(1, 12)},
  };
  struct Case {
    const char* label;
    int keptFiles;
    int keptDays;
    std::vector<std::string> removed;
  };
  const Case cases[] = {
      {"everything kept", 5, 0, {}},
      {"the oldest beyond the count", 3, 0, {"s.log.2026-12-08", "s.log.3"}},
      {"none kept", 0, 0, {"s.log.2026-12-10.1", "s.log.2026-12-10", "s.log.2026-12-09", "s.log.2026-12-08", "s.log.3"}},
      {"older than two days", 10, 2, {"s.log.2026-12-08", "s.log.3"}},
      {"the count keeps four, the age three", 4, 2, {"s.log.2026-12-08", "s.log.3"}},
  };
  const LogTime now = at(11, 12);
  for (const Case& c : cases) EXPECT_EQ(rolledFilesToRemove(files, c.keptFiles, c.keptDays, now), c.removed) << c.label;
  // Exactly the age limit is not yet older than it.
  EXPECT_TRUE(rolledFilesToRemove({{"s.log.1", at(9, 12)}}, 5, 2, now).empty());
  // One second older than the limit is enough to remove it.
  EXPECT_EQ(rolledFilesToRemove({{"s.log.1", at(9, 11, 59, 59)}}, 5, 2, now), std::vector<std::string>{"s.log.1"});
}

// Write time decides first, newest first. At equal times, plain numbered names go by ascending
// number, compared as numbers so 10 comes after 3. Dated names of one day go by descending index,
// with the bare date last.
TEST(ServiceLogRolling, NewestFirstByTimeThenByWhatTheNamesSay) {
  const LogTime same = at(10, 12);
  // Reduces the result to its names so a whole order compares at once.
  auto names = [](const std::vector<RolledFile>& files) {
    std::vector<std::string> out;
    for (const RolledFile& file : files) out.push_back(file.name);
    return out;
  };
  // Written within one millisecond, as quick rolls are.
  EXPECT_EQ(names(newestFirst({{"s.log.10", same}, {"s.log.2", same}, {"s.log.1", same}, {"s.log.3", same}})),
            (std::vector<std::string>{"s.log.1", "s.log.2", "s.log.3", "s.log.10"}));
  EXPECT_EQ(names(newestFirst({{"s.log.2026-12-10", same}, {"s.log.2026-12-10.10", same}, {"s.log.2026-12-10.2", same}})),
            (std::vector<std::string>{"s.log.2026-12-10.10", "s.log.2026-12-10.2", "s.log.2026-12-10"}));
  // A later write wins over any name.
  EXPECT_EQ(names(newestFirst({{"s.log.1", at(9, 12)}, {"s.log.3", same}})), (std::vector<std::string>{"s.log.3", "s.log.1"}));
}

TEST(ServiceLogRules, ThePathIsTheFolderAndTheServiceName) {
  struct Case {
    const char* folder;
    const char* name;
    const char* path;
  };
  const Case cases[] = {
      {"logs", "My Service", "C:\\app\\logs\\My Service.log"},
      {"logs\\", "svc", "C:\\app\\logs\\svc.log"},
      {"D:\\var\\log", "svc", "D:\\var\\log\\svc.log"},
      {"\\\\server\\share", "svc", "\\\\server\\share\\svc.log"},
      {"logs", "a/b:c*d?\"e<f>g|h\\i", "C:\\app\\logs\\a_b_c_d__e_f_g_h_i.log"},
      {"logs", "", "C:\\app\\logs\\service.log"},
  };
  for (const Case& c : cases) EXPECT_EQ(serviceLogPath("C:\\app\\", c.folder, c.name), c.path) << c.name;
  EXPECT_EQ(rolledLogName("C:\\app\\logs\\svc.log", 2), "C:\\app\\logs\\svc.log.2");
}

// Every field is zero-padded and milliseconds take three digits, so 3 ms shows as ".003".
TEST(ServiceLogRules, ATimestampedLine) {
  EXPECT_EQ(timestampedLine({2026, 12, 10, 7, 5, 4, 3}, "state: running"), "2026-12-10 07:05:04.003 state: running");
}

// An unfinished tail is held between append calls. A line ends at \n with a \r before it dropped,
// and empty lines are kept. finish releases the tail once; a second call gives nothing.
TEST(ServiceLogRules, OutputBecomesLinesWhateverTheChunks) {
  OutputLines lines;
  EXPECT_EQ(lines.append("first\r\nsec"), (std::vector<std::string>{"first"}));
  EXPECT_EQ(lines.append("ond\n\nthird"), (std::vector<std::string>{"second", ""}));
  EXPECT_EQ(lines.finish(), (std::vector<std::string>{"third"}));
  EXPECT_TRUE(lines.finish().empty());
}

// A line with no end is cut at kLongestLine. From 2*kLongestLine+10 bytes, two full pieces come
// out at once and the last 10 bytes wait for finish.
TEST(ServiceLogRules, AnEndlessLineIsPassedOnInBoundedPieces) {
  OutputLines lines;
  const std::string chunk(OutputLines::kLongestLine * 2 + 10, 'o');
  const std::vector<std::string> pieces = lines.append(chunk);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].size(), OutputLines::kLongestLine);
  EXPECT_EQ(lines.finish(), (std::vector<std::string>{std::string(10, 'o')}));
}

// Lines are split at \n with \r dropped. The result starts at the last line holding the marker and
// keeps at most the given count from the end, so with 2 the marker line itself falls away. With no
// marker the whole text is used; empty text gives no lines.
TEST(ServiceLogRules, TheLastLinesOfTheLatestRun) {
  const std::string log =
      "t service starting: a\r\nt old failure\r\nt service starting: a\r\nt one\r\nt two\r\nt three\r\n";
  EXPECT_EQ(lastLinesSince(log, "service starting", 10),
            (std::vector<std::string>{"t service starting: a", "t one", "t two", "t three"}));
  EXPECT_EQ(lastLinesSince(log, "service starting", 2), (std::vector<std::string>{"t two", "t three"}));
  EXPECT_EQ(lastLinesSince("no marker\nat all", "service starting", 5),
            (std::vector<std::string>{"no marker", "at all"}));
  EXPECT_TRUE(lastLinesSince("", "service starting", 5).empty());
}

// Only lines after the last marker count. The latest child process id, the number in the last
// restart line and a "child exited with code" number are taken, and the exit code stays even after
// a new child starts, as in the first log. The value 3221225477 fits only an unsigned 32-bit
// field. A number with trailing letters, a missing ")" or a sign is not read.
TEST(ServiceLogRules, TheFactsOfTheLatestRun) {
  struct Case {
    const char* log;
    std::optional<std::uint32_t> childProcessId;
    std::uint32_t restarts;
    std::optional<std::uint32_t> lastExitCode;
  };
  const Case cases[] = {
      {"2026-12-11 09:16:41.440 service starting: a\n"
       "2026-12-11 09:16:41.441 child process id 892\n"
       "2026-12-11 09:16:44.912 child exited with code 3221225477\n"
       "2026-12-11 09:16:45.922 restarting the application (restart 1)\n"
       "2026-12-11 09:16:45.946 child process id 928\r\n",
       928, 1, 3221225477u},
      // Only the latest run counts.
      {"t service starting: a\nt child process id 5\nt restarting the application (restart 7)\n"
       "t child exited with code 1\nt service starting: a\nt child process id 6\n",
       6, 0, std::nullopt},
      {"t service starting: a\nt restarting the application (restart 12)\r\nt restarting the application (restart 13)\n",
       std::nullopt, 13, std::nullopt},
      // Lines that only look alike.
      {"t service starting: a\nt restarting the application (restart x)\nt restarting the application (restart 3\n"
       "t child process id 12x\nt child exited with code -1\n",
       std::nullopt, 0, std::nullopt},
      {"", std::nullopt, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const RunFacts facts = latestRunFacts(c.log, "service starting");
    EXPECT_EQ(facts.childProcessId, c.childProcessId) << c.log;
    EXPECT_EQ(facts.restarts, c.restarts) << c.log;
    EXPECT_EQ(facts.lastExitCode, c.lastExitCode) << c.log;
  }
  // startedAt comes from the time stamp at the start of the marker line.
  const RunFacts started = latestRunFacts(cases[0].log, "service starting");
  ASSERT_TRUE(started.startedAt);
  EXPECT_EQ(started.startedAt->minute, 16);
  EXPECT_EQ(started.startedAt->second, 41);
  EXPECT_FALSE(latestRunFacts(cases[1].log, "service starting").startedAt) << "no time stamp in that log";
}

// failure is the text after "the service stops with a failure: " in the last such line of the
// latest run, with \r dropped. It is "" when the latest run has no such line, even if an earlier
// run did.
TEST(ServiceLogRules, TheLatestRunsFailure) {
  struct Case {
    const char* log;
    const char* failure;
  };
  const Case cases[] = {
      {"t service starting: a\nt the service stops with a failure: the pre_start hook failed\nt state: stopped\n",
       "the pre_start hook failed"},
      // The latest of several, and none from an earlier run.
      {"t service starting: a\nt the service stops with a failure: first\n"
       "t the service stops with a failure: second\r\n",
       "second"},
      {"t service starting: a\nt the service stops with a failure: old\nt service starting: a\n"
       "t child exited with code 0\n",
       ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(latestRunFacts(c.log, "service starting").failure, c.failure) << c.log;
}

// parseLogTime reads "YYYY-MM-DD HH:MM:SS.mmm" at the start of a line, with more text allowed
// after it. secondsBetween does not round milliseconds up (41.440 to 41.999 gives 0) and crosses
// years and 2024's Feb 29. 3724 is 3600+120+4, shown as "1 h 2 min 4 s". durationText drops
// leading zero units but keeps every smaller unit once a larger one shows, and shows a negative
// span as "0 s".
TEST(ServiceLogRules, TimeSinceTheStart) {
  // Dereferences without a check, so every time in the table must parse.
  const auto at = [](const char* line) { return *parseLogTime(line); };
  struct Case {
    const char* from;
    const char* to;
    std::int64_t seconds;
    const char* text;
  };
  const Case cases[] = {
      {"2026-12-11 09:16:41.440 x", "2026-12-11 09:16:41.999 y", 0, "0 s"},
      {"2026-12-11 09:16:41.440", "2026-12-11 10:18:45.000", 3724, "1 h 2 min 4 s"},
      {"2026-12-31 23:59:59.000", "2027-01-01 00:00:01.000", 2, "2 s"},
      {"2024-02-28 12:00:00.000", "2024-03-01 12:00:00.000", 2 * 86400, "2 d 0 h 0 min 0 s"},
      {"2026-12-11 10:00:00.000", "2026-12-11 09:59:00.000", -60, "0 s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(secondsBetween(at(c.from), at(c.to)), c.seconds) << c.from << " " << c.to;
    EXPECT_EQ(durationText(secondsBetween(at(c.from), at(c.to))), c.text) << c.from << " " << c.to;
  }
  // Refused: month 13, a comma before the milliseconds, a "T" separator, and a day without zero
  // padding.
  for (const char* notATime : {"", "t service starting", "2026-13-11 09:16:41.440", "2026-12-11 09:16:41,440",
                               "2026-12-11T09:16:41.440", "2026-12-1 09:16:41.440"}) {
    EXPECT_FALSE(parseLogTime(notATime)) << notATime;
  }
}

// rfind at 0 checks that the text begins with the usage line for the program name. Each listed
// part (verbs, the quoted service name, the "2 wrong usage" code, the log path and RUNVO_LOG=yes)
// must appear somewhere.
TEST(Usage, NamesTheVerbsTheExitCodesAndTheLogs) {
  const std::string text = usageText("svc.exe", "My Service", "C:\\app\\logs\\My Service.log");
  EXPECT_EQ(text.rfind("Usage: svc.exe VERB [non-interactive] [SERVICE NAME]\n", 0), 0u);
  for (const char* part : {"/install ", "/install-auto", "/install-demand", "/install-delayed", "/uninstall", "/start", "/stop",
                           "/status", "/status --json", "/restart", "/run", "/help", "'My Service'", "2 wrong usage",
                           "Service log: C:\\app\\logs\\My Service.log", "RUNVO_LOG=yes"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace runvo
