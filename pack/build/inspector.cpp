/*
 * Reads the payload that follows a packed executable's image and renders it as a line-based
 * listing: the image and table end offsets, the version-resource identity, every narrow and wide
 * key, each file record, then padding, signature and trailing bytes. readPayloadTables finds the
 * image end, reads the tables through readPayload over a MemorySource, and turns the launcher's
 * fatal text into a message. inspectExecutable then drives the list helpers in a fixed order
 * through one Listing. Any warning line sets the Listing's damaged flag, which the returned
 * Inspection carries. quotedNarrowText and quotedWideText escape key text so each value stays on
 * one line.
 */
#include "pack/build/inspector.h"

#include <algorithm>
#include <vector>

#include "pack/image/authenticode.h"
#include "pack/common/byte_fields.h"
#include "pack/config/key_catalogue.h"
#include "pack/image/identity.h"
#include "pack/image/pe_image.h"
#include "pack/image/resource_section.h"
#include "pack/common/text_encoding.h"
#include "payload/byte_source.h"
#include "payload/config_keys.h"
#include "payload/config_table.h"

namespace runvo::pack {

namespace {

// Each record opens with an 8-byte little-endian size field, followed by that many bytes of file
// data.
constexpr std::size_t kRecordSizeField = 8;

// The common escapes; nothing for a character that needs no escape.
std::optional<std::string> asciiEscape(char32_t c) {
  if (c == '\\') return "\\\\";
  if (c == '"') return "\\\"";
  return asciiControlEscape(c);
}

// A number with no catalogue entry in that table (narrow and wide are looked up separately) is
// listed under the name "raw".
std::string keyName(std::int32_t key, bool wide) {
  const NamedKey* entry = findNamedKeyByNumber(key, wide);
  return entry ? entry->qualifiedName() : "raw";
}

// The names as the launcher splits them: at ";", dropping empty pieces.
std::vector<std::string> splitNames(const std::string& joined) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // The `<=` lets the piece after the last ";" be taken. Tracing "a;;b": the first piece is "a",
  // the empty piece between the semicolons is dropped, then "b", giving two names. An empty string
  // runs the loop once and pushes nothing.
  while (start <= joined.size()) {
    const std::size_t end = std::min(joined.find(';', start), joined.size());
    if (end > start) names.push_back(joined.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// The cast makes the field signed, so a stored value with the top bit set comes out negative and
// listFiles reports it as damage.
std::int64_t readRecordSize(const Bytes& bytes, std::uint64_t at) {
  return static_cast<std::int64_t>(readLittleEndian(bytes, at, kRecordSizeField));
}

// Collects the listing text and remembers whether any warning was written.
class Listing {
 public:
  void line(const std::string& text) { text_ += text + "\n"; }
  void warning(const std::string& text) {
    line("warning " + text);
    // Every warning marks the whole inspection as damaged, even when later lines are fine.
    damaged_ = true;
  }
  Inspection finish() { return {std::move(text_), damaged_}; }

 private:
  std::string text_;
  bool damaged_ = false;
};

void listTables(Listing& listing, const ConfigTable& table) {
  for (const auto& [key, text] : table.narrow()) {
    listing.line("narrow " + std::to_string(key) + " " + keyName(key, false) + " " +
                 quotedNarrowText(text));
  }
  for (const auto& [key, text] : table.wide()) {
    listing.line("wide " + std::to_string(key) + " " + keyName(key, true) + " " + quotedWideText(text));
  }
}

// Walks the records the way the launcher reads them: as many as the count key
// says. Returns where they end, or nothing when they run past the file's end.
std::optional<std::uint64_t> listFiles(Listing& listing, const Bytes& bytes, const ConfigTable& table,
                                       std::uint32_t tableEnd) {
  const int count = table.getInt(kKeyEmbeddedFileCount);
  const std::vector<std::string> names = splitNames(table.getString(kKeyEmbeddedFileNames));
  const std::string countKey = "key " + std::to_string(kKeyEmbeddedFileCount);
  const std::string namesKey = "key " + std::to_string(kKeyEmbeddedFileNames);
  if (count < 0) listing.warning(countKey + " is negative (" + std::to_string(count) + ")");
  // A mismatch between names and count is only warned about. The walk still follows the count, and
  // records without a name show as "(unnamed)".
  if (count >= 0 && names.size() != static_cast<std::size_t>(count)) {
    listing.warning(namesKey + " names " + std::to_string(names.size()) + " files, but " + countKey + " says " +
                    std::to_string(count));
  }

  std::uint64_t at = tableEnd;
  // A negative count never enters the loop, so the records are taken to end at tableEnd.
  for (int index = 0; index < count; ++index) {
    const std::string name = index < static_cast<int>(names.size()) ? quotedNarrowText(names[index]) : "(unnamed)";
    // The size field's presence is checked before it is read, so a record cut short inside its own
    // size field is reported rather than read.
    if (bytes.size() - at < kRecordSizeField) {
      listing.warning(countKey + " says " + std::to_string(count) + " files, but the data ends after " +
                      std::to_string(index) + " records");
      return std::nullopt;
    }
    const std::int64_t size = readRecordSize(bytes, at);
    at += kRecordSizeField;
    if (size < 0) {
      listing.warning("record " + std::to_string(index + 1) + " " + name + " has a negative size (" +
                      std::to_string(size) + "), which the launcher refuses as damaged");
      return std::nullopt;
    }
    // Comparing against the bytes left, instead of adding size to at, keeps a huge size from
    // wrapping the sum.
    if (static_cast<std::uint64_t>(size) > bytes.size() - at) {
      listing.warning("record " + std::to_string(index + 1) + " " + name + " says " + std::to_string(size) +
                      " bytes, but only " + std::to_string(bytes.size() - at) + " follow");
      return std::nullopt;
    }
    listing.line("file " + std::to_string(index + 1) + " " + std::to_string(size) + " " + name);
    at += static_cast<std::uint64_t>(size);
  }
  // For example, with tableEnd 1000 and two records of 100 and 20 bytes, the result is
  // 1000+8+100+8+20 = 1136.
  return at;
}

void listTrailingBytes(Listing& listing, std::uint64_t from, std::uint64_t to, const std::string& where) {
  if (to > from) listing.line("trailing-bytes " + std::to_string(to - from) + where);
}

bool allZero(const Bytes& bytes, std::uint64_t from, std::uint64_t to) {
  return std::all_of(bytes.begin() + from, bytes.begin() + to, [](std::uint8_t byte) { return byte == 0; });
}

void listSignature(Listing& listing, const SignatureReport& signature) {
  listing.line("signature " + std::to_string(signature.offset) + " " + std::to_string(signature.size));
  listing.line("signed-by " + quotedNarrowText(signature.subject));
  listing.line("signature-digest " + signature.digestName + " " + signature.digestHex);
  // An empty coversFile means the coverage was not checked, which is distinct from a check that
  // said no.
  const char* covers = !signature.coversFile ? "unchecked" : *signature.coversFile ? "yes" : "no";
  listing.line("signature-covers-file " + std::string(covers));
}

// What follows the records: the padding a signing tool adds to reach an
// 8-byte boundary, the signature, and anything else as trailing bytes.
void listAfterRecords(Listing& listing, const Bytes& bytes, std::uint64_t recordsEnd,
                      const std::optional<SignatureReport>& signature) {
  // With no signature, or one that starts inside the records, everything after the records counts
  // as trailing bytes, and any signature is listed on its own.
  if (!signature || signature->offset < recordsEnd) {
    listTrailingBytes(listing, recordsEnd, bytes.size(), "");
    if (signature) listSignature(listing, *signature);
    return;
  }
  const std::uint64_t gap = signature->offset - recordsEnd;
  // A gap under 8 zero bytes counts as alignment padding. For example, records ending at 1133 and
  // a signature at 1136 give "signature-padding 3", while a gap of 0 prints nothing.
  if (gap < 8 && allZero(bytes, recordsEnd, signature->offset)) {
    if (gap > 0) listing.line("signature-padding " + std::to_string(gap));
  } else {
    listTrailingBytes(listing, recordsEnd, signature->offset, " before the signature");
  }
  listSignature(listing, *signature);
  // Widening the offset first makes the offset-plus-size sum 64-bit.
  listTrailingBytes(listing, std::uint64_t{signature->offset} + signature->size, bytes.size(), " after the signature");
}

// The version resource as the identity wrote it, each text under its
// [identity] field's name.
void listIdentity(Listing& listing, const Bytes& executable) {
  auto identity = readImageIdentity(executable);
  if (!identity) {
    listing.warning("the executable " + identity.error().message);
    return;
  }
  // A readable file with no version resource lists nothing; only a read error is a warning.
  if (!*identity) return;
  const Identity& read = **identity;
  if (read.version) listing.line("identity.version \"" + versionText(*read.version) + "\"");
  const std::pair<const char*, const std::string*> texts[] = {
      {"product_name", &read.productName}, {"company", &read.company},
      {"file_description", &read.fileDescription}, {"copyright", &read.copyright},
      {"original_filename", &read.originalFilename},
  };
  for (const auto& [field, text] : texts) {
    // Empty fields are skipped. Converting to UTF-16 gives these values the same quoting as the
    // wide table.
    if (!text->empty()) listing.line("identity." + std::string(field) + " " + quotedWideText(utf8ToUtf16(*text)));
  }
}

}  // namespace

Expected<PayloadTables> readPayloadTables(const Bytes& executable) {
  const auto layout = locateImageEnd(executable);
  if (!layout) return layout.error();
  // A file that ends exactly at its image end was never packed.
  if (!layout->hasAppendedData()) {
    return failure("carries no payload: the file ends where its image ends (offset " +
                   std::to_string(layout->imageEnd) + ")");
  }

  PayloadTables tables{layout->imageEnd};
  MemorySource source(executable);
  const PayloadLoad load = readPayload(source, tables.table);
  if (load.fatalText) {
    // readPayload's fatal text for a wrong magic number is matched here so foreign appended data
    // is told apart from a damaged runvo payload.
    if (*load.fatalText == "Internal Error: magic") {
      return failure("has data after its image end (offset " + std::to_string(layout->imageEnd) +
                     ") that is not a runvo payload (wrong magic number)");
    }
    return failure("has a damaged payload: its tables are cut short (" + *load.fatalText + ")");
  }
  tables.tableEnd = load.tableEnd;
  return tables;
}

Expected<Inspection> inspectExecutable(const Bytes& executable) {
  auto tables = readPayloadTables(executable);
  if (!tables) return tables.error();

  Listing listing;
  listing.line("image-end " + std::to_string(tables->imageEnd));
  listing.line("table-end " + std::to_string(tables->tableEnd));
  listIdentity(listing, executable);
  listTables(listing, tables->table);
  // When the records overrun the file, recordsEnd is empty and the trailing-bytes analysis is
  // skipped below.
  const std::optional<std::uint64_t> recordsEnd = listFiles(listing, executable, tables->table, tables->tableEnd);
  auto signature = readSignature(executable);
  // A signature that cannot be read is a warning. When the records overran, only the signature
  // itself is listed, with no padding or trailing accounting.
  if (!signature) {
    listing.warning(signature.error().message);
  } else if (recordsEnd) {
    listAfterRecords(listing, executable, *recordsEnd, *signature);
  } else if (*signature) {
    listSignature(listing, **signature);
  }
  return listing.finish();
}

std::string quotedNarrowText(std::string_view windows1252) {
  std::string quoted = "\"";
  for (const char byte : windows1252) {
    const auto value = static_cast<std::uint8_t>(byte);
    const std::optional<char32_t> character = windows1252ToUnicode(value);
    // Escapes are checked before the Windows-1252 mapping, so a backslash, a quote and control
    // bytes are escaped; a byte with no mapping becomes \xHH.
    if (auto escape = asciiEscape(value)) {
      quoted += *escape;
    } else if (character) {
      appendUtf8(quoted, *character);
    } else {
      quoted += hexEscape("\\x%02X", value);
    }
  }
  return quoted + "\"";
}

std::string quotedWideText(const WideString& utf16) {
  std::string quoted = "\"";
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char32_t unit = utf16[i];
    // A high surrogate followed by a low one is combined into one code point. For example, D83D
    // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    const bool pairStarts = unit >= 0xD800 && unit < 0xDC00 && i + 1 < utf16.size() &&
                            utf16[i + 1] >= 0xDC00 && utf16[i + 1] < 0xE000;
    if (pairStarts) {
      appendUtf8(quoted, 0x10000 + ((unit - 0xD800) << 10) + (utf16[++i] - 0xDC00));
    } else if (auto escape = asciiEscape(unit)) {
      quoted += *escape;
    } else if ((unit >= 0x80 && unit < 0xA0) || (unit >= 0xD800 && unit < 0xE000)) {
      quoted += hexEscape("\\u%04X", static_cast<unsigned>(unit));
    } else {
      appendUtf8(quoted, unit);
    }
  }
  return quoted + "\"";
}

}  // namespace runvo::pack
