// The main class looked up in the embedded jars at build time: the class
// file reader, the lookup's verdicts, and what the config loader makes of
// them (a refusal where the embedded jars are the whole class path, else a
// warning).
#include "pack/jar/class_file.h"
#include "pack/jar/main_class_lookup.h"
#include "pack_test_support.h"

namespace runvo::pack::testing {
namespace {

// Copies the characters byte for byte; no encoding is applied.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(ClassFile, TheSuperclassAndTheMainMethodAreRead) {
  struct Case {
    std::string_view what;
    std::vector<ClassMethod> methods;
    bool declaresMain;
  };
  // Only kMainMethod counts as main. A method named main is not enough if it lacks either the
  // public (0x0001) or the static (0x0008) flag, or has another descriptor or return type.
  const Case cases[] = {
      {"main", {{"run", "()V", 0x0001}, kMainMethod}, true},
      {"no methods", {}, false},
      {"main not static", {{"main", "([Ljava/lang/String;)V", 0x0001}}, false},
      {"main not public", {{"main", "([Ljava/lang/String;)V", 0x0008}}, false},
      {"main without the String array", {{"main", "()V"}}, false},
      {"main returning int", {{"main", "([Ljava/lang/String;)I"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = bytesOf(makeClass("a/B", "a/Base", c.methods));
    auto facts = readClassFacts(bytes);
    ASSERT_TRUE(facts.ok()) << facts.error().message;
    // The superclass is read in every case, including a class with no methods.
    EXPECT_EQ(facts->superName, "a/Base");
    EXPECT_EQ(facts->declaresMain, c.declaresMain);
  }
}

TEST(ClassFile, DamagedClassFilesAreRefusedWithoutReadingPastTheirEnd) {
  const std::string whole = makeClass("a/B", "java/lang/Object", {kMainMethod});
  ASSERT_TRUE(readClassFacts(bytesOf(whole)).ok());
  // Every cut short of the methods' end (the last two bytes count the class's
  // attributes, which are not read) fails; none reads past the end (ASan watches).
  for (std::size_t size = 0; size < whole.size() - 2; ++size) {
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_FALSE(readClassFacts(cut).ok()) << size;
  }
  std::string unknownTag = whole;
  // The magic takes 4 bytes, the two version numbers 4 and the constant count 2, so byte 10 is the
  // first constant's tag.
  unknownTag[10] = 2;  // the first constant's tag: 2 is no tag
  EXPECT_EQ(readClassFacts(bytesOf(unknownTag)).error().message, "the class file's constant pool holds an unknown tag 2");
  // A zip's opening bytes show that the magic check comes first.
  EXPECT_EQ(readClassFacts(bytesOf("PK\x03\x04")).error().message,
            "it is no class file (it does not start with 0xCAFEBABE)");
}

class MainClassTest : public ScratchDirectory {
 protected:
  void SetUp() override {
    ScratchDirectory::SetUp();
    // The classes cover each verdict. Server's superclass is in lib.jar while Lost's superclass is
    // in no jar. Broken is only the magic number, Outer$Inner is a nested class with main, and
    // Widget extends a JDK class.
    writeJarOf("app.jar", {{"com/example/Main.class", makeClass("com/example/Main", "java/lang/Object", {kMainMethod})},
                           {"com/example/Tool.class", makeClass("com/example/Tool", "java/lang/Object", {})},
                           {"com/example/Server.class", makeClass("com/example/Server", "org/lib/Base", {})},
                           {"com/example/Lost.class", makeClass("com/example/Lost", "org/other/Gone", {})},
                           {"com/example/Outer$Inner.class",
                            makeClass("com/example/Outer$Inner", "java/lang/Object", {kMainMethod})},
                           {"com/example/Broken.class", "\xCA\xFE\xBA\xBE"},
                           {"com/example/Widget.class", makeClass("com/example/Widget", "java/awt/Frame", {})}});
    writeJarOf("lib.jar", {{"org/lib/Base.class", makeClass("org/lib/Base", "java/lang/Object", {kMainMethod})}});
    // This file has a .jar name but is no zip. It tests how a jar that cannot be read affects the
    // lookup.
    write("notes.jar", "not a zip");
  }

  void writeJarOf(std::string_view name, const std::vector<std::pair<std::string, std::string>>& classes) {
    // The manifest comes first, followed by the classes in the order given.
    std::vector<ZipMember> members{{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n", true}};
    for (const auto& [entry, content] : classes) members.push_back({entry, content, true});
    write(name, makeZip(members));
  }

  std::vector<SearchedJar> jars(std::initializer_list<std::string_view> names) const {
    std::vector<SearchedJar> list;
    // The first field is the name used in messages, and the second is the file on disk.
    for (std::string_view name : names) list.push_back({std::string(name), path(name)});
    return list;
  }
};

TEST_F(MainClassTest, TheLookupSaysWhatJavaWillFind) {
  struct Case {
    std::string_view mainClass;
    std::initializer_list<std::string_view> jars;
    MainClassVerdict verdict;
    std::string_view jar;     // the jar that holds the class
    std::string_view reason;  // Unknown: the start of why
  };
  // An unreadable jar matters only when no readable jar holds the class. notes.jar before app.jar
  // still gives Runs, but a class that is missing everywhere becomes Unknown, not NotFound. An
  // empty expected reason matches any reason.
  const Case cases[] = {
      {"com.example.Main", {"app.jar", "lib.jar"}, MainClassVerdict::Runs, "app.jar", ""},
      {"com.example.Outer$Inner", {"app.jar"}, MainClassVerdict::Runs, "app.jar", ""},
      // main inherited from a superclass in another jar, which java runs too
      {"com.example.Server", {"app.jar", "lib.jar"}, MainClassVerdict::Runs, "app.jar", ""},
      {"com.example.Mian", {"app.jar", "lib.jar"}, MainClassVerdict::NotFound, "", ""},
      // class names are case-sensitive, unlike the manifest's
      {"com.example.main", {"app.jar"}, MainClassVerdict::NotFound, "", ""},
      {"com.example.Tool", {"app.jar"}, MainClassVerdict::NoMainMethod, "app.jar", ""},
      {"com.example.Widget", {"app.jar"}, MainClassVerdict::NoMainMethod, "app.jar", ""},
      {"com.example.Server", {"app.jar"}, MainClassVerdict::Unknown, "app.jar",
       "its superclass org/lib/Base is in none of the embedded jars"},
      {"com.example.Lost", {"app.jar", "lib.jar"}, MainClassVerdict::Unknown, "app.jar",
       "its superclass org/other/Gone"},
      {"com.example.Broken", {"app.jar"}, MainClassVerdict::Unknown, "app.jar",
       "com/example/Broken.class: the class file ends in its header"},
      // a jar that cannot be read may hold it
      {"com.example.Mian", {"app.jar", "notes.jar"}, MainClassVerdict::Unknown, "", "notes.jar is no readable jar"},
      {"com.example.Main", {"notes.jar", "app.jar"}, MainClassVerdict::Runs, "app.jar", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mainClass);
    const MainClassFinding finding = lookUpMainClass(c.mainClass, jars(c.jars));
    EXPECT_EQ(finding.verdict, c.verdict);
    EXPECT_EQ(finding.jar, c.jar);
    EXPECT_TRUE(finding.reason.starts_with(c.reason)) << finding.reason;
  }
}

TEST_F(MainClassTest, TheBuildRefusesAMainClassJavaCannotRunWhereTheJarsAreTheWholeClassPath) {
  struct Case {
    std::string_view what;
    std::string_view config;
    std::string_view refusal;  // empty: built
    std::string_view warning;  // empty: none
  };
  const std::string files = "[[files]]\nsource = 'app.jar'\n[[files]]\nsource = 'lib.jar'\n";
  // A refusal happens only when the embedded jars are the whole class path. A class path entry or
  // a -Djava.class.path option turns the same finding into a warning. An undecided (Unknown)
  // verdict is always only a warning.
  const Case cases[] = {
      {"found", "service.name = 'S'\napp.main_class = 'com.example.Main'\n", "", ""},
      {"misspelt", "service.name = 'S'\napp.main_class = 'com.example.Mian'\n",
       "app.toml:2: app.main_class \"com.example.Mian\" is in none of the embedded jars (searched: app.jar, lib.jar)",
       ""},
      {"without main", "service.name = 'S'\napp.main_class = 'com.example.Tool'\n",
       "app.toml:2: app.main_class \"com.example.Tool\" in app.jar has no public static void main(String[]), nor "
       "inherits one",
       ""},
      {"a class path that names more", "service.name = 'S'\napp.main_class = 'com.example.Mian'\n"
       "app.classpath = [{ dir = 'classes', required = false }]\n", "",
       "app.toml:2: app.main_class \"com.example.Mian\" is in none of the embedded jars (searched: app.jar, lib.jar); "
       "the class path names more than the embedded jars, where it may be"},
      {"a JVM option that sets the class path", "service.name = 'S'\napp.main_class = 'com.example.Tool'\n"
       "jvm.options = ['-Djava.class.path=C:\\\\app\\\\classes']\n", "",
       "app.toml:2: app.main_class \"com.example.Tool\" in app.jar has no public static void main(String[]), nor "
       "inherits one; the class path names more"},
      {"undecided", "service.name = 'S'\napp.main_class = 'com.example.Lost'\n", "",
       "app.toml:2: app.main_class \"com.example.Lost\" was not checked: its superclass org/other/Gone is in none of "
       "the embedded jars"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto plan = load(std::string(c.config) + files);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(plan.ok());
      EXPECT_EQ(plan.error().message, c.refusal);
      continue;
    }
    ASSERT_TRUE(plan.ok()) << plan.error().message;
    if (c.warning.empty()) {
      // The message is evaluated only on failure, so `front()` is never reached on an empty list.
      EXPECT_TRUE(plan->warnings.empty()) << plan->warnings.front();
    } else {
      ASSERT_EQ(plan->warnings.size(), 1u);
      EXPECT_TRUE(plan->warnings.front().starts_with(c.warning)) << plan->warnings.front();
    }
  }
}

// A jar embedded into a folder of its own is not on the class path by
// itself, and so not searched; without any jar to search nothing is said.
TEST_F(MainClassTest, OnlyTheJarsOnTheClassPathAreSearched) {
  // The jar is named into lib/, which is off the class path. Nothing is searched, so neither a
  // refusal nor a warning comes.
  auto plan = load("service.name = 'S'\napp.main_class = 'com.example.Mian'\n[[files]]\nsource = 'app.jar'\n"
                   "name = 'lib/app.jar'\n");
  ASSERT_TRUE(plan.ok()) << plan.error().message;
  EXPECT_TRUE(plan->warnings.empty());
  auto userFolder = load("service.name = 'S'\napp.main_class = 'com.example.Mian'\n[[files]]\nsource = 'app.jar'\n"
                         "name = 'user/app.jar'\n");
  ASSERT_FALSE(userFolder.ok());
  // A jar under user/ is searched, and its name is shown with a Windows backslash.
  EXPECT_EQ(userFolder.error().message,
            "app.toml:2: app.main_class \"com.example.Mian\" is in none of the embedded jars (searched: user\\app.jar)");
}

}  // namespace
}  // namespace runvo::pack::testing
