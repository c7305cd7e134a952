/*
 * Builds a packed executable. It finds the stub and the optional runtime jar, checks the jar,
 * prepares the stub's image, then writes the image, the payload tables and the file records to the
 * output. prepareImage refuses a stub with data past its image end unless replacing, drops a
 * signature, applies an identity and checks the size limit before anything is written.
 * writeExecutable streams the pieces, takes a new checksum when the image changed and patches it
 * in at the end. buildExecutable writes through writeFileAtomically and keeps the result for its
 * summary.
 */
#include "pack/build/builder.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>

#include "pack/common/file_io.h"
#include "pack/build/file_records.h"
#include "pack/image/pe_image.h"
#include "pack/common/platform.h"
#include "pack/image/resource_section.h"
#include "pack/common/text_encoding.h"

namespace runvo::pack {

namespace {

struct RuntimeJar {
  std::filesystem::path path;
  std::uint64_t size = 0;
};

// A jar is a zip file, which starts with a local file header. Only those
// bytes are read here: the whole jar is read once, while it is embedded.
bool looksLikeJar(const std::filesystem::path& path) {
  // The four bytes of a zip local file header; a file shorter than four bytes fails the gcount
  // check.
  constexpr char kZipSignature[] = {'P', 'K', 0x03, 0x04};
  char start[sizeof kZipSignature] = {};
  std::ifstream in(path, std::ios::binary);
  in.read(start, sizeof start);
  return in.gcount() == sizeof start && std::equal(std::begin(kZipSignature), std::end(kZipSignature), start);
}

Expected<RuntimeJar> readRuntimeJar(std::filesystem::path path) {
  auto size = readableFileSize(path);
  // The size is checked first, so a missing or unreadable file reports that rather than "not a
  // jar".
  if (!size) return failure("cannot load the runtime jar: " + size.error().message);
  if (!looksLikeJar(path)) {
    return failure("the runtime jar " + quotedPath(path) + " is not a jar (it does not start like a zip file)");
  }
  return RuntimeJar{std::move(path), *size};
}

// The files a build takes besides the config.
struct Companions {
  std::filesystem::path stub;
  std::optional<std::filesystem::path> runtimeJar;  // none: the config leaves it out
};

struct CompanionRole {
  std::string_view what;
  std::string_view use;       // what runvo-pack does with the file
  std::string_view fileName;  // beside runvo-pack
  std::string_view option;
  std::string_view otherWay;  // besides the option
};
// An empty otherWay: the stub has no way around its option.
constexpr CompanionRole kStubRole{"the stub", "builds on", kStubFileName, "--stub", ""};
constexpr CompanionRole kRuntimeJarRole{"the runtime jar", "embeds", kRuntimeJarName, "--runtime-jar",
                                        ", or set launcher.runtime_jar = false in the config"};

// The file its option names, or the one beside runvo-pack; a failure says
// why it cannot serve, and for a missing one beside runvo-pack how to name
// another.
Expected<std::filesystem::path> locateCompanion(const std::optional<std::filesystem::path>& named,
                                                const CompanionRole& role) {
  if (named) {
    // A named file must be readable; it is never replaced by the one beside runvo-pack.
    if (auto size = readableFileSize(*named); !size) {
      return failure("cannot load " + std::string(role.what) + ": " + size.error().message);
    }
    return *named;
  }
  auto self = runningExecutablePath();
  if (!self) return self.error();
  std::filesystem::path beside = self->parent_path() / role.fileName;
  std::error_code error;
  // An exists check that itself fails with an error counts as missing.
  if (std::filesystem::exists(beside, error)) return beside;
  return failure(std::string(role.what) + " " + quotedPath(beside) + " is missing: runvo-pack " +
                 std::string(role.use) + " " + std::string(role.fileName) +
                 " from its own directory; name another one with " + std::string(role.option) + " PATH" +
                 std::string(role.otherWay));
}

// A copy of runvo-pack without the files that ship beside it misses them
// all, so each missing one is named at once, with its option.
Expected<Companions> locateCompanions(const BuildRequest& request, bool withRuntimeJar) {
  std::string missing;
  bool missingBeside = false;
  auto locate = [&](const std::optional<std::filesystem::path>& named,
                    const CompanionRole& role) -> std::optional<std::filesystem::path> {
    // Collects each failure instead of returning at the first, so one message names both a missing
    // stub and a missing jar; missingBeside records whether any of them was looked for beside
    // runvo-pack.
    auto located = locateCompanion(named, role);
    if (located) return std::move(*located);
    missing += located.error().message + "\n";
    missingBeside = missingBeside || !named;
    return std::nullopt;
  };
  std::optional<std::filesystem::path> stub = locate(request.stub, kStubRole);
  std::optional<std::filesystem::path> runtimeJar;
  if (withRuntimeJar) runtimeJar = locate(request.runtimeJar, kRuntimeJarRole);
  // stub is set here: an empty missing means its locate succeeded.
  if (missing.empty()) return Companions{std::move(*stub), std::move(runtimeJar)};
  if (missingBeside) {
    missing += std::string(kBuilderFileName) + ", " + std::string(kStubFileName) + " and " +
               std::string(kRuntimeJarName) + " ship side by side in the build's dist folder: keep them together\n";
  }
  // Drops the final newline; missing is not empty here.
  missing.pop_back();
  return failure(std::move(missing));
}

// The image that the payload follows, and what writing it needs to know.
struct PreparedImage {
  // The stub's image as it stands, unless it had to change: a copy of a large
  // stub would cost more than the rest of a small build.
  std::span<const std::uint8_t> stubImage;
  Bytes changedImage;
  Bytes tables;
  std::optional<HeaderFields> fields;  // set when the checksum is to be taken anew
  std::uint64_t replacedPayloadSize = 0;

  std::span<const std::uint8_t> image() const {
    return changedImage.empty() ? stubImage : std::span<const std::uint8_t>(changedImage);
  }
};

Expected<PreparedImage> prepareImage(ByteView stub, const std::string& stubName, const PackPlan& plan,
                                     bool replacePayload) {
  const auto layout = locateImageEnd(stub);
  if (!layout) return failure("the stub " + quotedForMessage(stubName) + " " + layout.error().message);
  const auto fields = locateHeaderFields(stub);
  // Signed when the certificate directory has a nonzero size; a stub whose header fields cannot be
  // found counts as unsigned.
  const bool signedStub = fields && readDataDirectory(stub, *fields, kCertificateDirectory).size != 0;
  // Data past the image end, whether a signature table or an earlier payload, is refused unless
  // the caller asked to replace it.
  if (layout->hasAppendedData() && !replacePayload) {
    const std::string appended = std::to_string(layout->fileSize - layout->imageEnd) +
                                 " bytes after its image end at offset " + std::to_string(layout->imageEnd);
    if (signedStub) {
      return failure("the stub " + quotedForMessage(stubName) + " is signed (" + appended +
                     "): sign after packing (--sign); pass --replace to drop its signature and any payload");
    }
    return failure("the stub " + quotedForMessage(stubName) + " already carries a payload (" + appended +
                   "); pass --replace to replace it");
  }

  PreparedImage prepared;
  // Only the bytes up to the image end are kept, which is how a replace drops an old payload and
  // signature table.
  prepared.stubImage = stub.first(static_cast<std::size_t>(layout->imageEnd));
  // A copy is made only when the image must change; otherwise stubImage points into the mapped
  // stub.
  if (signedStub || plan.identity) {
    Bytes image(prepared.stubImage.begin(), prepared.stubImage.end());
    // The old signature goes with the old payload: its table lay behind the image end.
    if (signedStub) writeDataDirectory(image, *fields, kCertificateDirectory, {});
    if (plan.identity) {
      auto withIdentity = imageWithIdentity(image, *plan.identity);
      if (!withIdentity) return failure("the stub " + quotedForMessage(stubName) + " " + withIdentity.error().message);
      image = std::move(*withIdentity);
    }
    prepared.changedImage = std::move(image);
    // A rebuilt or unsigned image gets its checksum anew.
    prepared.fields = *fields;
  }
  appendPayloadTables(prepared.tables, plan.table);
  std::uint64_t size = prepared.image().size() + prepared.tables.size();
  for (const EmbeddedFile& file : plan.files) {
    // Each file record adds 8 bytes before its data, and the check stops at the first file past
    // the limit. With a 2 GiB limit, a 1 GiB image plus two 600 MiB files fails at the second.
    size += 8 + file.size;
    if (size > kLargestExecutable) {
      return failure("the executable would pass 2 GiB at \"" + file.storedName +
                     "\"; the launcher cannot read that far");
    }
  }
  // Recorded even when zero, for the build summary.
  prepared.replacedPayloadSize = layout->fileSize - layout->imageEnd;
  return prepared;
}

PackError failedWriting() { return failure("cannot write the executable"); }

}  // namespace

Expected<WrittenExecutable> writeExecutable(ByteView stub, const std::string& stubName, const PackPlan& plan,
                                            bool replacePayload, std::ostream& out) {
  auto prepared = prepareImage(stub, stubName, plan, replacePayload);
  if (!prepared) return prepared.error();
  // The checksum is taken only when prepareImage set fields; otherwise the image's checksum field
  // stays as the stub had it.
  std::optional<ImageChecksum> checksum;
  if (prepared->fields) checksum.emplace(*prepared->fields);
  std::uint64_t size = 0;
  // Image, then tables, each fed to the checksum in the order written.
  for (const std::span<const std::uint8_t> piece : {prepared->image(), std::span<const std::uint8_t>(prepared->tables)}) {
    out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
    if (checksum) checksum->add(piece.data(), piece.size());
    size += piece.size();
  }
  if (auto written = writeFileRecords(out, plan.files, checksum ? &*checksum : nullptr); !written) {
    return written.error();
  }
  // Counts the records as prepareImage did: 8 bytes each plus the data.
  for (const EmbeddedFile& file : plan.files) size += 8 + file.size;
  if (checksum) {
    Bytes field;
    appendLittleEndian(field, checksum->finish(), 4);
    // The checksum is known only after every byte, so the stream goes back to the field's offset,
    // writes it little-endian, then returns to the end.
    out.seekp(static_cast<std::streamoff>(prepared->fields->checksum));
    out.write(reinterpret_cast<const char*>(field.data()), 4);
    out.seekp(0, std::ios::end);
  }
  // The stream is checked once, so a failed write or seek anywhere above shows here.
  if (!out) return failedWriting();
  return WrittenExecutable{size, prepared->replacedPayloadSize};
}

Expected<AssembledExecutable> assembleExecutable(ByteView stub, const std::string& stubName,
                                                 const PackPlan& plan, bool replacePayload) {
  // Assembles in memory through the same writer the file build uses.
  std::ostringstream out(std::ios::binary);
  auto written = writeExecutable(stub, stubName, plan, replacePayload, out);
  if (!written) return written.error();
  const std::string bytes = std::move(out).str();
  return AssembledExecutable{Bytes(bytes.begin(), bytes.end()), written->replacedPayloadSize};
}

Expected<BuildSummary> buildExecutable(const BuildRequest& request) {
  auto plan = loadPackConfig(request.config, request.defaults);
  if (!plan) return plan.error();
  return buildExecutable(std::move(*plan), request);
}

Expected<BuildSummary> buildExecutable(PackPlan plan, const BuildRequest& request) {
  // The runtime jar is located only when the plan embeds it.
  auto companions = locateCompanions(request, plan.embedsRuntimeJar);
  if (!companions) return companions.error();
  if (companions->runtimeJar) {
    auto jar = readRuntimeJar(*companions->runtimeJar);
    if (!jar) return jar.error();
    // The jar is added to the plan with the size it was checked at, before the stub is mapped and
    // written.
    addRuntimeJar(plan, std::move(jar->path), jar->size);
  }

  const std::filesystem::path& stubPath = companions->stub;
  const auto stub = mapWholeFile(stubPath);
  if (!stub) return failure("cannot load the stub: " + stub.error().message);

  std::optional<WrittenExecutable> written;
  // The lambda keeps the result in written so the summary can use it once the file is written.
  auto status = writeFileAtomically(request.output, [&](std::ostream& out) -> Status {
    auto result = writeExecutable(stub->view(), displayPath(stubPath), plan, request.replacePayload, out);
    if (!result) return result.error();
    written = *result;
    return Done{};
  });
  if (!status) return status.error();
  // written is set here, since status succeeds only when the lambda returned Done.
  return BuildSummary{written->size, plan.files.size(), written->replacedPayloadSize, plan.embedsRuntimeJar,
                      std::move(plan.warnings)};
}

}  // namespace runvo::pack
