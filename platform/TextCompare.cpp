// Placeholder: replaced by the fast implementation.
#include "platform/TextCompare.h"

#include "platform/Unicode.h"

int CompareText(std::string_view ALeft, std::string_view ARight) {
  std::size_t i = 0, j = 0;
  while (i < ALeft.size() && j < ARight.size()) {
    const char32_t a = SimpleLower(NextChar(ALeft, i));
    const char32_t b = SimpleLower(NextChar(ARight, j));
    if (a != b) return a < b ? -1 : 1;
  }
  if (i < ALeft.size()) return 1;
  if (j < ARight.size()) return -1;
  const int bytes = ALeft.compare(ARight);
  return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}
