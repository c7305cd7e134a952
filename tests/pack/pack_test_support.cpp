/*
 * Builds the exact byte inputs the packer tests feed the builder: zip archives and jars assembled
 * field by field, minimal class files, and PE images with fixed section layouts so tests can
 * predict offsets. It also splits a packed executable back into its config table and unscrambled
 * file records, runs shell commands with their output captured, and gives each test its own
 * temporary directory. makeJar rests on makeClass and makeZip, and makeFakeStubWithSections on
 * writeResourceTree. The ScratchDirectory helpers all resolve names under root_, which SetUp must
 * set first.
 */
#include "pack_test_support.h"

#include <algorithm>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <zlib.h>

#include "pack/image/resource_section.h"
#include "payload/byte_source.h"

namespace runvo::pack::testing {

namespace {

// Writes value little-endian into byteCount bytes already present at `at`; indexing never grows
// the buffer, so the caller must have sized it.
void put(Bytes& bytes, std::size_t at, std::uint32_t value, int byteCount) {
  for (int i = 0; i < byteCount; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Appends value little-endian, keeping only its low byteCount bytes: append(b, 0x12345678, 2) adds
// 0x78 then 0x56. This is how 64-bit sizes and offsets become 2- or 4-byte zip fields.
void append(Bytes& bytes, std::uint64_t value, int byteCount) {
  for (int i = 0; i < byteCount; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void append(Bytes& bytes, std::string_view text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

// Compresses content in one call into raw deflate data with no zlib header or trailer (the
// negative window bits), the form zip members store. deflateBound sizes the output so a single
// Z_FINISH must reach Z_STREAM_END; a failure is recorded but the function still returns.
std::string rawDeflated(std::string_view content) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&stream, content.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

// Writes each member's local header and data in order while collecting the matching central
// directory entries, then appends the directory and end records. The CRC and uncompressed size
// come from the original content, the compressed size from the stored data. Every offset counts
// from the archive's first byte, not the prefix's.
Bytes makeZip(const std::vector<ZipMember>& members, const ZipLayout& layout) {
  Bytes archive;
  Bytes directory;
  for (const ZipMember& member : members) {
    const std::string data = member.deflated ? rawDeflated(member.content) : member.content;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(member.content.data()),
                            static_cast<uInt>(member.content.size()));
    const std::uint64_t localOffset = archive.size();
    // Writes the fields shared by the local header and the directory entry, from version needed
    // through extra length; method 8 marks a deflated member, 0 a stored one.
    auto common = [&](Bytes& header) {
      append(header, 20, 2);  // version needed
      append(header, 0, 2);   // flags
      append(header, member.deflated ? 8 : 0, 2);
      append(header, 0, 4);   // time and date
      append(header, crc, 4);
      append(header, data.size(), 4);
      append(header, member.content.size(), 4);
      append(header, member.name.size(), 2);
      append(header, 0, 2);   // extra length
    };
    append(archive, 0x04034b50, 4);
    common(archive);
    append(archive, member.name);
    append(archive, data);

    append(directory, 0x02014b50, 4);
    append(directory, 20, 2);  // version made by
    common(directory);
    append(directory, 0, 2);   // comment length
    append(directory, 0, 4);   // disk number and internal attributes
    append(directory, 0, 4);   // external attributes
    append(directory, localOffset, 4);
    append(directory, member.name);
  }
  // The directory starts after the last member's data: two stored members with 4-byte names and
  // 3-byte contents give 2 * (30 + 4 + 3) = 74.
  const std::uint64_t directoryOffset = archive.size();
  archive.insert(archive.end(), directory.begin(), directory.end());
  // The zip64 end record and its locator come before the classic end record, whose count, size and
  // offset fields then hold all-ones values.
  if (layout.zip64) {
    const std::uint64_t zip64End = archive.size();
    append(archive, 0x06064b50, 4);
    append(archive, 44, 8);  // size of the rest of the record
    append(archive, 45, 2);
    append(archive, 45, 2);
    append(archive, 0, 8);   // disk numbers
    append(archive, members.size(), 8);
    append(archive, members.size(), 8);
    append(archive, directory.size(), 8);
    append(archive, directoryOffset, 8);
    append(archive, 0x07064b50, 4);
    append(archive, 0, 4);
    append(archive, zip64End, 8);
    append(archive, 1, 4);
  }
  append(archive, 0x06054b50, 4);
  append(archive, 0, 4);  // disk numbers
  append(archive, layout.zip64 ? 0xFFFF : members.size(), 2);
  append(archive, layout.zip64 ? 0xFFFF : members.size(), 2);
  append(archive, layout.zip64 ? 0xFFFFFFFF : directory.size(), 4);
  append(archive, layout.zip64 ? 0xFFFFFFFF : directoryOffset, 4);
  append(archive, layout.comment.size(), 2);
  append(archive, layout.comment);

  // The prefix is prepended only now, so no offset written above includes its length.
  Bytes withPrefix(layout.prefix.begin(), layout.prefix.end());
  withPrefix.insert(withPrefix.end(), archive.begin(), archive.end());
  return withPrefix;
}

// Emits a big-endian class file whose constant pool holds UTF-8 entries 1..n for the texts, then
// the two Class entries, then a long. With one method there are 7 texts, so the Class entries are
// 8 and 9, the long takes 10 and 11, and the pool count written is 12.
std::string makeClass(std::string_view name, std::string_view superName, const std::vector<ClassMethod>& methods) {
  std::string bytes;
  auto u1 = [&](unsigned value) { bytes += static_cast<char>(value & 0xFF); };
  auto u2 = [&](unsigned value) { u1(value >> 8), u1(value); };
  auto u4 = [&](std::uint32_t value) { u2(value >> 16), u2(value); };
  // Entries 3 to 5 serve the field's name and descriptor and the method attribute's name; method
  // name and descriptor pairs follow from entry 6.
  std::vector<std::string> texts{std::string(name), std::string(superName), "value", "J", "Code"};
  for (const ClassMethod& method : methods) texts.insert(texts.end(), {method.name, method.descriptor});
  u4(0xCAFEBABE), u2(0), u2(61);
  // 1..n: the texts; then Class entries for name and super; then a long (two entries).
  const unsigned classes = static_cast<unsigned>(texts.size()) + 1;
  u2(classes + 2 + 2);
  for (const std::string& text : texts) u1(1), u2(static_cast<unsigned>(text.size())), bytes += text;
  u1(7), u2(1);
  u1(7), u2(2);
  u1(5), u4(0), u4(42);
  u2(0x0021), u2(classes), u2(classes + 1), u2(0);  // public super, this, super, no interfaces
  u2(1), u2(0x0002), u2(3), u2(4), u2(0);             // one private long field, no attributes
  u2(static_cast<unsigned>(methods.size()));
  // Starts at the first method pair, entry 6, and steps two per method, matching the order the
  // texts were appended.
  unsigned index = 6;
  for (const ClassMethod& method : methods) {
    u2(method.access), u2(index), u2(index + 1);
    index += 2;
    u2(1), u2(5), u4(3), bytes += std::string("\x00\x00\xB1", 3);  // a Code attribute: return
  }
  u2(0);  // no class attributes
  return bytes;
}

// A stored META-INF/ entry comes before the manifest, then one deflated class per name:
// "com.example.Main" becomes member "com/example/Main.class" holding class "com/example/Main",
// which extends java/lang/Object.
Bytes makeJar(std::string_view manifest, bool deflated, const std::vector<std::string>& mainClasses) {
  std::vector<ZipMember> members{{"META-INF/", "", false}, {"META-INF/MANIFEST.MF", std::string(manifest), deflated}};
  for (std::string name : mainClasses) {
    std::ranges::replace(name, '.', '/');
    members.push_back({name + ".class", makeClass(name, "java/lang/Object", {kMainMethod}), true});
  }
  return makeZip(members);
}

// Headers fill the first kFakeStubRawOffset bytes and the single section's raw data the rest, so
// the file is kFakeStubRawOffset + sectionRawSize bytes; the section header sits at 0x40 + 24 +
// 0xF0 = 0x148.
Bytes makeFakeStub(std::uint32_t sectionRawSize) {
  constexpr std::uint32_t kPeHeader = 0x40;
  constexpr std::uint32_t kOptionalHeaderSize = 0xF0;
  constexpr std::uint32_t kSectionHeader = kPeHeader + 24 + kOptionalHeaderSize;

  Bytes stub(kFakeStubRawOffset + sectionRawSize, 0);
  stub[0] = 'M';
  stub[1] = 'Z';
  put(stub, 0x3C, kPeHeader, 4);
  put(stub, kPeHeader, 0x00004550, 4);  // "PE\0\0"
  put(stub, kPeHeader + 4, 0x8664, 2);  // x86-64
  put(stub, kPeHeader + 6, 1, 2);       // one section
  put(stub, kPeHeader + 20, kOptionalHeaderSize, 2);
  // A PE32+ optional header with its 16 data directories, enough for signing tools.
  constexpr std::uint32_t kOptionalHeader = kPeHeader + 24;
  put(stub, kOptionalHeader, 0x20B, 2);
  put(stub, kOptionalHeader + 32, 0x1000, 4);  // section alignment
  put(stub, kOptionalHeader + 36, 0x200, 4);   // file alignment
  put(stub, kOptionalHeader + 56, 0x1000 + sectionRawSize, 4);  // image size
  put(stub, kOptionalHeader + 60, kFakeStubRawOffset, 4);       // header size
  put(stub, kOptionalHeader + 68, 3, 2);                       // console subsystem
  put(stub, kOptionalHeader + 108, 16, 4);
  put(stub, kSectionHeader + 8, sectionRawSize, 4);   // virtual size
  put(stub, kSectionHeader + 12, 0x1000, 4);          // virtual address
  put(stub, kSectionHeader, 0x7865742E, 4);  // ".tex"
  put(stub, kSectionHeader + 16, sectionRawSize, 4);
  put(stub, kSectionHeader + 20, kFakeStubRawOffset, 4);
  // The pattern changes from byte to byte, so a test can tell whether stub bytes were moved or
  // changed.
  for (std::uint32_t i = 0; i < sectionRawSize; ++i) {
    stub[kFakeStubRawOffset + i] = static_cast<std::uint8_t>(i * 7 + 1);
  }
  return stub;
}

// Section i gets kRawSize raw bytes at 0x400 + 0x200 * i and virtual address 0x1000 * (i + 1); for
// {".text", ".rsrc", ".reloc"} the resources sit at raw 0x600, address 0x2000, in a 0xA00-byte
// file.
Bytes makeFakeStubWithSections(const std::vector<std::string>& sectionNames) {
  constexpr std::uint32_t kPeHeader = 0x40;
  constexpr std::uint32_t kOptionalHeader = kPeHeader + 24;
  constexpr std::uint32_t kOptionalHeaderSize = 0xF0;
  constexpr std::uint32_t kSectionTable = kOptionalHeader + kOptionalHeaderSize;
  constexpr std::uint32_t kHeaderSize = 0x400;
  constexpr std::uint32_t kRawSize = 0x200;
  const auto count = static_cast<std::uint32_t>(sectionNames.size());

  Bytes stub(kHeaderSize + kRawSize * count, 0);
  stub[0] = 'M';
  stub[1] = 'Z';
  put(stub, 0x3C, kPeHeader, 4);
  put(stub, kPeHeader, 0x00004550, 4);
  put(stub, kPeHeader + 4, 0x8664, 2);
  put(stub, kPeHeader + 6, count, 2);
  put(stub, kPeHeader + 20, kOptionalHeaderSize, 2);
  put(stub, kOptionalHeader, 0x20B, 2);
  put(stub, kOptionalHeader + 8, kRawSize * count, 4);  // initialized data
  put(stub, kOptionalHeader + 32, 0x1000, 4);
  put(stub, kOptionalHeader + 36, 0x200, 4);
  put(stub, kOptionalHeader + 56, 0x1000 * (count + 1), 4);
  put(stub, kOptionalHeader + 60, kHeaderSize, 4);
  put(stub, kOptionalHeader + 68, 3, 2);
  put(stub, kOptionalHeader + 108, 16, 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string& name = sectionNames[i];
    const std::uint32_t header = kSectionTable + 40 * i;
    const std::uint32_t address = 0x1000 * (i + 1);
    const std::uint32_t raw = kHeaderSize + kRawSize * i;
    std::copy(name.begin(), name.end(), stub.begin() + header);
    put(stub, header + 8, kRawSize, 4);
    put(stub, header + 12, address, 4);
    put(stub, header + 16, kRawSize, 4);
    put(stub, header + 20, raw, 4);
    Bytes content;
    if (name == ".rsrc") {
      // The tree is built for the section's virtual address, and that address and the tree's size
      // go into data directory entry 2.
      content = writeResourceTree({{24, 1, 0x409, 0, Bytes(kFakeManifest.begin(), kFakeManifest.end())}}, address);
      put(stub, kOptionalHeader + 112 + 8 * 2, address, 4);
      put(stub, kOptionalHeader + 112 + 8 * 2 + 4, static_cast<std::uint32_t>(content.size()), 4);
    } else if (name == ".reloc") {
      // One block: page 0x1000, two entries of type DIR64.
      content = {0x00, 0x10, 0, 0, 12, 0, 0, 0, 0x10, 0xA0, 0x18, 0xA0};
      // The relocation block is entered the same way, in data directory entry 5.
      put(stub, kOptionalHeader + 112 + 8 * 5, address, 4);
      put(stub, kOptionalHeader + 112 + 8 * 5 + 4, static_cast<std::uint32_t>(content.size()), 4);
    } else {
      // Every other section is filled with a byte that differs by index, 0x40 for the first.
      content.assign(kRawSize, static_cast<std::uint8_t>(0x40 + i));
    }
    std::copy(content.begin(), content.end(), stub.begin() + raw);
  }
  return stub;
}

// Runs the command through the shell with standard error merged into the pipe and reads to end of
// file. exitCode stays -1 if the shell cannot be started or the command ends by a signal.
CommandResult runCommand(const std::string& command) {
  CommandResult run;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> chunk;
  while (std::size_t got = std::fread(chunk.data(), 1, chunk.size(), pipe)) run.output.append(chunk.data(), got);
  const int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Single quotes make spaces and most shell characters reach the command as one literal word.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Only the four zip signature bytes and the tag, so fake jars differ by tag alone.
Bytes makeFakeJar(std::string_view tag) {
  const std::string jar = std::string("PK\x03\x04", 4) + std::string(tag);
  return Bytes(jar.begin(), jar.end());
}

// Reads the table through readPayload, then walks the records after it: each is an 8-byte
// little-endian length followed by that many bytes XORed with kScrambleKey, which XORing again
// undoes. A fatal load, a missing length, a short record or bytes after the last record each
// record a failure.
UnpackedExecutable unpackExecutable(const Bytes& executable) {
  UnpackedExecutable unpacked;
  MemorySource source(executable);
  const PayloadLoad load = readPayload(source, unpacked.table);
  EXPECT_FALSE(load.fatalText.has_value()) << load.fatalText.value_or("");
  if (load.fatalText) return unpacked;

  constexpr std::size_t kSizeField = 8;
  std::size_t at = load.tableEnd;
  for (int i = 0; i < unpacked.table.getInt(2002); ++i) {
    // The checks subtract from the size instead of adding to `at`, so a huge length field cannot
    // wrap the sum.
    if (executable.size() - at < kSizeField) {
      ADD_FAILURE() << "record " << i + 1 << " has no size field";
      break;
    }
    std::uint64_t size = 0;
    for (std::size_t b = 0; b < kSizeField; ++b) size |= std::uint64_t{executable[at + b]} << (8 * b);
    at += kSizeField;
    if (executable.size() - at < size) {
      ADD_FAILURE() << "record " << i + 1 << " is cut short";
      break;
    }
    Bytes content(executable.begin() + at, executable.begin() + at + size);
    for (auto& byte : content) byte ^= kScrambleKey;
    unpacked.files.push_back(std::move(content));
    at += size;
  }
  EXPECT_EQ(at, executable.size()) << "bytes after the last record";
  return unpacked;
}

// mkdtemp replaces XXXXXX in place and creates the directory, so each test gets a unique root_.
void ScratchDirectory::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "runvo-pack-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  root_ = pattern;
}

void ScratchDirectory::TearDown() { std::filesystem::remove_all(root_); }

std::filesystem::path ScratchDirectory::path(std::string_view name) const { return root_ / name; }

// Missing parent directories are created first, so names like "a/b.txt" work; the temporary stream
// closes at the end of the statement, so the file is complete on return.
std::filesystem::path ScratchDirectory::write(std::string_view name, std::string_view content) const {
  const std::filesystem::path target = path(name);
  std::filesystem::create_directories(target.parent_path());
  std::ofstream(target, std::ios::binary) << content;
  return target;
}

std::filesystem::path ScratchDirectory::write(std::string_view name, const Bytes& content) const {
  return write(name, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

// A missing file reads as empty bytes.
Bytes ScratchDirectory::read(std::string_view name) const {
  std::ifstream in(path(name), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Relative paths in the config resolve against root_, as for a real app.toml there.
Expected<PackPlan> ScratchDirectory::load(std::string_view configText) const {
  return loadPackConfigText(configText, "app.toml", root_);
}

}  // namespace runvo::pack::testing
