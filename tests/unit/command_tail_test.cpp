/*
 * Tests how the launcher reads its command line in two steps. commandTail drops the program name
 * and the blanks after it from the raw line. parseVerb reads the rest as a verb with one of four
 * prefixes, then an optional "non-interactive", an optional "--json", and the service name. The
 * tables pin down exact edge cases: case, prefixes, quoting, and how many spaces are taken.
 */
#include <gtest/gtest.h>

#include "launcher/command_tail.h"

namespace runvo {
namespace {

// A quoted program name ends at its closing quote, even with no blank after it. A name with no
// closing quote takes the whole line, leaving an empty tail. An unquoted name ends at the first
// space or tab. Trailing blanks of the tail are kept.
TEST(CommandTail, SkipsTheProgramNameAndTheBlanksAfterIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"\"C:\\Program Files\\svc.exe\" /install x", "/install x"},
      {"\"C:\\no closing quote /install", ""},
      {"svc.exe   /status ", "/status "},
      {"svc.exe\t\t-stop", "-stop"},
      {"svc.exe", ""},
      {"\"svc.exe\"/install", "/install"},
      {"", ""},
  };
  for (const auto& [line, tail] : cases) EXPECT_EQ(commandTail(line), tail) << line;
}

// The prefix is one of "-", "--", "/" or "/-", and the word is matched whole and by case:
// "/INSTALL" and "/statusx" are Unknown. A word without a prefix, and an empty tail, give None,
// not Unknown. Text after a space does not change the verb.
TEST(VerbParsing, PrefixesAndVerbs) {
  const std::pair<const char*, Verb> cases[] = {
      {"-install", Verb::Install},        {"--install", Verb::Install},
      {"/install", Verb::Install},        {"/-install", Verb::Install},
      {"//install", Verb::Unknown},       {"/INSTALL", Verb::Unknown},
      {"install", Verb::None},            {"/install-auto", Verb::InstallAuto},
      {"/install-demand", Verb::InstallDemand}, {"/uninstall", Verb::Uninstall},
      {"/stop", Verb::Stop},              {"/start", Verb::Start},
      {"/status", Verb::Status},          {"/statusx", Verb::Unknown},
      {"", Verb::None},                   {"/", Verb::Unknown},
      {"/help", Verb::Help},              {"-h", Verb::Help},
      {"/?", Verb::Help},                 {"--help", Verb::Help},
      {"/run", Verb::Run},                {"--run", Verb::Run},
      {"/install-delayed", Verb::InstallDelayed}, {"--restart", Verb::Restart},
      {"-restart MyService", Verb::Restart},
      {"-run MyService", Verb::Run},      {"/bogus", Verb::Unknown},
  };
  for (const auto& [tail, verb] : cases) EXPECT_EQ(parseVerb(tail).verb, verb) << tail;
}

// Exactly one space after the verb or option is taken, so "/status  Two" keeps a leading space in
// the name. non-interactive counts only as the first word after the verb. Quotes around the whole
// name are removed, leaving "" as an empty name, while a lone quote is kept.
TEST(VerbParsing, OptionsAndServiceNameOverride) {
  struct Case {
    const char* tail;
    bool interactive;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"/install MyService", true, "MyService"},
      {"/install non-interactive", false, std::nullopt},
      {"/install non-interactive My Service", false, "My Service"},
      {"/install My Service non-interactive", true, "My Service non-interactive"},
      {"/install non-interactive non-interactive", false, std::nullopt},
      {"/status ", true, std::nullopt},
      {"/status  Two", true, " Two"},
      {"/stop MyService", true, "MyService"},
      // The option is matched on its 15 letters; what follows them directly
      // stands where the next space would be.
      {"/install non-interactiveXY", false, "Y"},
      {"/install non-interactiveX", false, std::nullopt},
      {"/bogus Name", true, "Name"},
      // cmd passes the quotes a person types around a name with spaces.
      {"/status \"My Service\"", true, "My Service"},
      {"/install non-interactive \"My Service\"", false, "My Service"},
      {"/status \"", true, "\""},
      {"/status \"\"", true, ""},
  };
  for (const Case& c : cases) {
    const VerbRequest r = parseVerb(c.tail);
    EXPECT_EQ(r.interactive, c.interactive) << c.tail;
    EXPECT_EQ(r.serviceName, c.name) << c.tail;
  }
}

// --json counts only as its own word, after the verb or non-interactive and before the name. Later
// in the line it stays part of the name, and "--jsonic" is a name as well.
TEST(VerbParsing, JsonIsAWordOfItsOwnBeforeTheName) {
  struct Case {
    const char* tail;
    bool json;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"/status --json", true, std::nullopt},
      {"/status --json My Service", true, "My Service"},
      {"/status non-interactive --json Svc", true, "Svc"},
      {"/status My Service --json", false, "My Service --json"},
      {"/status --jsonic", false, "--jsonic"},
      {"/status", false, std::nullopt},
  };
  for (const Case& c : cases) {
    const VerbRequest r = parseVerb(c.tail);
    EXPECT_EQ(r.json, c.json) << c.tail;
    EXPECT_EQ(r.serviceName, c.name) << c.tail;
  }
}

TEST(VerbParsing, AnOverlongServiceNameIsCutToTheBuffer) {
  // 20000 characters, far more than the name buffer holds.
  const std::string tail = "/status " + std::string(20000, 'x');
  const VerbRequest r = parseVerb(tail);
  ASSERT_TRUE(r.serviceName);
  // The name is cut to one less than kServiceNameCapacity, rather than being refused.
  EXPECT_EQ(r.serviceName->size(), kServiceNameCapacity - 1);
}

}  // namespace
}  // namespace runvo
