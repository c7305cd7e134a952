// Packing a jar without a config: the manifest's main class and Class-Path,
// the library folder, the main class and arguments of the command line, and
// the config `init` writes for the same jar.
#include "pack/config/quick_pack.h"

#include <fstream>
#include <optional>

#include "pack/common/file_io.h"
#include "pack/jar/jar_manifest.h"
#include "pack_test_support.h"
#include "util/command_line.h"

namespace runvo::pack::testing {
namespace {

// One row of the manifest table: a label for SCOPED_TRACE, the raw manifest text, and the main
// class and Class-Path entries the parser must return. An empty mainClass means the parser finds
// none.
struct ManifestCase {
  std::string_view what;
  std::string_view text;
  std::string_view mainClass;
  std::vector<std::string> classPath;
};

// A line that starts with a space continues the one before it, with that space dropped: "com.exa"
// and " mple.Main" join as "com.example.Main". Slashes in Main-Class come back as dots. Only the
// main section counts, and it ends at the first empty line, so the Main-Class under "Name: x" is
// never seen.
const ManifestCase kManifestCases[] = {
    {"LF lines", "Manifest-Version: 1.0\nMain-Class: a.B\n", "a.B", {}},
    {"CR LF lines", "Main-Class: a.B\r\nClass-Path: lib/x.jar  y.jar\r\n\r\n", "a.B", {"lib/x.jar", "y.jar"}},
    {"CR lines", "Main-Class: a.B\rClass-Path: x.jar\r", "a.B", {"x.jar"}},
    {"continuation lines, wrapped inside a word as the jar tool wraps at 72 bytes",
     "Main-Class: com.exa\n mple.Main\nClass-Path: a.jar b\n .jar\n",
     "com.example.Main",
     {"a.jar", "b.jar"}},
    {"names in any case", "main-class: a.B\nCLASS-PATH: x.jar\n", "a.B", {"x.jar"}},
    {"slashes, which java -jar takes too", "Main-Class: com/example/Main\n", "com.example.Main", {}},
    {"spaces around the class", "Main-Class:  a.B  \n", "a.B", {}},
    {"entries split at tabs too", "Class-Path: a.jar\tb.jar\nMain-Class: a.B\n", "a.B", {"a.jar", "b.jar"}},
    {"the main section ends at the first empty line", "Manifest-Version: 1.0\n\nName: x\nMain-Class: a.B\n", "", {}},
    {"a last line without its line break", "Manifest-Version: 1.0\nMain-Class: a.B", "a.B", {}},
    {"no Main-Class", "Manifest-Version: 1.0\n", "", {}},
};

// ASSERT_TRUE leaves the whole test, not just one row. The first row that fails to parse ends the
// run with the parser's own message, and no fields are read from an error result.
TEST(JarManifest, TheMainSectionIsReadAsJavaReadsIt) {
  for (const ManifestCase& testCase : kManifestCases) {
    SCOPED_TRACE(testCase.what);
    auto manifest = parseManifest(testCase.text);
    ASSERT_TRUE(manifest.ok()) << manifest.error().message;
    EXPECT_EQ(manifest->mainClass, testCase.mainClass);
    EXPECT_EQ(manifest->classPath, testCase.classPath);
  }
}

// A refused text must fail with exactly this message, with lines counted from 1. A header needs a
// space after its colon and a non-empty name, and a continuation line needs a header before it.
TEST(JarManifest, LinesJavaRefusesAreRefused) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Manifest-Version: 1.0\nMain-Class:a.B\n", "line 2 is not \"Name: value\""},
      {": a.B\n", "line 1 is not \"Name: value\""},
      {" a.B\nMain-Class: a.B\n", "line 1 continues no header"},
  };
  // Structured bindings over pairs of manifest text and the whole expected message. EXPECT_EQ
  // compares the full message, not a part of it.
  for (const auto& [text, expected] : cases) {
    auto manifest = parseManifest(text);
    ASSERT_FALSE(manifest.ok()) << text;
    EXPECT_EQ(manifest.error().message, expected);
  }
}

TEST(JarManifest, AJarWithoutManifestHasNone) {
  // The zip holds one class and no META-INF/MANIFEST.MF. Reading it still succeeds, with present
  // false. A jar without a manifest is refused later, by loadQuickPack, as the "no manifest at
  // all" refusal case shows.
  auto manifest = readJarManifest(makeZip({{"a/B.class", "class", true}}));
  ASSERT_TRUE(manifest.ok()) << manifest.error().message;
  EXPECT_FALSE(manifest->present);
  EXPECT_TRUE(manifest->mainClass.empty());
}

// CR LF lines, closed by the empty line that ends the main section. The tests that need only a
// runnable jar reuse it.
constexpr std::string_view kMainManifest = "Manifest-Version: 1.0\r\nMain-Class: com.example.Main\r\n\r\n";

// root_, path(), write() and read() come from the ScratchDirectory base. The helpers here make the
// jar under test, a QuickPack that points into the scratch directory, and expand the '@'
// placeholders of the tables.
class QuickPackTest : public ScratchDirectory {
 protected:
  // The deflated flag picks whether the manifest entry is compressed or stored, as the "deflated"
  // and "stored" case labels use it.
  void writeJar(std::string_view name, std::string_view manifest, bool deflated = true) {
    write(name, makeJar(manifest, deflated));
  }
  // The jar defaults to app.jar in the scratch directory and the service name is always "Svc". The
  // second member is the library folder: it stays empty unless a folder is named, and is then set
  // just below.
  QuickPack quick(std::optional<std::string_view> library = std::nullopt, std::string_view jar = "app.jar") const {
    QuickPack pack{path(jar), std::nullopt, "Svc"};
    if (library) pack.libraryFolder = path(*library);
    return pack;
  }
  // '@' stands for the scratch directory.
  std::string rooted(std::string_view text) const {
    // Each '@' is replaced by the scratch directory. The next search starts after the inserted
    // text, so an '@' inside the directory's own path is never expanded again. With root "/t@x"
    // and text "@/a", the result is "/t@x/a" and the next search begins past "/t@x".
    std::string result(text);
    for (std::size_t at = result.find('@'); at != std::string::npos;
         at = result.find('@', at + root_.string().size())) {
      result.replace(at, 1, root_.string());
    }
    return result;
  }
};

// '@' in a manifest, a warning or a message stands for the scratch directory.
struct QuickCase {
  std::string_view what;
  std::string_view manifest;
  // Whether app.jar's manifest entry is compressed, passed straight to writeJar.
  bool deflated;
  std::vector<std::string_view> besideTheJar;  // jars written beside app.jar, each with its name as content
  // The --lib folder, relative to the scratch directory; nullopt packs without one.
  std::optional<std::string_view> library;
  std::string_view names;                 // key 2003 before the runtime jar is added
  std::vector<std::string_view> sources;  // the files embedded, in order
  // Defaults to empty, so rows that expect no warnings can leave it out of their initializer.
  std::vector<std::string_view> warnings = {};  // the Class-Path entries left out, and why
};

const QuickCase kQuickCases[] = {
    {"no Class-Path, a deflated manifest", kMainManifest, true, {}, std::nullopt, "app.jar", {"app.jar"}},
    {"a Class-Path, a stored manifest",
     "Main-Class: com.example.Main\nClass-Path: lib/util.jar other%20x.jar\n",
     false,
     {"lib/util.jar", "other x.jar"},
     std::nullopt,
     "app.jar;util.jar;other x.jar",
     {"app.jar", "lib/util.jar", "other x.jar"}},
    {"a Class-Path wrapped over lines, deflated",
     "Main-Class: com.example.Main\r\nClass-Path: lib/util.jar lib/mo\r\n re.zip\r\n\r\n",
     true,
     {"lib/util.jar", "lib/more.zip"},
     std::nullopt,
     "app.jar;util.jar;more.zip",
     {"app.jar", "lib/util.jar", "lib/more.zip"}},
    {"--lib: its jars in name order after the Class-Path's, each file once, other files left out",
     "Main-Class: com.example.Main\nClass-Path: lib/b.jar\n",
     true,
     // Written out of order, so that the folder's listing is unlikely to be in order by chance.
     {"lib/e.jar", "lib/b.jar", "lib/A.JAR", "lib/g.jar", "lib/c.jar", "lib/f.jar", "lib/d.jar", "lib/notes.txt",
      "lib/sub/h.jar"},
     "lib",
     "app.jar;b.jar;A.JAR;c.jar;d.jar;e.jar;f.jar;g.jar",
     {"app.jar", "lib/b.jar", "lib/A.JAR", "lib/c.jar", "lib/d.jar", "lib/e.jar", "lib/f.jar", "lib/g.jar"}},
    // As the manifests of Debian's Java packages name /usr/share/java/*.jar.
    {"absolute paths and file URLs, which stay absolute",
     "Main-Class: com.example.Main\nClass-Path: @/shared/a.jar file:@/shared/b.jar file://@/shared/c.jar\n"
     "  file://localhost@/shared/d.jar file:@/shared%20jars/e.jar file:f.jar\n",
     true,
     {"shared/a.jar", "shared/b.jar", "shared/c.jar", "shared/d.jar", "shared jars/e.jar", "f.jar"},
     std::nullopt,
     "app.jar;a.jar;b.jar;c.jar;d.jar;e.jar;f.jar",
     {"app.jar", "shared/a.jar", "shared/b.jar", "shared/c.jar", "shared/d.jar", "shared jars/e.jar", "f.jar"}},
    {"entries java runs without are left out, each named in a warning",
     "Main-Class: com.example.Main\nClass-Path: lib/util.jar lib/missing.jar @/shared/missing.jar\n"
     "  file:@/shared/gone.jar classes/ http://example.com/x.jar file://server/share/x.jar C:/lib/x.jar\n"
     "  lib/util.jar%00.jar\n",
     true,
     {"lib/util.jar"},
     std::nullopt,
     "app.jar;util.jar",
     {"app.jar", "lib/util.jar"},
     {"@/app.jar's Class-Path entry \"lib/missing.jar\" is left out: there is no \"@/lib/missing.jar\", and java -jar "
      "runs without it too",
      "@/app.jar's Class-Path entry \"@/shared/missing.jar\" is left out: there is no \"@/shared/missing.jar\", and "
      "java -jar runs without it too",
      "@/app.jar's Class-Path entry \"file:@/shared/gone.jar\" is left out: there is no \"@/shared/gone.jar\", and "
      "java -jar runs without it too",
      "@/app.jar's Class-Path entry \"classes/\" is left out: there is no \"@/classes/\", and java -jar runs without "
      "it too",
      "@/app.jar's Class-Path entry \"http://example.com/x.jar\" is left out: it names no local file, and java -jar "
      "skips it too",
      "@/app.jar's Class-Path entry \"file://server/share/x.jar\" is left out: it names no local file, and java -jar "
      "skips it too",
      "@/app.jar's Class-Path entry \"C:/lib/x.jar\" is left out: it names no local file, and java -jar skips it "
      "too",
      "@/app.jar's Class-Path entry \"lib/util.jar%00.jar\" is left out: it names no local file, and java -jar "
      "skips it too"}},
    {"a missing entry whose name --lib supplies",
     "Main-Class: com.example.Main\nClass-Path: dependency/util.jar\n",
     true,
     {"lib/util.jar"},
     "lib",
     "app.jar;util.jar",
     {"app.jar", "lib/util.jar"},
     {"@/app.jar's Class-Path entry \"dependency/util.jar\" is left out: there is no \"@/dependency/util.jar\", and "
      "java -jar runs without it too"}},
};

// The scratch directory is emptied before each row, so files left by an earlier row cannot satisfy
// a later row's Class-Path.
TEST_F(QuickPackTest, TheJarItsClassPathAndTheLibraryFolderAreEmbeddedAtTheTop) {
  for (const QuickCase& testCase : kQuickCases) {
    SCOPED_TRACE(testCase.what);
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    // '@' is expanded before the jar is built, so absolute entries point into this run's scratch
    // directory.
    writeJar("app.jar", rooted(testCase.manifest), testCase.deflated);
    // Each file holds its own path as content, so sizes differ from file to file and the size
    // check below can tell them apart.
    for (std::string_view file : testCase.besideTheJar) write(file, file);

    auto quickPlan = loadQuickPack(quick(testCase.library));
    ASSERT_TRUE(quickPlan.ok()) << quickPlan.error().message;
    std::vector<std::string> warnings;
    // The expected warnings name the scratch directory too, so they are expanded the same way
    // before comparing.
    for (std::string_view warning : testCase.warnings) warnings.push_back(rooted(warning));
    EXPECT_EQ(quickPlan->warnings, warnings);
    const PackPlan& plan = quickPlan->plan;
    // Every row's manifest names com.example.Main and quick() always passes "Svc". So every key
    // except 2003 must hold the same value in every row.
    const auto& narrow = plan.table.narrow();
    EXPECT_EQ(narrow.at(101), "Svc");
    EXPECT_EQ(narrow.at(122), "com.example.Main");
    EXPECT_EQ(narrow.at(30015), "0");  // not interactive
    EXPECT_EQ(narrow.at(30016), "on-failure");
    EXPECT_EQ(narrow.at(30050), "restart");  // an OutOfMemoryError ends the JVM
    EXPECT_EQ(narrow.at(128), "EJAVA_HOME;Y;S");
    EXPECT_FALSE(narrow.contains(121));  // the embedded jars need no class-path entry
    // The jar list depends on the row: the Class-Path and --lib decide what follows app.jar.
    EXPECT_EQ(narrow.at(2003), testCase.names);
    // ASSERT_EQ on the count comes first, so the loop below never indexes past the shorter list.
    ASSERT_EQ(plan.files.size(), testCase.sources.size());
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
      // The file the plan names, as the builder will open it.
      EXPECT_TRUE(std::filesystem::equivalent(plan.files[i].source, path(testCase.sources[i])))
          << plan.files[i].source << " and " << testCase.sources[i];
      // The recorded size must match the file's current content, which differs from file to file
      // here because each holds its own path.
      EXPECT_EQ(plan.files[i].size, read(testCase.sources[i]).size()) << testCase.sources[i];
    }
    // plan.files matched the sources one for one, so the runtime jar is not among them. It is only
    // flagged here, in line with key 2003 being read "before the runtime jar is added".
    EXPECT_TRUE(plan.embedsRuntimeJar);
  }
}

// When --lib is the folder that holds the jar itself, app.jar stays first and is not listed a
// second time among the folder's jars.
TEST_F(QuickPackTest, ALibraryFolderThatHoldsTheJarEmbedsItOnce) {
  writeJar("lib/app.jar", kMainManifest);
  write("lib/util.jar", "util");
  auto quickPlan = loadQuickPack(quick("lib", "lib/app.jar"));
  ASSERT_TRUE(quickPlan.ok()) << quickPlan.error().message;
  EXPECT_EQ(quickPlan->plan.table.narrow().at(2003), "app.jar;util.jar");
}

// One row of the refusal table. Its expected text is expanded and then searched for anywhere in
// the message, so a row can give just a distinctive part of it.
struct QuickRefusalCase {
  std::string_view what;
  std::optional<std::string_view> manifest;  // nothing: a jar without a manifest
  std::vector<std::string_view> besideTheJar;
  std::optional<std::string_view> library;
  std::string_view expected;
};

// "no manifest at all" expects the same start as "no Main-Class", up to "; ", so both paths must
// report alike. Duplicate names are found regardless of case: "shared/Util.jar" and "lib/util.jar"
// collide. A broken manifest is reported behind the jar's path, with the parser's line message
// after it.
const QuickRefusalCase kQuickRefusalCases[] = {
    {"no Main-Class",
     "Manifest-Version: 1.0\n",
     {},
     std::nullopt,
     "@/app.jar has no Main-Class in META-INF/MANIFEST.MF; name the class whose main method runs the service with "
     "--main-class CLASS"},
    {"no manifest at all", std::nullopt, {}, std::nullopt, "@/app.jar has no Main-Class in META-INF/MANIFEST.MF; "},
    // java would put these on its class path, but from the extraction
    // directory the launcher takes only the .jar and .zip files at the top.
    {"a folder",
     "Main-Class: a.B\nClass-Path: classes/\n",
     {"classes/a/B.class"},
     std::nullopt,
     "@/app.jar's Class-Path entry \"classes/\" names a folder, and only files are embedded; leave it out of the "
     "Class-Path and name it in a config's app.classpath"},
    {"a folder named without its slash",
     "Main-Class: a.B\nClass-Path: classes\n",
     {"classes/a/B.class"},
     std::nullopt,
     "Class-Path entry \"classes\" names a folder"},
    {"an absolute folder",
     "Main-Class: a.B\nClass-Path: file:@/shared/\n",
     {"shared/x.jar"},
     std::nullopt,
     "Class-Path entry \"file:@/shared/\" names a folder"},
    {"a file that would not join the class path",
     "Main-Class: a.B\nClass-Path: app.properties\n",
     {"app.properties"},
     std::nullopt,
     "Class-Path entry \"app.properties\" is no .jar or .zip file"},
    {"a broken escape",
     "Main-Class: a.B\nClass-Path: a%2.jar\n",
     {},
     std::nullopt,
     "Class-Path entry \"a%2.jar\" has a '%' that is not followed by two hex digits"},
    {"a broken manifest",
     "Main-Class: a.B\nClass-Path:x.jar\n",
     {},
     std::nullopt,
     "@/app.jar is not a readable jar: META-INF/MANIFEST.MF: line 2 is not \"Name: value\""},
    {"a library folder that is none", "Main-Class: a.B\n", {}, "absent", "--lib \"@/absent\" is not a folder"},
    {"two files of one name",
     "Main-Class: a.B\nClass-Path: one/util.jar\n",
     {"one/util.jar", "lib/util.jar"},
     "lib",
     "\"@/one/util.jar\" and \"@/lib/util.jar\" would both be embedded as util.jar"},
    {"two files of one name, one of them absolute",
     "Main-Class: a.B\nClass-Path: @/shared/Util.jar\n",
     {"shared/Util.jar", "lib/util.jar"},
     "lib",
     "\"@/shared/Util.jar\" and \"@/lib/util.jar\" would both be embedded as util.jar"},
};

TEST_F(QuickPackTest, WhatCannotBePackedIsRefusedNamingIt) {
  for (const QuickRefusalCase& testCase : kQuickRefusalCases) {
    SCOPED_TRACE(testCase.what);
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    // With a manifest, the jar is built from the expanded text. Without one, it is a zip holding a
    // single class and no manifest.
    write("app.jar", testCase.manifest ? makeJar(rooted(*testCase.manifest)) : makeZip({{"a/B.class", "class", true}}));
    for (std::string_view file : testCase.besideTheJar) write(file, file);
    auto plan = loadQuickPack(quick(testCase.library));
    // ASSERT_FALSE comes first, so a plan that loads ends the row before error() is called on a
    // good result.
    ASSERT_FALSE(plan.ok());
    // Expanding the expected text puts the scratch directory into its paths before the substring
    // search.
    EXPECT_NE(plan.error().message.find(rooted(testCase.expected)), std::string::npos) << plan.error().message;
  }
}

// Bytes too short to be a zip get the zip reader's reason, behind the same "is not a readable jar"
// prefix that a broken manifest gets.
TEST_F(QuickPackTest, AFileThatIsNoJarIsRefused) {
  write("app.jar", "no zip");
  auto plan = loadQuickPack(quick());
  ASSERT_FALSE(plan.ok());
  EXPECT_EQ(plan.error().message, rooted("@/app.jar is not a readable jar: it is too short to be a zip file"));
}

// option is the --main-class value, or nullopt to use the manifest's. stored is what key 122 must
// hold afterwards.
struct MainClassCase {
  std::string_view what;
  std::string_view manifest;
  std::optional<std::string> option;  // --main-class
  std::string_view stored;
};

// A nested-class name with '$' is accepted as a --main-class value.
const MainClassCase kMainClassCases[] = {
    {"the manifest's", kMainManifest, std::nullopt, "com.example.Main"},
    // A jar's Main-Class is often its console or client, not the server.
    {"--main-class in place of the manifest's", kMainManifest, "org.example.Server", "org.example.Server"},
    {"--main-class where the manifest names none", "Manifest-Version: 1.0\n", "org.example.Server$Main",
     "org.example.Server$Main"},
};

TEST_F(QuickPackTest, TheMainClassIsTheOptionsElseTheManifests) {
  for (const MainClassCase& testCase : kMainClassCases) {
    SCOPED_TRACE(testCase.what);
    // The jar holds the class the option names: the build looks it up.
    std::vector<std::string> classes{"com.example.Main"};
    // The option's class is added next to com.example.Main, so the build's lookup can find it
    // inside the jar.
    if (testCase.option) classes.push_back(*testCase.option);
    write("app.jar", makeJar(testCase.manifest, true, classes));
    QuickPack pack = quick();
    // Assigned even when nullopt, so the row without the option falls back to the manifest's
    // class.
    pack.mainClass = testCase.option;
    auto quickPlan = loadQuickPack(pack);
    ASSERT_TRUE(quickPlan.ok()) << quickPlan.error().message;
    EXPECT_EQ(quickPlan->plan.table.narrow().at(122), testCase.stored);
  }
}

// The launcher splits key 124 into the words main receives.
std::vector<std::string> storedArguments(const PackPlan& plan) {
  // Key 124 is split with the launcher's own splitter, so the test checks what main would receive,
  // not the stored text. Bytes are copied element by element into wide strings and back, so a
  // Windows-1252 byte such as 0xE9 comes back unchanged.
  const std::string& stored = plan.table.narrow().at(124);
  ArgumentVector words;
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  // After a failed split, whatever words holds is still returned and compared by the caller.
  EXPECT_TRUE(trySplitCommandLine(WideString(stored.begin(), stored.end()), words)) << stored;
  std::vector<std::string> narrow;
  for (const WideString& word : words) narrow.emplace_back(word.begin(), word.end());
  return narrow;
}

TEST_F(QuickPackTest, TheArgumentsReachMainAsGivenInOrder) {
  writeJar("app.jar", kMainManifest);
  QuickPack pack = quick();
  auto withoutArguments = loadQuickPack(pack);
  ASSERT_TRUE(withoutArguments.ok()) << withoutArguments.error().message;
  // Without arguments, key 124 is left out of the table, not stored empty.
  EXPECT_FALSE(withoutArguments->plan.table.narrow().contains(124));

  // The words cover a space inside a word, a single quote, double quotes, an empty word, a
  // trailing backslash and a non-ASCII letter. Each must reach main as one word, in order.
  pack.arguments = {"--port", "8080", "two words", "it's", "say \"hi\"", "", "C:\\data\\", "caf\u00e9"};
  auto quickPlan = loadQuickPack(pack);
  ASSERT_TRUE(quickPlan.ok()) << quickPlan.error().message;
  // Everything but the last word must come back exactly as given.
  std::vector<std::string> expected = pack.arguments;
  expected.back() = "caf\xe9";  // as Windows-1252 stores it
  EXPECT_EQ(storedArguments(quickPlan->plan), expected);
}

// One refused set of options. serviceName defaults to "Svc", so only the service-name rows set it,
// as their last field.
struct OptionRefusalCase {
  std::string_view what;
  std::optional<std::string> mainClass;
  std::vector<std::string> arguments;
  std::string_view expected;
  std::string serviceName = "Svc";
};

// Each message starts with the option and its value, with control characters shown escaped as \t
// or \n. A word holding both kinds of quote is refused, because the launcher's splitter cannot
// give it back.
const OptionRefusalCase kOptionRefusalCases[] = {
    {"a class named by its path", "com/example/Main", {},
     "--main-class \"com/example/Main\" is no class name: it holds '/'; write the package with dots, as in "
     "com.example.Main"},
    {"a class file", "com.example.Main.class", {},
     "--main-class \"com.example.Main.class\" is no class name: it ends in .class; name the class, not its file"},
    {"an argument typed into the name", "org.example.Server --port", {},
     "--main-class \"org.example.Server --port\" is no class name: it holds a space or a control character"},
    {"an empty part", "org..Server", {}, "--main-class \"org..Server\" is no class name: it has an empty part"},
    {"an empty name", "", {}, "--main-class \"\" is no class name: it is empty"},
    {"a class name the narrow table cannot hold", "org.example.\u0141odz", {},
     "--main-class \"org.example.\u0141odz\": character U+0141 '\u0141' has no Windows-1252 form"},
    {"an argument with both quotes", std::nullopt, {"fine", "it's \"quoted\""},
     "--arg: the word <it's \"quoted\"> holds both a double and a single quote, which the launcher cannot read "
     "back"},
    {"an argument the narrow table cannot hold", std::nullopt, {"\u0141odz"},
     "--arg \"\u0141odz\": character U+0141 '\u0141' has no Windows-1252 form"},
    // No field takes a control character; messages show it escaped.
    {"a class name with a tab", "org.example.\tServer", {},
     "--main-class \"org.example.\\tServer\" is no class name: it holds a space or a control character"},
    {"an argument with a line break", std::nullopt, {"x'\n[raw]\n5001 = 'injected'"},
     "--arg \"x'\\n[raw]\\n5001 = 'injected'\" holds the control character U+000A (line feed), which no config "
     "field takes"},
    {"a service name with a line break", std::nullopt, {},
     "--name \"Svc\\n\" holds the control character U+000A (line feed), which no config field takes", "Svc\n"},
    {"a service name the narrow table cannot hold", std::nullopt, {},
     "--name \"\u0141odz\": character U+0141 '\u0141' has no Windows-1252 form", "\u0141odz"},
};

// Refused before anything is made of them: init writes no config that a
// build would refuse for what the command line gave.
TEST_F(QuickPackTest, UnusableOptionsAreRefusedAndInitWritesNothing) {
  // The jar is written once: these rows differ only in their options, and the jar is valid for all
  // of them.
  writeJar("app.jar", kMainManifest);
  for (const OptionRefusalCase& testCase : kOptionRefusalCases) {
    SCOPED_TRACE(testCase.what);
    QuickPack pack = quick();
    pack.mainClass = testCase.mainClass;
    pack.arguments = testCase.arguments;
    pack.serviceName = testCase.serviceName;
    auto quickPlan = loadQuickPack(pack);
    ASSERT_FALSE(quickPlan.ok());
    // A find result of 0 means the message starts with the expected text; anything after it may
    // vary.
    EXPECT_EQ(quickPlan.error().message.find(testCase.expected), 0u) << quickPlan.error().message;
    // writeQuickConfig must refuse with exactly the quick path's message, and must leave no config
    // file behind.
    auto written = writeQuickConfig(pack, path("runvo.toml"));
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message, quickPlan.error().message);
    EXPECT_FALSE(std::filesystem::exists(path("runvo.toml")));
  }
}

// Every jar of Debian's Java packages names its libraries by absolute paths
// in /usr/share/java; jetty9-start.jar of libjetty9-java names one.
TEST_F(QuickPackTest, ADebianJarIsPackedWithTheLibraryItsManifestNames) {
  const std::filesystem::path jar = "/usr/share/java/jetty9-start.jar";
  // GTEST_SKIP marks the test skipped rather than failed where the package is not installed.
  if (!std::filesystem::exists(jar)) GTEST_SKIP() << jar << " is not installed (Debian package libjetty9-java)";
  auto quickPlan = loadQuickPack(QuickPack{jar, std::nullopt, "Jetty"});
  ASSERT_TRUE(quickPlan.ok()) << quickPlan.error().message;
  // The manifest's absolute /usr/share/java entry resolves, so nothing is left out and no warning
  // is given.
  EXPECT_TRUE(quickPlan->warnings.empty());
  EXPECT_EQ(quickPlan->plan.table.narrow().at(122), "org.eclipse.jetty.start.Main");
  EXPECT_EQ(quickPlan->plan.table.narrow().at(2003), "jetty9-start.jar;jetty9-util.jar");
}

// The quick path has no file to point at: its problems name the lines of the
// config that init writes for the same jar.
TEST_F(QuickPackTest, ProblemsOfTheQuickPathNameTheLinesOfTheConfigInitWrites) {
  // The Class-Path names a file that has the runtime jar's name, so the stored-name check refuses
  // it even though the file exists.
  writeJar("app.jar", "Main-Class: a.B\nClass-Path: runvo-runtime.jar\n");
  write("runvo-runtime.jar", "a jar of that name");
  auto quickPlan = loadQuickPack(quick());
  ASSERT_FALSE(quickPlan.ok());
  // The same position and field text are expected from both paths. Only the prefix differs: the
  // quick path says "the config made from" the jar, while a written config gives its own path.
  const std::string problem = ":38: files[2]: the name \"runvo-runtime.jar\" is taken by the runtime jar";
  EXPECT_EQ(quickPlan.error().message.find(rooted("the config made from @/app.jar" + problem)), 0u)
      << quickPlan.error().message;

  // init writes this config without refusing it. The problem only shows up when the written file
  // is loaded.
  ASSERT_TRUE(writeQuickConfig(quick(), path("runvo.toml")).ok());
  auto plan = loadPackConfig(path("runvo.toml"));
  ASSERT_FALSE(plan.ok());
  EXPECT_EQ(plan.error().message.find(rooted("@/runvo.toml" + problem)), 0u) << plan.error().message;
}

// Both tables are compared whole. Each file is compared by stored name, by identity on disk and by
// size. Sources are compared with equivalent because a config in another folder names them by a
// different path.
void expectSamePlan(const PackPlan& actual, const PackPlan& expected) {
  EXPECT_EQ(actual.table.narrow(), expected.table.narrow());
  EXPECT_EQ(actual.table.wide(), expected.table.wide());
  ASSERT_EQ(actual.files.size(), expected.files.size());
  for (std::size_t i = 0; i < actual.files.size(); ++i) {
    EXPECT_EQ(actual.files[i].storedName, expected.files[i].storedName);
    EXPECT_TRUE(std::filesystem::equivalent(actual.files[i].source, expected.files[i].source))
        << actual.files[i].source << " and " << expected.files[i].source;
    EXPECT_EQ(actual.files[i].size, expected.files[i].size);
  }
}

// mainClass and arguments go into the QuickPack as the --main-class and --arg values.
struct InitCase {
  std::string_view what;
  std::string_view manifest;
  std::optional<std::string> mainClass;
  std::vector<std::string> arguments;
  std::vector<std::string_view> configLines;  // in the config wherever it is written
};

// The first row expects only the restart line. The second expects main_class and arguments lines
// from the options, and absolute entries, plain or file: URL, written as plain absolute sources.
// The missing lib/gone.jar shows up only as a warning.
const InitCase kInitCases[] = {
    {"the manifest alone", "Main-Class: com.example.Main\nClass-Path: lib/util.jar\n", std::nullopt, {},
     {"restart = 'on-failure'\n"}},
    {"--main-class, --arg, and absolute and missing Class-Path entries",
     "Main-Class: com.example.Cli\nClass-Path: lib/util.jar @/shared/abs.jar file:@/shared/url.jar lib/gone.jar\n",
     "org.example.Server",
     {"--port", "8080", "two words"},
     {"main_class = 'org.example.Server'\n", "arguments = ['--port', '8080', 'two words']\n",
      "source = '@/shared/abs.jar'\n", "source = '@/shared/url.jar'\n"}},
};

TEST_F(QuickPackTest, TheConfigInitWritesLoadsAsTheQuickPath) {
  // Written once for every row. lib/extra.jar is named by no Class-Path, so it can only reach the
  // plan through --lib "lib".
  for (std::string_view file : {"lib/util.jar", "lib/extra.jar", "shared/abs.jar", "shared/url.jar"}) write(file, file);
  for (const InitCase& testCase : kInitCases) {
    SCOPED_TRACE(testCase.what);
    writeJar("app.jar", rooted(testCase.manifest));
    QuickPack pack = quick("lib");
    pack.mainClass = testCase.mainClass;
    pack.arguments = testCase.arguments;
    auto quickPlan = loadQuickPack(pack);
    ASSERT_TRUE(quickPlan.ok()) << quickPlan.error().message;
    // Beside the jar, and in another folder, where the sources must lead back.
    for (std::string_view config : {"runvo.toml", "deeper/conf/service.toml"}) {
      SCOPED_TRACE(config);
      // remove does nothing when the file is absent, so the first row is unaffected.
      std::filesystem::remove(path(config));  // the previous case's
      std::filesystem::create_directories(path(config).parent_path());
      auto written = writeQuickConfig(pack, path(config));
      ASSERT_TRUE(written.ok()) << written.error().message;
      // Every row has a main class, from the manifest or the option, so the written config must
      // name it.
      EXPECT_TRUE(written->namesMainClass);
      EXPECT_EQ(written->warnings, quickPlan->warnings);
      for (std::string_view line : testCase.configLines) {
        // Each expected line is expanded and searched for in the written text. On failure the
        // whole text is printed next to it.
        EXPECT_NE(written->text.find(rooted(line)), std::string::npos) << rooted(line) << "\n" << written->text;
      }
      auto plan = loadPackConfig(path(config));
      ASSERT_TRUE(plan.ok()) << plan.error().message;
      // Loading the written file must give the same plan as the quick path, whichever folder the
      // config sits in.
      expectSamePlan(*plan, quickPlan->plan);
    }
  }
}

TEST_F(QuickPackTest, InitNeverReplacesAFile) {
  writeJar("app.jar", kMainManifest);
  // A file with known content stands at the target path, so the test can check that init leaves it
  // untouched.
  write("runvo.toml", "mine");
  auto written = writeQuickConfig(quick(), path("runvo.toml"));
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message, rooted("\"@/runvo.toml\" exists already, and init does not replace it; remove "
                                            "it, or name another file with -o"));
  // Bytes are compared so the check proves the original four bytes are still there, with nothing
  // written over them.
  EXPECT_EQ(read("runvo.toml"), (Bytes{'m', 'i', 'n', 'e'}));
}

TEST_F(QuickPackTest, InitLeavesAMissingMainClassToBeFilledIn) {
  // The manifest names no main class and no option is given. init still writes a config, but
  // reports namesMainClass false.
  writeJar("app.jar", "Manifest-Version: 1.0\n");
  auto written = writeQuickConfig(quick(), path("runvo.toml"));
  ASSERT_TRUE(written.ok()) << written.error().message;
  EXPECT_FALSE(written->namesMainClass);
  auto plan = loadPackConfig(path("runvo.toml"));
  // The written config fails to load on the missing app.main_class until someone fills it in.
  ASSERT_FALSE(plan.ok());
  EXPECT_NE(plan.error().message.find("missing required field app.main_class"), std::string::npos)
      << plan.error().message;
}

// Quotes in names stay inside their strings and comments: nothing of a name
// becomes config. (No field takes a line break: such names are refused.)
TEST_F(QuickPackTest, NamesAreQuotedForTheConfig) {
  // Single quotes, double quotes, a bracket and '#' appear in the jar's name, the folder's name,
  // the service name and the arguments. Each must come back unchanged after a write and load, so
  // none of them may end a string or start config of its own.
  writeJar("it's app.jar", kMainManifest);
  const std::string library = "lib' ] # \"";
  write(library + "/util.jar", "lib jar");
  QuickPack pack{path("it's app.jar"), path(library), "Bob's \"Service\"", "org.example.Server",
                 {"x', '5001 = injected", "\", \"5002 = injected"}};
  ASSERT_TRUE(writeQuickConfig(pack, path("runvo.toml")).ok());
  auto plan = loadPackConfig(path("runvo.toml"));
  ASSERT_TRUE(plan.ok()) << plan.error().message;
  EXPECT_EQ(plan->table.narrow().at(101), "Bob's \"Service\"");
  EXPECT_EQ(plan->table.narrow().at(2003), "it's app.jar;util.jar");
  EXPECT_EQ(storedArguments(*plan), pack.arguments);
}

// A path is written into the config as it is, so one that no field takes is
// refused before anything is written.
TEST_F(QuickPackTest, APathWithAControlCharacterIsRefusedAndInitWritesNothing) {
  writeJar("app.jar", kMainManifest);
  // The library folder's name holds a line break, which the config writer cannot put inside a
  // string.
  write("lib\n[raw]/util.jar", "lib jar");
  auto written = writeQuickConfig(quick("lib\n[raw]"), path("runvo.toml"));
  ASSERT_FALSE(written.ok());
  // The refusal names the file found inside the folder, with the line break escaped, not the --lib
  // value itself.
  EXPECT_EQ(written.error().message, rooted("\"@/lib\\n[raw]/util.jar\" holds the control character U+000A (line "
                                            "feed), which no config field takes; rename it"));
  EXPECT_FALSE(std::filesystem::exists(path("runvo.toml")));
}

}  // namespace
}  // namespace runvo::pack::testing
