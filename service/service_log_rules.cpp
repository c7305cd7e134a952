/*
 * Rules for the service log that work on strings and times only: reading its settings from the
 * config table, naming the log and its rolled files, deciding when to roll, choosing which rolled
 * files to remove, splitting child output into lines, and reading a log's latest run back into
 * RunFacts. LogRollState carries the open file's size, its day and the time of a failed roll
 * between calls; opened and rolled set them and before reads them to pick a RollReason.
 * newestFirst orders rolled files by last write time and then by name, and rolledFilesToRemove
 * applies the count and age limits to that order. lastLinesSince cuts a log's text at its last
 * start marker, and latestRunFacts scans those lines in order, so a later line overrides what an
 * earlier one set.
 */
#include "service/service_log_rules.h"

#include <algorithm>
#include <charconv>

#include <cstdio>

#include "payload/config_keys.h"
#include "util/path_rules.h"

namespace runvo {

// A setting keeps its ServiceLogSettings default when its value is out of range: roll bytes and
// kept days only when positive, kept files when zero or more, and kept files only when the key is
// present, so a zero (no rolled file kept) must be written out.
ServiceLogSettings readServiceLogSettings(const ConfigTable& table) {
  ServiceLogSettings settings;
  if (std::string folder = table.getString(kKeyServiceLogFolder); !folder.empty()) settings.folder = std::move(folder);
  if (const int bytes = table.getInt(kKeyServiceLogRollBytes); bytes > 0) settings.rollBytes = bytes;
  if (table.narrow().contains(kKeyServiceLogKeptFiles)) {
    if (const int kept = table.getInt(kKeyServiceLogKeptFiles); kept >= 0) settings.keptFiles = kept;
  }
  settings.rollDaily = table.getInt(kKeyServiceLogRollDaily) != 0;
  if (const int days = table.getInt(kKeyServiceLogKeptDays); days > 0) settings.keptDays = days;
  return settings;
}

// The launcher directory is joined as given, so a relative folder needs that directory to end in
// its own separator. Example: "C:\app\" with "logs" and service "svc" gives "C:\app\logs\svc.log".
std::string serviceLogPath(std::string_view launcherDirectory, std::string_view folder, std::string_view serviceName) {
  std::string path = isRelativePath(folder) ? std::string(launcherDirectory) : std::string();
  path += folder;
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return path + serviceFileStem(serviceName) + ".log";
}

// Control characters and the characters Windows forbids in file names become '_', so "my:svc"
// gives "my_svc"; an empty name gives "service".
std::string serviceFileStem(std::string_view serviceName) {
  std::string file(serviceName);
  for (char& c : file) {
    if (static_cast<unsigned char>(c) < 0x20 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
  }
  return file.empty() ? "service" : file;
}

std::string rolledLogName(std::string_view path, int index) { return std::string(path) + "." + std::to_string(index); }

// Day 2026-12-10 gives "<path>.2026-12-10" on attempt 0 and "<path>.2026-12-10.2" on attempt 2;
// the 11 characters of the date part fit the buffer.
std::string dailyLogName(std::string_view path, const LogDate& day, int attempt) {
  char date[16];
  std::snprintf(date, sizeof date, ".%04d-%02d-%02d", day.year, day.month, day.day);
  std::string name = std::string(path) + date;
  if (attempt > 0) name += "." + std::to_string(attempt);
  return name;
}

namespace {
bool allDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "2026-12-10"
bool isDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  return allDigits(text.substr(0, 4)) && allDigits(text.substr(5, 2)) && allDigits(text.substr(8, 2));
}
}  // namespace

// For "svc.log" this accepts "svc.log.3", "svc.log.2026-12-10" and "svc.log.2026-12-10.1";
// "svc.log.", "svc.log.old" and a name without the dot are rejected. The prefix comparison is
// case-sensitive.
bool isRolledLogName(std::string_view logName, std::string_view name) {
  if (logName.empty() || name.size() <= logName.size() + 1 || !name.starts_with(logName) ||
      name[logName.size()] != '.') {
    return false;
  }
  const std::string_view suffix = name.substr(logName.size() + 1);
  if (allDigits(suffix)) return true;
  // A suffix shorter than 10 gives a shorter view here, which isDate rejects by its size.
  const std::string_view date = suffix.substr(0, 10);
  return isDate(date) && (suffix.size() == 10 || (suffix[10] == '.' && allDigits(suffix.substr(11))));
}

// Once a day is known, reopening a non-empty file keeps it rather than taking the file's last
// write time; an empty file takes the given time's day, as it holds nothing older.
void LogRollState::opened(std::uint64_t size, const LogTime& lastWrite) {
  size_ = size;
  if (!fileDay_ || size == 0) fileDay_ = dateOf(lastWrite);
}

// An empty file never rolls, so one record larger than rollBytes is still written. For
// kRetrySeconds after a failed roll nothing rolls, unless the clock went back. A new day wins over
// size. Example: rollBytes 1000, size 950, record 60: 1010 > 1000 gives Size.
RollReason LogRollState::before(std::size_t recordBytes, const LogTime& now) const {
  if (size_ == 0) return RollReason::None;
  if (failedAt_) {
    const std::int64_t since = secondsBetween(*failedAt_, now);
    if (since >= 0 && since < kRetrySeconds) return RollReason::None;
  }
  if (rollDaily_ && dateOf(now) > fileDay()) return RollReason::Day;
  if (size_ + recordBytes > rollBytes_) return RollReason::Size;
  return RollReason::None;
}

// Clearing the failure time lets a later failed roll start a new wait.
void LogRollState::rolled(const LogTime& now) {
  size_ = 0;
  fileDay_ = dateOf(now);
  failedAt_.reset();
}

void LogRollState::rollFailed(const LogTime& now) { failedAt_ = now; }

namespace {
// A rolled file's name as the stem before its last dot and the number after it.
struct NumberedName {
  std::string_view stem;
  unsigned long number = 0;
};
// The number is read after the last dot; one too large for unsigned long gives none, and such
// names are then compared as plain text.
std::optional<NumberedName> numberedName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || !allDigits(name.substr(dot + 1))) return std::nullopt;
  NumberedName numbered{name.substr(0, dot)};
  const auto [end, problem] = std::from_chars(name.data() + dot + 1, name.data() + name.size(), numbered.number);
  if (problem != std::errc()) return std::nullopt;
  return numbered;
}

// For files written within the same millisecond, the names tell: a size
// roll shifts the older files up, so ".1" is newer than ".2"; a day's later
// rolls count up, so ".2026-12-10.2" is newer than ".2026-12-10.1", which
// is newer than ".2026-12-10".
bool namedNewer(std::string_view a, std::string_view b) {
  const auto numberedA = numberedName(a);
  const auto numberedB = numberedName(b);
  if (numberedA && numberedB && numberedA->stem == numberedB->stem && numberedA->number != numberedB->number) {
    const std::string_view stem = numberedA->stem;
    // A stem ending in a date marks a day's later rolls: "svc.log.2026-12-10.1" has the stem
    // "svc.log.2026-12-10".
    const bool dayRoll = stem.size() >= 10 && isDate(stem.substr(stem.size() - 10));
    return dayRoll ? numberedA->number > numberedB->number : numberedA->number < numberedB->number;
  }
  // Names that do not share a numbered stem compare as text: "svc.log.2026-12-10" has no numbered
  // form, and "svc.log.2026-12-10.1", being longer with the same start, compares greater and so
  // counts as newer, as the day's order needs.
  return a > b;
}
}  // namespace

std::vector<RolledFile> newestFirst(std::vector<RolledFile> files) {
  std::ranges::sort(files, [](const RolledFile& a, const RolledFile& b) {
    return a.lastWrite != b.lastWrite ? a.lastWrite > b.lastWrite : namedNewer(a.name, b.name);
  });
  return files;
}

// A file goes when it falls beyond the newest keptFiles or was last written more than keptDays
// ago; keptDays of 0 or less turns the age check off, and a negative keptFiles counts as 0, so
// every file goes. Example: keptFiles 2 over three files removes the oldest; keptDays 7 also
// removes one written 8 days ago.
std::vector<std::string> rolledFilesToRemove(std::vector<RolledFile> files, int keptFiles, int keptDays,
                                             const LogTime& now) {
  files = newestFirst(std::move(files));
  std::vector<std::string> removed;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const bool beyondCount = i >= static_cast<std::size_t>(std::max(keptFiles, 0));
    const bool tooOld = keptDays > 0 && secondsBetween(files[i].lastWrite, now) > std::int64_t{keptDays} * 86400;
    if (beyondCount || tooOld) removed.push_back(std::move(files[i].name));
  }
  return removed;
}

std::string timestampedLine(const LogTime& t, std::string_view text) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", t.year, t.month, t.day, t.hour,
                t.minute, t.second, t.millisecond);
  return stamp + std::string(text);
}

// The unfinished line carries across chunks in partial_. A '\r' before '\n' is dropped, "\n\n"
// gives an empty line, and a line reaching kLongestLine characters is cut there, its rest starting
// the next line.
std::vector<std::string> OutputLines::append(std::string_view chunk) {
  std::vector<std::string> lines;
  for (char c : chunk) {
    if (c == '\n') {
      if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
      lines.push_back(std::move(partial_));
      partial_.clear();
      continue;
    }
    partial_ += c;
    if (partial_.size() >= kLongestLine) {
      lines.push_back(std::move(partial_));
      partial_.clear();
    }
  }
  return lines;
}

std::vector<std::string> OutputLines::finish() {
  std::vector<std::string> lines;
  if (!partial_.empty()) lines.push_back(std::move(partial_));
  partial_.clear();
  return lines;
}

// Only the lines from the last one holding the marker (kept itself) stay, then the last `count` of
// them. A final '\n' adds no empty line. Example: "a\nservice starting\nb\nc\n" with count 2 gives
// "b", "c".
std::vector<std::string> lastLinesSince(std::string_view text, std::string_view marker, std::size_t count) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!marker.empty() && line.find(marker) != std::string_view::npos) lines.clear();
    lines.emplace_back(line);
    start = end + 1;
  }
  if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
  return lines;
}

namespace {
// The number that follows `prefix` in the line, up to `end` (or the line's end).
std::optional<std::uint32_t> numberAfter(std::string_view line, std::string_view prefix, std::string_view end = {}) {
  // With an empty `end` the number must close the line; otherwise the text after it must start
  // with `end`. An empty prefix is found at 0, so numberAfter("3 in 500 ms", "", " in ") gives 3.
  const std::size_t at = line.find(prefix);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = line.substr(at + prefix.size());
  std::uint32_t number = 0;
  const auto [stop, problem] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
  if (problem != std::errc() || stop == rest.data()) return std::nullopt;
  const std::string_view after(stop, static_cast<std::size_t>(rest.data() + rest.size() - stop));
  if (end.empty() ? !after.empty() : after.substr(0, end.size()) != end) return std::nullopt;
  return number;
}

bool digitsAt(std::string_view text, std::size_t at, std::size_t count, int& value) {
  // Every one of the `count` characters must be consumed, so "2026" is read but "20x6" is not.
  if (text.size() < at + count) return false;
  const auto [end, problem] = std::from_chars(text.data() + at, text.data() + at + count, value);
  return problem == std::errc() && end == text.data() + at + count;
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
std::int64_t daysFromCivil(int year, int month, int day) {
  // Years are counted from March, so a leap day falls at a year's end. Trace for 1970-01-01: year
  // 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080; 584388 + 135080 - 719468 = 0.
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int yearOfEra = static_cast<int>(year - era * 400);
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}
}  // namespace

std::optional<LogTime> parseLogTime(std::string_view line) {
  // "2026-12-10 17:05:45.123 "
  LogTime t{};
  // Every digit run is read before any separator is indexed, and the && chain stops at the first
  // failure, so a line shorter than 23 characters is never indexed past its end. The day is
  // checked up to 31 whatever the month.
  const bool read = digitsAt(line, 0, 4, t.year) && digitsAt(line, 5, 2, t.month) && digitsAt(line, 8, 2, t.day) &&
                    digitsAt(line, 11, 2, t.hour) && digitsAt(line, 14, 2, t.minute) &&
                    digitsAt(line, 17, 2, t.second) && digitsAt(line, 20, 3, t.millisecond);
  if (!read || line[4] != '-' || line[7] != '-' || line[10] != ' ' || line[13] != ':' || line[16] != ':' ||
      line[19] != '.' || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31) {
    return std::nullopt;
  }
  return t;
}

std::int64_t secondsBetween(const LogTime& from, const LogTime& to) {
  // Milliseconds are left out: 23:59:59 to 00:00:01 of the next day gives 2.
  auto seconds = [](const LogTime& t) {
    return daysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
  };
  return seconds(to) - seconds(from);
}

std::string durationText(std::int64_t seconds) {
  // Leading zero units are skipped; seconds always show. 3725 gives "1 h 2 min 5 s", 86400 gives
  // "1 d 0 h 0 min 0 s", 0 or less gives "0 s".
  if (seconds < 0) seconds = 0;
  const std::int64_t parts[] = {seconds / 86400, seconds / 3600 % 24, seconds / 60 % 60, seconds % 60};
  const char* units[] = {" d", " h", " min", " s"};
  std::string text;
  for (std::size_t i = 0; i < 4; ++i) {
    if (text.empty() && parts[i] == 0 && i < 3) continue;
    if (!text.empty()) text += ' ';
    text += std::to_string(parts[i]) + units[i];
  }
  return text;
}

namespace {
// The text after `prefix` in the line; none without it.
std::optional<std::string_view> textAfter(std::string_view line, std::string_view prefix) {
  const std::size_t at = line.find(prefix);
  if (at == std::string_view::npos) return std::nullopt;
  return line.substr(at + prefix.size());
}

// "C" or "C (reason)".
void readChildExit(std::string_view rest, RunFacts& facts) {
  // "1 (stopped)" gives code 1 and reason "stopped"; any other text after the number leaves the
  // facts untouched.
  std::uint32_t code = 0;
  const auto [stop, problem] = std::from_chars(rest.data(), rest.data() + rest.size(), code);
  if (problem != std::errc() || stop == rest.data()) return;
  const std::string_view after(stop, static_cast<std::size_t>(rest.data() + rest.size() - stop));
  if (!after.empty() && !(after.starts_with(" (") && after.ends_with(')'))) return;
  facts.lastExitCode = code;
  facts.lastExitReason = after.empty() ? std::string() : std::string(after.substr(2, after.size() - 3));
  facts.serving = false;
}

// "N in D ms"
std::optional<PendingRestart> readPendingRestart(std::string_view line, std::string_view rest) {
  // "2 in 5000 ms" gives restart 2 and delay 5000, timed by the line's own stamp; a line without a
  // stamp gives none.
  const auto number = numberAfter(rest, "", " in ");
  const auto delay = numberAfter(rest, " in ", " ms");
  const auto at = parseLogTime(line);
  if (!number || !delay || !at) return std::nullopt;
  return PendingRestart{*number, *delay, *at};
}

// "what" or "what (file F)"
std::optional<JvmFailure> readJvmFailure(std::string_view line, std::string_view rest) {
  // Without " (file " or a closing ')' the whole rest is the failure and no file is named.
  const auto at = parseLogTime(line);
  if (!at) return std::nullopt;
  constexpr std::string_view kFile = " (file ";
  const std::size_t file = rest.find(kFile);
  if (file == std::string_view::npos || !rest.ends_with(')')) return JvmFailure{std::string(rest), {}, *at};
  return JvmFailure{std::string(rest.substr(0, file)),
                    std::string(rest.substr(file + kFile.size(), rest.size() - file - kFile.size() - 1)), *at};
}
}  // namespace

RunFacts latestRunFacts(std::string_view text, std::string_view startMarker) {
  RunFacts facts;
  // The count text.size() + 1 is larger than any line count, so the whole latest run is kept. Only
  // the first start-marker line sets startedAt. A new child id clears serving until a running or
  // serving-again line follows, and a restart count drops any pending restart.
  for (const std::string& line : lastLinesSince(text, startMarker, text.size() + 1)) {
    if (!facts.startedAt && line.find(startMarker) != std::string::npos) facts.startedAt = parseLogTime(line);
    if (auto id = numberAfter(line, kChildProcessLine)) {
      facts.childProcessId = id;
      facts.serving = false;
    }
    if (auto rest = textAfter(line, kChildExitLine)) readChildExit(*rest, facts);
    if (auto restart = numberAfter(line, kRestartLine, ")")) {
      facts.restarts = *restart;
      facts.pendingRestart.reset();
    }
    if (auto rest = textAfter(line, kRestartPendingLine)) facts.pendingRestart = readPendingRestart(line, *rest);
    if (line.find(kRestartCancelledLine) != std::string::npos) facts.pendingRestart.reset();
    if (line.find(kRunningLine) != std::string::npos || line.find(kServesAgainLine) != std::string::npos) {
      facts.serving = true;
    }
    if (auto rest = textAfter(line, kServiceFailedLine)) facts.failure = *rest;
    if (auto rest = textAfter(line, kJvmFailureLine)) {
      if (auto failure = readJvmFailure(line, *rest)) facts.lastJvmFailure = std::move(failure);
    }
  }
  return facts;
}

}  // namespace runvo
