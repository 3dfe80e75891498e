// CompareText without decoding what the two texts have in common.
//
// 1. Find the first byte where the rest of the two texts differ, sixteen bytes at a time (eight
//    where the processor has no 16-byte compare).
// 2. Step back to the start of the character that holds that byte. The texts are byte-identical
//    before it, and a UTF-8 sequence never runs across a byte that is not a continuation byte
//    (10xxxxxx), so that start is a character boundary in both texts and every character before
//    it reads the same in both.
// 3. Compare the characters there: two ASCII bytes lowered as they are, anything else decoded and
//    lower-cased. When they fold to the same character, go on with step 1 after them.
// When every character folds equal, the byte order of the whole texts decides; the first scan,
// which starts at the beginning of both, has already found it. That first scan and the usual
// outcome (an ASCII difference beyond case) are settled in CompareText itself, which hands
// everything else, with the length of the common beginning, to the general loop.
#include "platform/TextCompare.h"

#include <algorithm>
#include <cstddef>

#include "platform/CommonPrefix.h"
#include "platform/Unicode.h"

namespace {

using TByte = unsigned char;

bool IsContinuation(TByte AByte) { return (AByte & 0xC0) == 0x80; }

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

// The order of two texts whose first bytes differ at ASame, when the bytes there settle it: both
// ASCII and different beyond case (the usual case). Returns -1 or 1 then, 0 otherwise.
int QuickOrder(TByte ALeft, TByte ARight) {
  const TByte leftLower = LowerAscii(ALeft);
  const TByte rightLower = LowerAscii(ARight);
  if ((ALeft | ARight) >= 0x80 || leftLower == rightLower) return 0;
  return leftLower < rightLower ? -1 : 1;
}

// CompareText for every case that QuickOrder leaves open, where the texts share their first ASame
// bytes (which the caller has found) and so their byte order is known.
[[gnu::noinline]] int CompareAnyText(std::string_view ALeft, std::string_view ARight,
                                     std::size_t ASame) {
  const auto* left = reinterpret_cast<const TByte*>(ALeft.data());
  const auto* right = reinterpret_cast<const TByte*>(ARight.data());
  const std::size_t leftSize = ALeft.size();
  const std::size_t rightSize = ARight.size();
  int byteOrder;
  if (ASame < std::min(leftSize, rightSize)) {
    byteOrder = left[ASame] < right[ASame] ? -1 : 1;
  } else {
    byteOrder = leftSize < rightSize ? -1 : (leftSize > rightSize ? 1 : 0);
  }
  // i and j are character boundaries; the characters before them fold equal. The bytes from
  // them on have their first `same` in common.
  std::size_t i = 0;
  std::size_t j = 0;
  std::size_t same = ASame;
  for (;;) {
    const std::size_t leftRest = leftSize - i;
    const std::size_t rightRest = rightSize - j;
    if (same == std::min(leftRest, rightRest) && leftRest == rightRest) return byteOrder;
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
      const TByte leftLower = LowerAscii(leftByte);
      const TByte rightLower = LowerAscii(rightByte);
      if (leftLower != rightLower) return leftLower < rightLower ? -1 : 1;
      ++i;
      ++j;
    } else {
      const char32_t leftLower = SimpleLower(NextChar(ALeft, i));
      const char32_t rightLower = SimpleLower(NextChar(ARight, j));
      if (leftLower != rightLower) return leftLower < rightLower ? -1 : 1;
    }
    same = CommonPrefixLength(left + i, right + j, std::min(leftSize - i, rightSize - j));
  }
}

}  // namespace

int CompareText(std::string_view ALeft, std::string_view ARight) {
  const auto* left = reinterpret_cast<const TByte*>(ALeft.data());
  const auto* right = reinterpret_cast<const TByte*>(ARight.data());
  const std::size_t length = std::min(ALeft.size(), ARight.size());
  const std::size_t same = CommonPrefixLength(left, right, length);
  if (same < length) {
    const int order = QuickOrder(left[same], right[same]);
    if (order != 0) return order;
  }
  return CompareAnyText(ALeft, ARight, same);
}
