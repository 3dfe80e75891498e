// CompareText without decoding what the two texts have in common.
//
// 1. Find the first byte where the rest of the two texts differ, eight bytes at a time.
// 2. Step back to the start of the character that holds that byte. The texts are byte-identical
//    before it, and a UTF-8 sequence never runs across a byte that is not a continuation byte
//    (10xxxxxx), so that start is a character boundary in both texts and every character before
//    it reads the same in both.
// 3. Compare the characters there: two ASCII bytes through a table, anything else decoded and
//    lower-cased. When they fold to the same character, go on with step 1 after them.
// When every character folds equal, the byte order of the whole texts decides; the first scan,
// which starts at the beginning of both, has already found it.
#include "platform/TextCompare.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/Unicode.h"

namespace {

using TByte = unsigned char;

// The simple lower-case mapping of each ASCII character.
constexpr std::array<TByte, 128> kAsciiLower = [] {
  std::array<TByte, 128> table{};
  for (int c = 0; c < 128; ++c) table[c] = static_cast<TByte>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return table;
}();

bool IsContinuation(TByte AByte) { return (AByte & 0xC0) == 0x80; }

// The number of leading bytes that AFirst and ASecond, both ALength bytes long, have in common.
std::size_t CommonPrefix(const TByte* AFirst, const TByte* ASecond, std::size_t ALength) {
  std::size_t i = 0;
  for (; i + 8 <= ALength; i += 8) {
    std::uint64_t first, second;
    std::memcpy(&first, AFirst + i, 8);
    std::memcpy(&second, ASecond + i, 8);
    if (first != second) {
      const std::uint64_t diff = first ^ second;
      if constexpr (std::endian::native == std::endian::little) {
        return i + static_cast<std::size_t>(std::countr_zero(diff)) / 8;
      } else {
        return i + static_cast<std::size_t>(std::countl_zero(diff)) / 8;
      }
    }
  }
  while (i < ALength && AFirst[i] == ASecond[i]) ++i;
  return i;
}

// Where to compare characters when two texts share their first ASame bytes (ACommon) and differ
// after them: ASame itself when a character starts there in both texts (ABoundary), otherwise the
// start of the character that runs into the difference. Characters are at most four bytes long,
// so it lies at most three bytes back; when no byte there can start a character, each of those
// bytes is a stray continuation byte, a character of its own, and ASame is a boundary after all.
std::size_t CharacterStart(const TByte* ACommon, std::size_t ASame, bool ABoundary) {
  if (ABoundary) return ASame;
  for (std::size_t k = ASame; k > 0 && ASame - k < 3; --k) {
    const TByte byte = ACommon[k - 1];
    if (!IsContinuation(byte)) return byte < 0x80 ? k : k - 1;
  }
  return ASame;
}

}  // namespace

int CompareText(std::string_view ALeft, std::string_view ARight) {
  const auto* left = reinterpret_cast<const TByte*>(ALeft.data());
  const auto* right = reinterpret_cast<const TByte*>(ARight.data());
  const std::size_t leftSize = ALeft.size();
  const std::size_t rightSize = ARight.size();
  // i and j are character boundaries; the characters before them fold equal.
  std::size_t i = 0;
  std::size_t j = 0;
  int byteOrder = 0;
  bool byteOrderKnown = false;
  for (;;) {
    const std::size_t leftRest = leftSize - i;
    const std::size_t rightRest = rightSize - j;
    const std::size_t length = std::min(leftRest, rightRest);
    const std::size_t same = CommonPrefix(left + i, right + j, length);
    if (same < length) {
      // The usual case, settled at once: the texts differ in ASCII characters, not only in case.
      const TByte leftByte = left[i + same];
      const TByte rightByte = right[j + same];
      if ((leftByte | rightByte) < 0x80 && kAsciiLower[leftByte] != kAsciiLower[rightByte]) {
        return kAsciiLower[leftByte] < kAsciiLower[rightByte] ? -1 : 1;
      }
    }
    if (!byteOrderKnown) {
      if (same < length) {
        byteOrder = left[same] < right[same] ? -1 : 1;
      } else {
        byteOrder = leftSize < rightSize ? -1 : (leftSize > rightSize ? 1 : 0);
      }
      byteOrderKnown = true;
    }
    if (same == length && leftRest == rightRest) return byteOrder;
    const bool boundary = (same == leftRest || !IsContinuation(left[i + same])) &&
                          (same == rightRest || !IsContinuation(right[j + same]));
    const std::size_t start = CharacterStart(left + i, same, boundary);
    i += start;
    j += start;
    if (i == leftSize) return -1;
    if (j == rightSize) return 1;
    const TByte leftByte = left[i];
    const TByte rightByte = right[j];
    if ((leftByte | rightByte) < 0x80) {
      const TByte leftLower = kAsciiLower[leftByte];
      const TByte rightLower = kAsciiLower[rightByte];
      if (leftLower != rightLower) return leftLower < rightLower ? -1 : 1;
      ++i;
      ++j;
    } else {
      const char32_t leftLower = SimpleLower(NextChar(ALeft, i));
      const char32_t rightLower = SimpleLower(NextChar(ARight, j));
      if (leftLower != rightLower) return leftLower < rightLower ? -1 : 1;
    }
  }
}
