// What the builder needs to know of a compiled class: its superclass and
// whether it declares the method java runs, `public static void
// main(String[])`. The bytes come from the user's jar, possibly damaged:
// every count and length is checked against them, and a class file that
// cannot be read is refused with a reason.
#pragma once
#include <span>
#include <string>

#include "pack/common/expected.h"

namespace runvo::pack {

struct ClassFacts {
  std::string superName;  // internal form ("java/lang/Object"); empty for java/lang/Object itself
  bool declaresMain = false;  // public static void main(String[])
};

Expected<ClassFacts> readClassFacts(std::span<const std::uint8_t> bytes);

}  // namespace runvo::pack
