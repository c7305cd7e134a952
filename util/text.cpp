/*
 * Splits text on a separator, dropping empty pieces, and compares text without regard to letter
 * case, where only a to z fold and other bytes must match exactly.
 */
#include "util/text.h"

#include <algorithm>

namespace runvo {

std::vector<std::string> splitNonEmpty(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // start may pass the last separator by one; on "a,,b" with ',' the ends found are 1, 2 and 4,
  // giving "a" and "b", and an empty text gives no pieces.
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalsIgnoringAsciiCase(std::string_view left, std::string_view right) {
  return std::ranges::equal(left, right, [](char a, char b) { return asciiUpper(a) == asciiUpper(b); });
}

bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
  // The size check comes first, so substr never reads past the end.
  return text.size() >= prefix.size() && equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace runvo
