#include "platform/Unicode.h"

#include <gtest/gtest.h>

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

}  // namespace
