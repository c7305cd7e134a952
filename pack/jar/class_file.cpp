/*
 * Reads a class file's bytes in file order: magic and version, the constant pool, the class header
 * with its superclass and interfaces, then fields and methods. Reader does every read, big-endian
 * and bounds-checked. readConstantPool keeps only Utf8 texts, as views into the input bytes, and
 * the name index of each Class constant. readClassFacts turns the superclass index into a name
 * through those two tables, then has readMembers walk fields and methods, watching the methods for
 * a public static main taking String[]. Any short read or unknown constant tag ends the walk with
 * a reason.
 */
#include "pack/jar/class_file.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace runvo::pack {

namespace {

// Compared with the first four bytes read big-endian, so a file must start with CA FE BA BE in
// that order.
constexpr std::uint32_t kMagic = 0xCAFEBABE;
constexpr std::uint16_t kPublic = 0x0001;
constexpr std::uint16_t kStatic = 0x0008;
// A method taking one String array and returning void.
constexpr std::string_view kMainDescriptor = "([Ljava/lang/String;)V";

// Tags not listed here get size 0 from fixedSize, and readConstantPool refuses them.
enum ConstantTag : std::uint8_t {
  kUtf8 = 1, kInteger = 3, kFloat = 4, kLong = 5, kDouble = 6, kClass = 7, kString = 8, kFieldRef = 9,
  kMethodRef = 10, kInterfaceMethodRef = 11, kNameAndType = 12, kMethodHandle = 15, kMethodType = 16,
  kDynamic = 17, kInvokeDynamic = 18, kModule = 19, kPackage = 20,
};

// Big-endian reads that fail, never read, past the end.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::optional<std::uint32_t> read(std::size_t width) {
    // offset_ only grows by widths already checked against the size, so this subtraction cannot
    // wrap. Callers pass widths of 1, 2 or 4, which fit the 32-bit result.
    if (bytes_.size() - offset_ < width) return std::nullopt;
    std::uint32_t value = 0;
    // For example, the bytes CA FE BA BE fold to 0xCAFEBABE.
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | bytes_[offset_ + i];
    offset_ += width;
    return value;
  }
  std::optional<std::string_view> text(std::size_t length) {
    if (bytes_.size() - offset_ < length) return std::nullopt;
    // The view points into the input bytes, so it stays valid only while they do.
    std::string_view view(reinterpret_cast<const char*>(bytes_.data()) + offset_, length);
    offset_ += length;
    return view;
  }
  // Goes through text() so that skipping gets the same bounds check.
  bool skip(std::size_t length) { return text(length).has_value(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

// The constant pool's texts by index; other constants are skipped by size.
struct ConstantPool {
  // Indexed by constant pool index. Slot 0, non-Utf8 constants and the second slot of a Long or
  // Double stay empty.
  std::vector<std::optional<std::string_view>> utf8;
  // Filled only for Class constants. A superclass index that lands on any other slot finds 0 here.
  std::vector<std::uint16_t> classNames;  // per index: the Utf8 index a Class names, 0 for none
};

// Byte size of a constant's body after its tag. Utf8 has a variable length and is read before this
// is asked.
std::size_t fixedSize(std::uint8_t tag) {
  switch (tag) {
    case kClass: case kString: case kMethodType: case kModule: case kPackage: return 2;
    case kMethodHandle: return 3;
    case kInteger: case kFloat: case kFieldRef: case kMethodRef: case kInterfaceMethodRef: case kNameAndType:
    case kDynamic: case kInvokeDynamic: return 4;
    case kLong: case kDouble: return 8;
    default: return 0;
  }
}

Expected<ConstantPool> readConstantPool(Reader& in) {
  const auto count = in.read(2);
  if (!count) return failure("the class file ends in its header");
  // The count is one more than the last index, so valid indices run from 1 to count - 1. A count
  // of 0 leaves both tables empty.
  ConstantPool pool{std::vector<std::optional<std::string_view>>(*count), std::vector<std::uint16_t>(*count)};
  for (std::uint32_t index = 1; index < *count; ++index) {
    const auto tag = in.read(1);
    if (!tag) return failure("the class file ends in its constant pool");
    if (*tag == kUtf8) {
      const auto length = in.read(2);
      const auto text = length ? in.text(*length) : std::nullopt;
      if (!text) return failure("the class file ends in its constant pool");
      pool.utf8[index] = text;
      continue;
    }
    const std::size_t size = fixedSize(static_cast<std::uint8_t>(*tag));
    if (size == 0) return failure("the class file's constant pool holds an unknown tag " + std::to_string(*tag));
    if (*tag == kClass) {
      const auto name = in.read(2);
      if (!name) return failure("the class file ends in its constant pool");
      // A Class body is just its name index, so it is kept rather than skipped.
      pool.classNames[index] = static_cast<std::uint16_t>(*name);
      continue;
    }
    if (!in.skip(size)) return failure("the class file ends in its constant pool");
    // For example, a Long at index 5 makes the next constant index 7.
    if (*tag == kLong || *tag == kDouble) ++index;  // they take two entries
  }
  return pool;
}

// An index past the pool, or one that names no Utf8, gives none.
std::optional<std::string_view> utf8At(const ConstantPool& pool, std::uint32_t index) {
  return index < pool.utf8.size() ? pool.utf8[index] : std::nullopt;
}

// Fields and methods share one layout; `onMember` sees each one's access
// flags, name and descriptor.
template <typename OnMember>
bool readMembers(Reader& in, const ConstantPool& pool, OnMember onMember) {
  const auto count = in.read(2);
  if (!count) return false;
  for (std::uint32_t i = 0; i < *count; ++i) {
    // Once one of these reads fails, nothing advances, so the later reads fail too. Checking
    // `attributes` alone therefore covers all four.
    const auto access = in.read(2), name = in.read(2), descriptor = in.read(2), attributes = in.read(2);
    if (!attributes) return false;
    // Broken name or descriptor indices become empty texts, so such a member simply never matches
    // main.
    onMember(*access, utf8At(pool, *name).value_or(""), utf8At(pool, *descriptor).value_or(""));
    for (std::uint32_t a = 0; a < *attributes; ++a) {
      if (!in.skip(2)) return false;  // the attribute's name
      const auto length = in.read(4);
      if (!length || !in.skip(*length)) return false;
    }
  }
  return true;
}

}  // namespace

Expected<ClassFacts> readClassFacts(std::span<const std::uint8_t> bytes) {
  Reader in(bytes);
  // A file shorter than four bytes gives none here, which also compares unequal.
  if (in.read(4) != kMagic) return failure("it is no class file (it does not start with 0xCAFEBABE)");
  // The minor and major version.
  if (!in.skip(4)) return failure("the class file ends in its header");
  auto pool = readConstantPool(in);
  if (!pool) return pool.error();
  const bool accessAndName = in.skip(4);  // the class's own access flags and name
  const auto super = in.read(2), interfaces = in.read(2);
  // A failed superclass read makes the interfaces read fail too, so `*super` is safe below.
  if (!accessAndName || !interfaces || !in.skip(std::size_t{*interfaces} * 2)) return failure("the class file ends in its header");
  ClassFacts facts;
  // Only java/lang/Object has superclass index 0; then superName stays empty.
  if (*super != 0) {
    // An index past the table, or one naming no Class, becomes 0, which utf8At turns into none.
    const std::uint16_t nameIndex = *super < pool->classNames.size() ? pool->classNames[*super] : 0;
    const auto name = utf8At(*pool, nameIndex);
    if (!name) return failure("the class file names its superclass by a broken constant");
    facts.superName = *name;
  }
  // Fields are walked only to get past them to the methods.
  auto ignoreField = [](std::uint32_t, std::string_view, std::string_view) {};
  auto findMain = [&](std::uint32_t flags, std::string_view name, std::string_view descriptor) {
    // Both flag bits must be set; any other flags are ignored.
    if (name == "main" && descriptor == kMainDescriptor && (flags & (kPublic | kStatic)) == (kPublic | kStatic)) {
      facts.declaresMain = true;
    }
  };
  if (!readMembers(in, *pool, ignoreField) || !readMembers(in, *pool, findMain)) {
    return failure("the class file ends in its fields or methods");
  }
  return facts;
}

}  // namespace runvo::pack
