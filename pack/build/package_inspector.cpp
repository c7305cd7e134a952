/*
 * Reads a Windows Installer package through msitools and turns it into an Inspection listing.
 * readTables asks msiinfo which tables exist and exports Property, File, ServiceInstall and
 * CustomAction, each parsed by parseExportedTable into rows of column name to text.
 * inspectInstallerPackage then has msiextract unpack the files into a temporary WorkFolder and
 * keeps the .exe files that inspectExecutable accepts. For each it finds the File key, so
 * registeredServices can tell which service the package registers. The listing gives the product
 * properties first, then the sorted, deduplicated service names, then each runvo executable's own
 * listing; the Windows build refuses packages outright.
 */
#include "pack/build/package_inspector.h"

#include <algorithm>
#include <array>
#include <optional>

#include "pack/common/file_io.h"
#include "pack/common/platform.h"
#include "pack/common/text_encoding.h"
#include "payload/config_keys.h"

namespace runvo::pack {

namespace {

// The eight bytes that startsLikeInstallerPackage compares against the start of a file.
constexpr std::array<std::uint8_t, 8> kCompoundFileMagic{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// msiinfo export writes the column names, the column types, then the table name and keys before
// any row, so rows start on the fourth line.
constexpr std::size_t kExportHeaderLines = 3;

// The lines of a text, without their CR LF or LF ends.
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    // find gives npos when no line feed is left, so min clamps end to the size and an unterminated
    // last line is still taken; "a\r\nb" gives "a" and "b".
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Steps past the line feed; "a\n" gives just "a", because the loop stops once the text is
    // empty, while "a\n\nb" keeps an empty middle line.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

// Splits at every tab, so n tabs give n+1 fields, adjacent tabs give empty fields and an empty
// line gives one empty field; positions stay aligned with the columns.
std::vector<std::string> fieldsOf(std::string_view line) {
  std::vector<std::string> fields;
  for (std::size_t start = 0;;) {
    const std::size_t tab = line.find('\t', start);
    fields.emplace_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

// IDT files write a tab as 0x15, a carriage return as 0x11 and a line feed as 0x19.
std::string unescapedField(std::string field) {
  for (char& c : field) {
    if (c == '\x15') c = '\t';
    if (c == '\x11') c = '\r';
    if (c == '\x19') c = '\n';
  }
  return field;
}

// The words of a custom action's command line, quotes taken off.
std::vector<std::string> wordsOf(std::string_view target) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  bool inWord = false;
  for (const char c : target) {
    // A quote toggles quoting and is dropped but still starts a word, so the text "" yields one
    // empty word and "a b" in quotes yields the single word a b.
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (c == ' ' && !quoted) {
      // A word is pushed only once something has started it, so runs of unquoted spaces give no
      // empty words.
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

// A missing column reads as empty text, so callers treat an absent column and an empty value
// alike.
std::string field(const TableRow& row, const std::string& column) {
  const auto found = row.find(column);
  return found == row.end() ? std::string() : found->second;
}

#ifndef _WIN32

// Text goes to quotedWideText by way of UTF-16, the form it takes.
std::string quoted(const std::string& utf8) { return quotedWideText(utf8ToUtf16(utf8)); }

// What msitools said, without GLib's decoration: "open failed for x.msi".
// Its warnings say what went wrong; the library assertions it also prints
// ("ole_seek_block: assertion ... failed") only where it noticed.
std::string toolReason(const std::string& output) {
  // Only lines carrying GLib's "**: " marker count. WARNING lines and other marked lines, such as
  // assertions, are gathered separately, each joined with "; ", and warnings are preferred when
  // both exist.
  std::string warnings, others;
  for (std::string_view line : linesOf(output)) {
    const std::size_t marker = line.find("**: ");
    if (marker == std::string_view::npos) continue;
    const bool warning = line.find("WARNING **: ") != std::string_view::npos;
    // Drops everything up to and including the marker, so "x-WARNING **: open failed" keeps "open
    // failed".
    line.remove_prefix(marker + 4);
    // GLib's time stamp, "05:20:33.315: ".
    if (line.size() > 14 && line[2] == ':' && line[12] == ':') line.remove_prefix(14);
    std::string& reason = warning ? warnings : others;
    if (!line.empty()) reason += (reason.empty() ? "" : "; ") + std::string(line);
  }
  if (!warnings.empty()) return warnings;
  if (!others.empty()) return others;
  // When no line was marked, the raw output is returned without trailing line ends, or "(no
  // output)" when nothing remains.
  std::string trimmed = output;
  while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r')) trimmed.pop_back();
  return trimmed.empty() ? "(no output)" : trimmed;
}

// Finds the tool on PATH and runs it with empty input. The combined output is returned only on
// exit code 0. A non-zero code, including runProgram's -1 for a child that did not exit normally,
// becomes a message naming the tool and toolReason's summary.
Expected<std::string> runMsitool(std::string_view name, const std::vector<std::string>& arguments) {
  auto tool = requireTool(name, "msitools", "reading an installer package");
  if (!tool) return failure("cannot be read: " + tool.error().message);
  auto run = runProgram(*tool, arguments, "");
  if (!run) return run.error();
  if (run->exitCode != 0) {
    return failure("cannot be read as a Windows Installer package: " + std::string(name) + " says: " +
                   toolReason(run->output));
  }
  return std::move(run->output);
}

// A table of the package; none when the package does not have it.
Expected<std::vector<TableRow>> exportTable(const std::filesystem::path& package, const std::string& table,
                                            const std::vector<std::string>& tables) {
  // A table the package lacks reads as zero rows rather than an error, so a package without a
  // ServiceInstall table still reaches the custom-action check.
  if (std::find(tables.begin(), tables.end(), table) == tables.end()) return std::vector<TableRow>{};
  auto text = runMsitool("msiinfo", {"export", package.string(), table});
  if (!text) return text.error();
  auto rows = parseExportedTable(*text);
  // The parser's messages start with "with" or "without", so this reads "has a File table that
  // msiinfo exports without its three header lines".
  if (!rows) return failure("has a " + table + " table that msiinfo exports " + rows.error().message);
  return rows;
}

// The File table's row of the file msiextract wrote at `relative`: the row
// whose long name is the file's name. Empty when there is none.
std::string fileKeyOf(const std::vector<TableRow>& files, const std::filesystem::path& relative) {
  for (const TableRow& row : files) {
    std::string name = field(row, "FileName");
    // Only the text after a bar is compared, so "SHORT~1.EXE|long.exe" matches long.exe; a name
    // without a bar is compared whole.
    if (const std::size_t bar = name.find('|'); bar != std::string::npos) name = name.substr(bar + 1);
    // Only the last path component is matched and the first matching row wins, so same-named files
    // in different folders all get the first one's key.
    if (name == relative.filename().string()) return field(row, "File");
  }
  return {};
}

// Rows of the four tables that inspection reads; a table the package lacks stays empty.
struct PackageTables {
  std::vector<TableRow> properties, files, services, actions;
};

Expected<PackageTables> readTables(const std::filesystem::path& package) {
  auto listed = runMsitool("msiinfo", {"tables", package.string()});
  if (!listed) return listed.error();
  std::vector<std::string> tables;
  // msiinfo tables prints one table name per line; exportTable uses this list to skip the tables
  // the package lacks.
  for (std::string_view line : linesOf(*listed)) tables.emplace_back(line);
  PackageTables read;
  const std::pair<const char*, std::vector<TableRow>*> wanted[] = {
      {"Property", &read.properties}, {"File", &read.files}, {"ServiceInstall", &read.services},
      {"CustomAction", &read.actions}};
  // The exports run in this fixed order and stop at the first failure.
  for (const auto& [table, rows] : wanted) {
    auto exported = exportTable(package, table, tables);
    if (!exported) return exported.error();
    *rows = std::move(*exported);
  }
  // A missing or empty Property table refuses the package, because the listing starts from its
  // properties.
  if (read.properties.empty()) return failure("cannot be read as a Windows Installer package: it has no Property table");
  return read;
}

void listProperties(Inspection& inspection, const std::vector<TableRow>& properties) {
  const std::pair<const char*, const char*> shown[] = {{"ProductName", "msi-product"},
                                                       {"ProductVersion", "msi-version"},
                                                       {"Manufacturer", "msi-manufacturer"},
                                                       {"UpgradeCode", "msi-upgrade-code"},
                                                       {"ProductCode", "msi-product-code"}};
  // Each of the five names yields one line whether or not the property is set, such as msi-version
  // with the quoted value, or "msi-upgrade-code none".
  for (const auto& [name, line] : shown) {
    const std::string property = name;
    // The first row with that Property name gives the value.
    const auto row = std::find_if(properties.begin(), properties.end(),
                                  [&](const TableRow& r) { return field(r, "Property") == property; });
    inspection.listing += std::string(line) + " " + (row == properties.end() ? "none" : quoted(field(*row, "Value"))) + "\n";
  }
}

#endif

}  // namespace

// A head shorter than eight bytes, as readFileHead gives for a short file, never matches.
bool startsLikeInstallerPackage(const Bytes& head) {
  return head.size() >= kCompoundFileMagic.size() &&
         std::equal(kCompoundFileMagic.begin(), kCompoundFileMagic.end(), head.begin());
}

Expected<std::vector<TableRow>> parseExportedTable(std::string_view text) {
  const std::vector<std::string_view> lines = linesOf(text);
  if (lines.size() < kExportHeaderLines) return failure("without its three header lines");
  const std::vector<std::string> columns = fieldsOf(lines[0]);
  // Only the types line is checked against the names; the third line is not split.
  if (fieldsOf(lines[1]).size() != columns.size()) return failure("with as many column types as names");
  std::vector<TableRow> rows;
  for (std::size_t i = kExportHeaderLines; i < lines.size(); ++i) {
    // Blank lines are skipped, but the row numbers in messages still count them, since the number
    // comes from the line index.
    if (lines[i].empty()) continue;
    std::vector<std::string> fields = fieldsOf(lines[i]);
    if (fields.size() != columns.size()) {
      return failure("with " + std::to_string(fields.size()) + " fields in row " + std::to_string(i - kExportHeaderLines + 1) +
                     " for " + std::to_string(columns.size()) + " columns");
    }
    TableRow row;
    // When a column name repeats, the later field overwrites the earlier one in the map.
    for (std::size_t c = 0; c < columns.size(); ++c) row[columns[c]] = unescapedField(std::move(fields[c]));
    rows.push_back(std::move(row));
  }
  return rows;
}

// What an action hands the executable: its whole target when the action
// runs the installed file, or what follows "[#key]" up to the next quote in
// a command line that an action runs in a folder (through cmd.exe, say);
// none for an action that does not run the executable.
std::optional<std::string> executableArguments(const TableRow& action, const std::string& executableFileKey) {
  const std::string target = field(action, "Target");
  // A Source equal to the File key means the action runs the installed file itself, so its Target
  // is the command line.
  if (field(action, "Source") == executableFileKey) return target;
  const std::string reference = "[#" + executableFileKey + "]";
  std::size_t at = target.find(reference);
  if (at == std::string::npos) return std::nullopt;
  at += reference.size();
  // Skips one quote right after the reference, so cmd /c ""[#app]" /install svc" gives " /install
  // svc", ending at the next quote or at the end of the Target.
  if (at < target.size() && target[at] == '"') ++at;
  return target.substr(at, target.find('"', at) - at);
}

std::vector<std::string> registeredServices(const std::vector<TableRow>& serviceInstall,
                                            const std::vector<TableRow>& customActions,
                                            const std::string& executableFileKey, const std::string& configuredName) {
  std::vector<std::string> services;
  // Any ServiceInstall rows settle the answer; custom actions are read only when there are none.
  for (const TableRow& row : serviceInstall) services.push_back(field(row, "Name"));
  // Without a File key, no action can be tied to the executable.
  if (!services.empty() || executableFileKey.empty()) return services;
  for (const TableRow& action : customActions) {
    const std::optional<std::string> arguments = executableArguments(action, executableFileKey);
    if (!arguments) continue;
    const std::vector<std::string> words = wordsOf(*arguments);
    // rfind from position 0 tests for a prefix, so the first word beginning with /install counts
    // as the verb.
    const auto verb = std::find_if(words.begin(), words.end(),
                                   [](const std::string& word) { return word.rfind("/install", 0) == 0; });
    if (verb == words.end()) continue;
    // The next word names the service unless it is missing, starts with a slash or is
    // non-interactive. "/install svc" gives svc; "/install /quiet" gives configuredName, pushed
    // even when empty. Each matching action adds one name.
    const bool named = verb + 1 != words.end() && (verb + 1)->rfind("/", 0) != 0 && *(verb + 1) != "non-interactive";
    services.push_back(named ? *(verb + 1) : configuredName);
  }
  return services;
}

#ifdef _WIN32

// The Windows build carries no msitools runner, so every package is refused with a pointer to the
// ways it can be read.
Expected<Inspection> inspectInstallerPackage(const std::filesystem::path&) {
  return failure("is an installer package, which runvo-pack.exe does not read: inspect it with runvo-pack on Linux "
                 "(msitools), or with Orca from the Windows SDK");
}

#else

Expected<Inspection> inspectInstallerPackage(const std::filesystem::path& package) {
  auto tables = readTables(package);
  if (!tables) return tables.error();
  // The WorkFolder removes the extracted files, whichever way the function returns.
  auto scratch = WorkFolder::inTemporaryFolder("runvo-pack-msi");
  if (!scratch) return failure("cannot be unpacked: " + scratch.error().message);
  // The lines of msiextract's output are taken below as the relative paths of the files it wrote
  // under the scratch folder.
  auto extracted = runMsitool("msiextract", {"-C", scratch->path().string(), package.string()});
  if (!extracted) return extracted.error();

  Inspection inspection;
  listProperties(inspection, tables->properties);
  std::vector<std::string> services;
  std::string executables;
  for (std::string_view line : linesOf(*extracted)) {
    const std::filesystem::path relative(line);
    if (line.empty() || relative.extension() != ".exe") continue;
    auto bytes = readWholeFile(scratch->path() / relative);
    if (!bytes) return failure("cannot be unpacked: " + bytes.error().message);
    auto listing = inspectExecutable(*bytes);
    if (!listing) continue;  // an executable of its own, not a runvo one
    // The configured service name comes from the payload when that can be read and is empty
    // otherwise.
    auto payload = readPayloadTables(*bytes);
    const std::vector<std::string> registered =
        registeredServices(tables->services, tables->actions, fileKeyOf(tables->files, relative),
                           payload ? payload->table.getString(kKeyServiceName) : std::string());
    // Names from every runvo executable are gathered first, so the sort below lists each one once.
    services.insert(services.end(), registered.begin(), registered.end());
    executables += "msi-executable " + quoted(std::string(line)) + " " + std::to_string(bytes->size()) + "\n" +
                   listing->listing;
    // Damage in any one executable marks the whole inspection as damaged.
    inspection.damaged = inspection.damaged || listing->damaged;
  }
  // Only runvo executables add to this text, so a package of foreign files fails here after its
  // tables have been read.
  if (executables.empty()) {
    return failure("holds no runvo executable: none of the files it installs carries a runvo payload");
  }
  std::sort(services.begin(), services.end());
  services.erase(std::unique(services.begin(), services.end()), services.end());
  for (const std::string& service : services) inspection.listing += "msi-service " + quoted(service) + "\n";
  // The msi-service line appears even for a package that registers nothing.
  if (services.empty()) inspection.listing += "msi-service none\n";
  // Executables come last, each as a header line with its path and byte size followed by its own
  // listing.
  inspection.listing += executables;
  return inspection;
}

#endif

}  // namespace runvo::pack
