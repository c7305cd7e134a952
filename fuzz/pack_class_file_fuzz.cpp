// The class file reader of the builder's main-class lookup, fed any bytes
// (a damaged or hostile jar's entry): it refuses or reads, never outside its
// input, and what it reads is stable.
#include <cstdint>
#include <span>

#include "fuzz/fuzz_support.h"
#include "pack/jar/class_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto facts = runvo::pack::readClassFacts(bytes);
  if (!facts) {
    runvo::fuzz::expect(!facts.error().message.empty(), "a refusal says why", __FILE__, __LINE__);
    return 0;
  }
  const auto again = runvo::pack::readClassFacts(bytes);
  runvo::fuzz::expect(again && again->superName == facts->superName && again->declaresMain == facts->declaresMain,
                      "the same bytes read the same", __FILE__, __LINE__);
  return 0;
}
