/*
 * Builds and reads the two Windows resources behind an executable's identity. versionResource
 * assembles VS_VERSIONINFO bottom-up through versionNode, which fills in each node's header only
 * once the node's size is known. readVersionResource walks that tree with readNode and childrenOf,
 * and clamps every offset to the end of the parent node. readIconFile splits an .ico into
 * IconImage entries, and iconGroupResource writes the group directory that refers to them by
 * resource id. parseFileVersion and versionText convert between "a.b.c.d" and the four numbers.
 */
#include "pack/image/identity.h"

#include <algorithm>
#include <charconv>

#include "pack/common/byte_fields.h"
#include "pack/common/text_encoding.h"

namespace runvo::pack {

namespace {

// An .ico starts with a 6-byte header (reserved, type, count), followed by one 16-byte directory
// entry per image; type 1 is an icon, not a cursor.
constexpr std::uint32_t kIconHeaderSize = 6;
constexpr std::uint32_t kIconEntrySize = 16;
constexpr std::uint16_t kIconType = 1;

// Aligns relative to the start of `bytes`. This matches alignment in the finished resource only
// because each child is inserted at a 4-aligned offset of its parent, and the root starts at 0.
void alignTo4(Bytes& bytes) {
  while (bytes.size() % 4 != 0) bytes.push_back(0);
}

// UTF-16 little-endian units followed by a NUL unit: "Ab" becomes 41 00 62 00 00 00, which is 6
// bytes.
void appendWide(Bytes& bytes, const WideString& text) {
  for (const auto unit : text) appendLittleEndian(bytes, unit, 2);
  appendLittleEndian(bytes, 0, 2);
}

// One node of the version resource's tree: length, value length, type, key,
// value and children, each part aligned to 4 bytes.
Bytes versionNode(std::string_view key, const Bytes& value, std::uint16_t valueLength, bool textValue,
                  const std::vector<Bytes>& children) {
  // Six zero bytes hold the places for length, value length and type; they are written at the end,
  // once the node's size is known.
  Bytes node(6, 0);
  // The key follows the header at offset 6: "VS_VERSION_INFO" is 15 units plus a NUL, 32 bytes,
  // ending at 38; it is then padded to 40.
  appendWide(node, utf8ToUtf16(key));
  alignTo4(node);
  node.insert(node.end(), value.begin(), value.end());
  // Each child begins 4-aligned. Nothing is padded after the last child, so the node's length ends
  // exactly at its last byte.
  for (const Bytes& child : children) {
    alignTo4(node);
    node.insert(node.end(), child.begin(), child.end());
  }
  // The length covers the header, key, value and all children.
  writeLittleEndian(node, 0, node.size(), 2);
  // The meaning follows the callers: for text it counts UTF-16 units including the NUL, for binary
  // values it counts bytes.
  writeLittleEndian(node, 2, valueLength, 2);
  writeLittleEndian(node, 4, textValue ? 1 : 0, 2);
  return node;
}

Bytes stringNode(std::string_view key, std::string_view text) {
  Bytes value;
  const WideString wide = utf8ToUtf16(text);
  appendWide(value, wide);
  // "1.0" gives a value length of 4 (three units and the NUL), although its value takes 8 bytes.
  return versionNode(key, value, static_cast<std::uint16_t>(wide.size() + 1), true, {});
}

Bytes fixedFileInfo(const std::optional<std::array<std::uint16_t, 4>>& version) {
  // Without a version, all four numbers are zero.
  const std::array<std::uint16_t, 4> numbers = version.value_or(std::array<std::uint16_t, 4>{});
  const std::uint32_t mostSignificant = (std::uint32_t{numbers[0]} << 16) | numbers[1];
  const std::uint32_t leastSignificant = (std::uint32_t{numbers[2]} << 16) | numbers[3];
  Bytes info;
  // Thirteen 4-byte fields, 52 bytes in all: signature, structure version, file version, product
  // version, flags mask, flags, OS, file type, subtype and a zero date.
  for (const std::uint32_t field : {0xFEEF04BDu, 0x00010000u, mostSignificant, leastSignificant, mostSignificant,
                                    leastSignificant, 0x3Fu, 0u, 0x00040004u /* VOS_NT_WINDOWS32 */,
                                    1u /* VFT_APP */, 0u, 0u, 0u}) {
    appendLittleEndian(info, field, 4);
  }
  return info;
}

constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
// The signature, structure version and the two halves of the file version end at byte 16 of the
// fixed part.
constexpr std::uint64_t kFixedInfoVersionEnd = 16;
constexpr std::uint64_t kNodeHeaderSize = 6;

// Rounds up to a multiple of 4: 38 becomes 40, and 40 stays 40.
std::uint64_t alignedTo4(std::uint64_t offset) { return (offset + 3) & ~std::uint64_t{3}; }

// One node of the version resource's tree, as offsets into the resource.
struct NodeView {
  std::string key;
  // value, children and end are offsets into the whole resource, with end exclusive; valueBytes is
  // the value's length already clamped to the node.
  std::uint64_t value = 0;
  std::uint64_t valueBytes = 0;
  std::uint64_t children = 0;
  std::uint64_t end = 0;
};

PackError badVersion(const std::string& why) { return failure("has a damaged version resource: " + why); }

// The UTF-16 text from `at` up to its NUL or `end`, as UTF-8 (an unpaired
// surrogate becomes U+FFFD); `after` is where the NUL ends.
std::string utf8Text(ByteView data, std::uint64_t at, std::uint64_t end, std::uint64_t* after = nullptr) {
  std::string text;
  bool terminated = false;
  // Reads whole 2-byte units only; an odd last byte before `end` is ignored.
  for (; at + 2 <= end; at += 2) {
    char32_t unit = readU16(data, at);
    if (unit == 0) {
      at += 2;
      terminated = true;
      break;
    }
    // A high surrogate counts as a pair only if a low one fits before `end`: D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    const bool pair = unit >= 0xD800 && unit < 0xDC00 && at + 4 <= end && readU16(data, at + 2) >= 0xDC00 &&
                      readU16(data, at + 2) < 0xE000;
    if (pair) {
      at += 2;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (readU16(data, at) - 0xDC00);
    } else if (unit >= 0xD800 && unit < 0xE000) {
      unit = 0xFFFD;
    }
    appendUtf8(text, unit);
  }
  // A real end is never 0, because a key starts at least 6 bytes in; readNode therefore takes 0 to
  // mean that no NUL came before `end`.
  if (after) *after = terminated ? at : 0;
  return text;
}

Expected<NodeView> readNode(ByteView data, std::uint64_t at, std::uint64_t limit) {
  // `limit` is the parent's end, or the resource's size for the root.
  if (at + kNodeHeaderSize > limit) return badVersion("a node's header is cut off");
  NodeView node;
  // The length field has 16 bits, so a node spans at most 65535 bytes from `at`.
  node.end = at + readU16(data, at);
  // A node must cover at least its own header and may not reach past its parent.
  if (node.end < at + kNodeHeaderSize || node.end > limit) return badVersion("a node's length runs past its parent");
  const std::uint16_t valueLength = readU16(data, at + 2);
  const bool text = readU16(data, at + 4) == 1;
  std::uint64_t afterKey = 0;
  node.key = utf8Text(data, at + kNodeHeaderSize, node.end, &afterKey);
  if (afterKey == 0) return badVersion("a key has no end");
  // The value starts at the 4-aligned end of the key and is clamped to the node, so a key near the
  // end gives an empty value.
  node.value = std::min(alignedTo4(afterKey), node.end);
  // Resource compilers differ in whether a text's length counts characters
  // or bytes: the value never reaches past its node.
  node.valueBytes = std::min<std::uint64_t>(text ? std::uint64_t{valueLength} * 2 : valueLength, node.end - node.value);
  // Children start after the value, 4-aligned and clamped the same way, so every offset a later
  // read uses stays within `end`.
  node.children = std::min(alignedTo4(node.value + node.valueBytes), node.end);
  return node;
}

// The children of a node, each checked to lie within it.
Expected<std::vector<NodeView>> childrenOf(ByteView data, const NodeView& parent) {
  std::vector<NodeView> children;
  // readNode guarantees that end is at least at + 6, so `at` grows with each child and the loop
  // ends. A padded position past parent.end also stops it.
  for (std::uint64_t at = parent.children; at < parent.end; at = alignedTo4(children.back().end)) {
    auto child = readNode(data, at, parent.end);
    // The first damaged child fails the whole walk; nothing partial is returned.
    if (!child) return child.error();
    children.push_back(std::move(*child));
  }
  return children;
}

// Where a string of the table goes in the identity; none for others.
std::string* identityText(Identity& identity, std::string_view key) {
  // Keys match exactly. FileVersion and ProductVersion are not taken back as text: the version
  // comes only from the fixed part.
  if (key == "ProductName") return &identity.productName;
  if (key == "CompanyName") return &identity.company;
  if (key == "FileDescription") return &identity.fileDescription;
  if (key == "LegalCopyright") return &identity.copyright;
  if (key == "OriginalFilename") return &identity.originalFilename;
  return nullptr;
}

}  // namespace

Expected<Identity> readVersionResource(ByteView resource) {
  auto root = readNode(resource, 0, resource.size());
  if (!root) return root.error();
  if (root->key != "VS_VERSION_INFO") return badVersion("it does not start with VS_VERSION_INFO");
  Identity identity;
  // With a fixed part shorter than 16 bytes, or one without the signature, the version stays empty
  // and the texts are still read.
  if (root->valueBytes >= kFixedInfoVersionEnd && readU32(resource, root->value) == kFixedInfoSignature) {
    // Bytes 8 and 12 of the fixed part hold the high and low halves of the file version;
    // 0x00010002 splits into 1 and 2.
    const std::uint32_t most = readU32(resource, root->value + 8);
    const std::uint32_t least = readU32(resource, root->value + 12);
    identity.version = std::array<std::uint16_t, 4>{
        static_cast<std::uint16_t>(most >> 16), static_cast<std::uint16_t>(most & 0xFFFF),
        static_cast<std::uint16_t>(least >> 16), static_cast<std::uint16_t>(least & 0xFFFF)};
  }
  auto blocks = childrenOf(resource, *root);
  if (!blocks) return blocks.error();
  for (const NodeView& block : *blocks) {
    // Only StringFileInfo is read; VarFileInfo and any other block are skipped.
    if (block.key != "StringFileInfo") continue;
    auto tables = childrenOf(resource, block);
    if (!tables) return tables.error();
    for (const NodeView& table : *tables) {
      // Each table is one language and code page; its children are the strings.
      auto strings = childrenOf(resource, table);
      if (!strings) return strings.error();
      for (const NodeView& string : *strings) {
        // The first table that has a text gives it (one per language).
        std::string* target = identityText(identity, string.key);
        // The text is read up to its NUL, bounded by the value's clamped length.
        if (target && target->empty()) *target = utf8Text(resource, string.value, string.value + string.valueBytes);
      }
    }
  }
  return identity;
}

Expected<std::vector<IconImage>> readIconFile(const Bytes& file) {
  // The first two fields must be reserved 0 and icon type 1.
  if (file.size() < kIconHeaderSize || readU16(file, 0) != 0 || readU16(file, 2) != kIconType) {
    return failure("is not an icon file (.ico): it does not start with an icon directory");
  }
  const std::uint32_t count = readU16(file, 4);
  if (count == 0) return failure("is an icon file without images");
  // The directory must fit before any entry is read: 3 images need 6 + 48 = 54 bytes. The 64-bit
  // product cannot wrap.
  if (kIconHeaderSize + std::uint64_t{kIconEntrySize} * count > file.size()) {
    return failure("is a damaged icon file: its directory of " + std::to_string(count) + " images is cut off");
  }
  std::vector<IconImage> images;
  for (std::uint32_t index = 0; index < count; ++index) {
    // Entry i starts at 6 + 16 * i, so the second image's entry starts at 22.
    const std::uint32_t entry = kIconHeaderSize + kIconEntrySize * index;
    // Bytes 8 and 12 of an entry give the image's size and its offset in the file.
    const std::uint32_t size = readU32(file, entry + 8);
    const std::uint32_t offset = readU32(file, entry + 12);
    // An image may not overlap the header or directory, and must end within the file; the sum is
    // taken in 64 bits so that a huge offset cannot wrap.
    if (size == 0 || offset < kIconHeaderSize + kIconEntrySize * count || std::uint64_t{offset} + size > file.size()) {
      return failure("is a damaged icon file: image " + std::to_string(index + 1) + " (" + std::to_string(size) +
                     " bytes at offset " + std::to_string(offset) + ") lies outside the file of " +
                     std::to_string(file.size()) + " bytes");
    }
    // Bytes 0 to 2 are width, height and colour count; byte 3 is reserved and skipped; planes and
    // bit count follow at 4 and 6.
    images.push_back({file[entry], file[entry + 1], file[entry + 2], readU16(file, entry + 4),
                      readU16(file, entry + 6), Bytes(file.begin() + offset, file.begin() + offset + size)});
  }
  return images;
}

Expected<std::array<std::uint16_t, 4>> parseFileVersion(std::string_view text) {
  std::array<std::uint16_t, 4> numbers{};
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    // Before the second and later numbers there must be a dot. A missing dot, or running out of
    // text, ends the loop and leads to the failure below.
    if (i > 0 && (at == end || *at++ != '.')) break;
    unsigned value = 0;
    const auto [next, error] = std::from_chars(at, end, value);
    // from_chars takes no sign or space, and reports values beyond unsigned as an error; anything
    // above 65535 is refused as well.
    if (error != std::errc() || next == at || value > 0xFFFF) break;
    numbers[i] = static_cast<std::uint16_t>(value);
    at = next;
    if (i + 1 == numbers.size() && at == end) return numbers;
  }
  return failure("must be four numbers of 0 to 65535 separated by dots, such as \"1.2.0.0\"");
}

Bytes versionResource(const Identity& identity) {
  std::vector<Bytes> strings;
  // FileVersion and ProductVersion get the same text, taken from the single version.
  const std::pair<const char*, std::string> texts[] = {
      {"CompanyName", identity.company},
      {"FileDescription", identity.fileDescription},
      {"FileVersion", identity.version ? versionText(*identity.version) : ""},
      {"LegalCopyright", identity.copyright},
      {"OriginalFilename", identity.originalFilename},
      {"ProductName", identity.productName},
      {"ProductVersion", identity.version ? versionText(*identity.version) : ""},
  };
  // Empty texts are left out, so an identity with nothing set still yields a string table, an
  // empty one.
  for (const auto& [key, text] : texts) {
    if (!text.empty()) strings.push_back(stringNode(key, text));
  }
  // US English (0x0409) in Unicode (code page 1200), the pair the string table's name spells.
  const Bytes stringTable = versionNode("040904B0", {}, 0, true, strings);
  const Bytes stringFileInfo = versionNode("StringFileInfo", {}, 0, true, {stringTable});
  // The Translation value is binary, 4 bytes: language, then code page, matching the string
  // table's name.
  Bytes translation;
  appendLittleEndian(translation, 0x0409, 2);
  appendLittleEndian(translation, 1200, 2);
  const Bytes var = versionNode("Translation", translation, 4, false, {});
  const Bytes varFileInfo = versionNode("VarFileInfo", {}, 0, true, {var});
  const Bytes fixed = fixedFileInfo(identity.version);
  // The root's value is the 52-byte fixed part, whose value length counts bytes.
  return versionNode("VS_VERSION_INFO", fixed, static_cast<std::uint16_t>(fixed.size()), false,
                     {stringFileInfo, varFileInfo});
}

Bytes iconGroupResource(const std::vector<IconImage>& images, std::uint16_t firstIconId) {
  Bytes group;
  // The group header is reserved 0, type 1 and the image count.
  appendLittleEndian(group, 0, 2);
  appendLittleEndian(group, kIconType, 2);
  appendLittleEndian(group, images.size(), 2);
  for (std::size_t i = 0; i < images.size(); ++i) {
    const IconImage& image = images[i];
    // Width, height, colour count and a reserved zero, one byte each, as in the .ico entry.
    group.insert(group.end(), {image.width, image.height, image.colourCount, 0});
    appendLittleEndian(group, image.planes, 2);
    appendLittleEndian(group, image.bitCount, 2);
    appendLittleEndian(group, image.data.size(), 4);
    // In place of the .ico's 4-byte file offset, the entry names the RT_ICON id, so each entry
    // takes 14 bytes. With firstIconId 1, three images name ids 1, 2 and 3.
    appendLittleEndian(group, firstIconId + i, 2);
  }
  return group;
}

std::string versionText(const std::array<std::uint16_t, 4>& version) {
  return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]) + "." +
         std::to_string(version[3]);
}

}  // namespace runvo::pack
