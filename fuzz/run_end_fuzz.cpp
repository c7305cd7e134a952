// How a run ended and what /status says of it: whatever the child writes, cut
// into any pieces, the watch keeps bounded facts and a verdict of one code;
// whatever a service log holds, its facts make a plain status and a JSON
// object whose strings are closed and free of raw control characters.
// Input: the child's output, whose NUL bytes cut it into the lines the watch
// reads; the last piece is also read as a service log.
#include "fuzz/fuzz_support.h"
#include "service/end_rules.h"
#include "service/status_rules.h"

namespace {

void checkWatch(const std::vector<std::string>& lines) {
  runvo::ChildOutputWatch watch;
  for (const std::string& line : lines) watch.line(line);
  const runvo::ChildOutputFacts& facts = watch.facts();
  FUZZ_EXPECT(facts.errorFile.size() <= 1024 && facts.heapDump.size() <= 1024 && facts.announcedReason.size() <= 1024);
  for (const std::uint32_t systemCode : {0u, 1u}) {
    for (const bool endedByHost : {false, true}) {
      const runvo::RunVerdict verdict = runvo::judgeRunEnd(facts, systemCode, std::nullopt, endedByHost);
      // Only an announced 0, or 0 from an end the host made, is clean.
      const bool clean =
          (facts.announcedCode ? *facts.announcedCode == 0 : systemCode == 0 && endedByHost) && !facts.crashed;
      FUZZ_EXPECT(verdict.failed() != clean);
      FUZZ_EXPECT(verdict.failed() || verdict.reason.empty());
    }
  }
}

// The JSON's strings: every quote inside one is escaped, no byte below 0x20 is raw.
bool wellFormedStrings(const std::string& json) {
  bool inString = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (inString && c == '\\') {
      ++i;
      continue;
    }
    if (c == '"') inString = !inString;
  }
  return !inString && json.front() == '{' && json.back() == '}';
}

void checkStatus(const std::string& log) {
  for (const std::uint32_t state : {runvo::kStateRunning, runvo::kStateStopped}) {
    runvo::StatusInput input;
    input.serviceName = log.substr(0, 16);
    input.state = state;
    input.facts = runvo::latestRunFacts(log, "service starting");
    input.now = {2026, 12, 13, 6, 0, 0, 0};
    input.logFile = log.substr(0, 8);
    FUZZ_EXPECT(!runvo::statusLines(input).empty());
    FUZZ_EXPECT(wellFormedStrings(runvo::statusJson(input)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> texts = runvo::fuzz::textsBetweenNuls(runvo::fuzz::asText(data, size));
  checkWatch(texts);
  checkStatus(texts.back());
  return 0;
}
