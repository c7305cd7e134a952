/*
 * Turns a config or a packed executable into an installer package. preparePackage makes a work
 * folder beside the output and sorts the input by its first bytes. Given a config, it builds an
 * executable into that folder, then derives the InstallerPackage from the executable's payload
 * tables and version identity. Off Windows, makePackage runs wixl on generated source, imports
 * each patch table with msibuild, and verifies it by exporting it with msiinfo. An optional
 * finisher runs on the result before it is renamed to the output. On Windows only a WiX Toolset
 * source is written beside the output instead.
 */
#include "pack/build/installer_builder.h"

#include <algorithm>
#include <sstream>

#include "pack/build/inspector.h"
#include "pack/build/package_inspector.h"
#include "pack/common/file_io.h"
#include "pack/common/platform.h"
#include "pack/image/resource_section.h"
#include "pack/msi/installer_package.h"
#include "pack/msi/wix_source.h"

namespace runvo::pack {

namespace {

constexpr const char* kWixl = "wixl";
constexpr const char* kMsibuild = "msibuild";
constexpr const char* kMsiinfo = "msiinfo";
constexpr const char* kPackageName = "package.msi";
constexpr const char* kPurpose = "building an installer package";

// What the input is, by its first bytes: an executable ("MZ"), an installer
// package (a compound file), or else a config.
enum class InputKind { Config, Executable, Package };

InputKind inputKind(const std::filesystem::path& path) {
  const Bytes head = readFileHead(path, kFileKindBytes);
  // Anything that is neither an executable nor a package goes to config loading, including a file
  // shorter than two bytes.
  if (head.size() >= 2 && head[0] == 'M' && head[1] == 'Z') return InputKind::Executable;
  if (startsLikeInstallerPackage(head)) return InputKind::Package;
  return InputKind::Config;
}

// The last lines of a tool's output, for the message that says it failed.
std::string toolOutput(const std::string& output) {
  // Only trailing line ends are removed; all other output is kept for the failure message.
  std::string trimmed = output;
  while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r')) trimmed.pop_back();
  return trimmed.empty() ? "(it said nothing)" : trimmed;
}

Expected<std::string> runTool(const std::filesystem::path& tool, const std::vector<std::string>& arguments,
                              const std::string& step) {
  auto run = runProgram(tool, arguments, "");
  if (!run) return run.error();
  // A non-zero exit becomes a failure naming the step, the tool, its exit code and its output.
  if (run->exitCode != 0) {
    return failure(step + ": " + tool.filename().string() + " failed (exit code " + std::to_string(run->exitCode) +
                   "):\n" + toolOutput(run->output));
  }
  return run->output;
}

// The rows of an .idt text (after its three header lines), sorted, with
// line ends unified: what msiinfo exports against what was imported.
std::vector<std::string> idtRows(const std::string& text) {
  std::vector<std::string> rows;
  std::istringstream lines(text);
  int index = 0;
  // Lines are counted before the empty check, so the three header lines are skipped by position.
  // Removing "\r" makes CRLF and LF texts compare equal, and sorting makes row order irrelevant.
  for (std::string line; std::getline(lines, line); ++index) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (index >= 3 && !line.empty()) rows.push_back(line);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The executable the package installs, as bytes: the given one, or the one
// built from the config into the work folder.
struct PackagedExecutable {
  std::filesystem::path path;
  Bytes bytes;
  std::vector<std::string> warnings;
};

Expected<PackagedExecutable> packagedExecutable(const InstallerRequest& request,
                                                const std::filesystem::path& buildFolder) {
  PackagedExecutable executable;
  const InputKind kind = inputKind(request.input);
  if (kind == InputKind::Package) {
    return failure(quotedPath(request.input) + " is an installer package already: make a package of the config or "
                   "of the executable it was built from");
  }
  if (kind == InputKind::Executable) {
    executable.path = request.input;
  } else {
    // The built executable takes the output's stem: an output "svc.msi" gives "svc.exe" in the
    // work folder.
    std::filesystem::path name = request.output.stem();
    name += ".exe";
    // Only config, output, stub and runtime jar are set; the other BuildRequest fields keep their
    // defaults, so payload replacement stays off.
    BuildRequest build{request.input, buildFolder / name, request.stub};
    build.runtimeJar = request.runtimeJar;
    auto built = buildExecutable(build);
    if (!built) return built.error();
    executable.path = build.output;
    executable.warnings = std::move(built->warnings);
  }
  // Both paths read the executable back whole, so the package is described from the bytes actually
  // on disk.
  auto bytes = readWholeFile(executable.path);
  if (!bytes) return bytes.error();
  executable.bytes = std::move(*bytes);
  return executable;
}

Expected<InstallerPackage> describeExecutable(const PackagedExecutable& executable) {
  const std::string name = quotedPath(executable.path);
  auto tables = readPayloadTables(executable.bytes);
  // readPayloadTables and readImageIdentity do not name the file, so the quoted path is prefixed
  // here.
  if (!tables) return failure(name + " " + tables.error().message);
  auto identity = readImageIdentity(executable.bytes);
  if (!identity) return failure(name + " " + identity.error().message);
  auto package = describeInstallerPackage(tables->table, *identity, displayPath(executable.path.filename()));
  if (!package) return failure("cannot make an installer package of " + name + ":\n" + package.error().message);
  return package;
}

// wixl, then the patched tables, each read back with msiinfo.
Status makePackage(const InstallerPackage& package, const std::filesystem::path& executable, const WorkFolder& work) {
  // All three tools are required before anything is written, so a missing tool fails before any
  // source lands in the work folder.
  auto wixl = requireTool(kWixl, "wixl", kPurpose);
  if (!wixl) return wixl.error();
  auto msibuild = requireTool(kMsibuild, "msitools", kPurpose);
  if (!msibuild) return msibuild.error();
  auto msiinfo = requireTool(kMsiinfo, "msitools", kPurpose);
  if (!msiinfo) return msiinfo.error();

  const std::filesystem::path source = work.path() / "package.wxs";
  // wixl finds a file only by a path relative to the source's folder.
  const std::filesystem::path relative =
      std::filesystem::relative(std::filesystem::absolute(executable), std::filesystem::absolute(work.path()));
  const std::string sourceText = wixSource(package, relative.generic_string(), WixDialect::Wixl);
  if (auto written = writeFileAtomically(source, Bytes(sourceText.begin(), sourceText.end())); !written) {
    return written.error();
  }
  const std::string msi = (work.path() / kPackageName).string();
  if (auto built = runTool(*wixl, {"-a", "x64", "-o", msi, source.string()}, "cannot build the package"); !built) {
    return built.error();
  }
  auto patches = tablePatches(package);
  if (!patches) return patches.error();
  for (const IdtTable& table : *patches) {
    const std::filesystem::path idt = work.path() / (table.name + ".idt");
    if (auto written = writeFileAtomically(idt, Bytes(table.text.begin(), table.text.end())); !written) {
      return written.error();
    }
    const std::string step = "cannot write the package's " + table.name + " table";
    if (auto imported = runTool(*msibuild, {msi, "-i", idt.string()}, step); !imported) return imported.error();
    auto exported = runTool(*msiinfo, {"export", msi, table.name}, "cannot read the package back");
    if (!exported) return exported.error();
    // The comparison uses sorted, header-free rows on both sides, so msiinfo's row order and line
    // ends do not cause a mismatch.
    if (idtRows(*exported) != idtRows(table.text)) {
      return failure("the package's " + table.name + " table does not read back as written:\n" +
                     toolOutput(*exported));
    }
  }
  return Done{};
}

InstallerSummary summaryOf(const InstallerPackage& package, std::uint64_t size,
                           std::vector<std::string> warnings) {
  InstallerSummary summary{size, package.productName, package.version.text(), package.upgradeCode,
                           package.serviceName, package.executableName, std::move(warnings)};
  // The executable's build warnings come first, followed by the package's own warnings.
  summary.warnings.insert(summary.warnings.end(), package.warnings.begin(), package.warnings.end());
  return summary;
}

// The executable (built into the work folder from a config) and what its
// package holds.
struct PreparedPackage {
  WorkFolder work;
  PackagedExecutable executable;
  InstallerPackage package;
};

Expected<PreparedPackage> preparePackage(const InstallerRequest& request) {
  auto work = WorkFolder::besideOf(request.output);
  if (!work) return work.error();
  auto executable = packagedExecutable(request, work->path());
  if (!executable) return executable.error();
  auto package = describeExecutable(*executable);
  if (!package) return package.error();
  // The work folder travels with the prepared package, so its files stay available while the
  // package is made.
  return PreparedPackage{std::move(*work), std::move(*executable), std::move(*package)};
}

#ifdef _WIN32
// runvo-pack.exe: the WiX Toolset's source of the package beside the output
// (with the executable built from a config beside it too), for `wix build`.
// An executable is built in the work folder and moved beside the output only
// once the package can be made of it: a refused one leaves nothing.
Expected<InstallerSummary> writeToolsetSource(const InstallerRequest& request) {
  auto prepared = preparePackage(request);
  if (!prepared) return prepared.error();
  const InstallerPackage& package = prepared->package;
  std::filesystem::path packed = prepared->executable.path;
  // Only an executable built into the work folder is moved; an executable given as input stays
  // where it is.
  if (packed.parent_path() == prepared->work.path()) {
    packed = request.output.parent_path() / packed.filename();
    std::error_code error;
    std::filesystem::rename(prepared->executable.path, packed, error);
    if (error) return failure("cannot write " + quotedPath(packed) + ": " + error.message());
  }
  std::filesystem::path sourcePath = request.output;
  sourcePath.replace_extension(".wxs");
  // The toolset source gets the executable's absolute path. The size reported in the summary is
  // the source text's size.
  const std::string source = wixSource(package, std::filesystem::absolute(packed).string(), WixDialect::WixToolset);
  if (auto written = writeFileAtomically(sourcePath, Bytes(source.begin(), source.end())); !written) {
    return written.error();
  }
  InstallerSummary summary = summaryOf(package, source.size(), std::move(prepared->executable.warnings));
  summary.toolsetSource = sourcePath;
  return summary;
}
#endif

}  // namespace

// On Windows this returns the toolset source and finish is never called.
Expected<InstallerSummary> buildInstaller(const InstallerRequest& request, const PackageFinisher& finish) {
#ifdef _WIN32
  (void)finish;
  return writeToolsetSource(request);
#endif
  auto prepared = preparePackage(request);
  if (!prepared) return prepared.error();
  const InstallerPackage& package = prepared->package;
  if (auto made = makePackage(package, prepared->executable.path, prepared->work); !made) return made.error();

  const std::filesystem::path msi = prepared->work.path() / kPackageName;
  if (finish) {
    // The finisher works on the package while it is still in the work folder. A failure returns
    // before the rename, so the output is not written.
    if (auto finished = finish(msi); !finished) return finished.error();
  }
  std::error_code error;
  // The size is read before the rename moves the package away from this path.
  const std::uint64_t size = std::filesystem::file_size(msi, error);
  std::filesystem::rename(msi, request.output, error);
  if (error) return failure("cannot write " + quotedPath(request.output) + ": " + error.message());

  return summaryOf(package, size, std::move(prepared->executable.warnings));
}

}  // namespace runvo::pack
