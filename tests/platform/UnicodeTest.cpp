#include "platform/Unicode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

static_assert(LowerAscii('A') == 'a' && LowerAscii('Z') == 'z' && LowerAscii('a') == 'a');

// Every byte: the capitals A to Z are lowered, every other byte (their neighbours '@' and '[',
// the lower-case letters, bytes of UTF-8 sequences) stays as it is; the simple lower-case
// mapping of an ASCII character agrees.
TEST(Unicode, LowerAsciiLowersTheCapitalsAlone) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const bool capital = byte >= 'A' && byte <= 'Z';
    EXPECT_EQ(LowerAscii(static_cast<unsigned char>(byte)), capital ? byte + 32 : byte);
    if (byte < 0x80) {
      EXPECT_EQ(SimpleLower(static_cast<char32_t>(byte)),
                LowerAscii(static_cast<unsigned char>(byte)));
    }
  }
}

// Of every character outside ASCII, only U+0130 and U+212A lower-case to ASCII ("i" and "k"), and
// each invalid byte's stand-in stays outside ASCII: the sorted list's keys of names count on it.
TEST(Unicode, OnlyTwoCharactersOutsideAsciiLowerCaseIntoIt) {
  std::vector<char32_t> intoAscii;
  for (char32_t c = 0x80; c < 0x110000; ++c) {
    if (SimpleLower(c) < 0x80) intoAscii.push_back(c);
  }
  EXPECT_EQ(intoAscii, (std::vector<char32_t>{0x130, 0x212A}));
}

// The word fold clears the high bit of eight bytes at once and lowers the capitals among them, as
// LowerAscii does one byte at a time.
TEST(Unicode, LowerAsciiWordLowersEachByteAsLowerAsciiDoes) {
  for (int byte = 0; byte < 256; ++byte) {
    for (int place = 0; place < 8; ++place) {
      // The byte at one place, among neighbours that carries would reach: 0x7F and 0xFF.
      std::uint64_t word = 0x7FFF7FFF7FFF7FFFu;
      const int shift = place * 8;
      word = (word & ~(std::uint64_t{0xFF} << shift)) | std::uint64_t(byte) << shift;
      const std::uint64_t lowered = LowerAsciiWord(word);
      for (int other = 0; other < 8; ++other) {
        const auto in = static_cast<unsigned char>(word >> (other * 8));
        const auto out = static_cast<unsigned char>(lowered >> (other * 8));
        ASSERT_EQ(out, LowerAscii(in & 0x7F)) << byte << " at " << place << ", byte " << other;
      }
    }
  }
}

}  // namespace
