#include "platform/Wtf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TPair {
  std::u16string Utf16;
  std::string Bytes;
};

// Text of every kind a file name can hold, and its one byte form.
const TPair kPairs[] = {
    {u"", ""},
    {u"readme.txt", "readme.txt"},
    {u"\u00e9t\u00e9", "\xc3\xa9t\xc3\xa9"},                      // two-byte sequences
    {u"\u03a9\u6587\u4ef6", "\xce\xa9\xe6\x96\x87\xe4\xbb\xb6"},  // Greek, CJK
    {u"\u07ff\u0800\uffff", "\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf"},  // at the sequence limits
    {u"\U0001f600.txt", "\xf0\x9f\x98\x80.txt"},                  // a pair: one 4-byte sequence
    {u"\U0010ffff", "\xf4\x8f\xbf\xbf"},
    {std::u16string{u'a', char16_t(0xD800), u'b'},
     "a\xed\xa0\x80"
     "b"},                                               // lone lead
    {std::u16string{char16_t(0xDFFF)}, "\xed\xbf\xbf"},  // lone trail
    {std::u16string{char16_t(0xD83D)}, "\xed\xa0\xbd"},  // lead at the end
    // A trail before a lead is no pair: each keeps its own form.
    {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "\xed\xb0\x80\xed\xa0\x80"},
    // Two leads, then a pair.
    {std::u16string{char16_t(0xD800), char16_t(0xD83D), char16_t(0xDE00)},
     "\xed\xa0\x80\xf0\x9f\x98\x80"},
};

TEST(Wtf8, EveryUtf16TextHasOneByteFormThatComesBackUnchanged) {
  for (const auto& [utf16, bytes] : kPairs) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    std::string encoded = "prefix/";
    AppendWtf8(std::u16string_view(utf16), encoded);
    EXPECT_EQ(encoded, "prefix/" + bytes);

    std::u16string decoded = u"prefix/";
    ASSERT_TRUE(AppendUtf16(bytes, decoded));
    EXPECT_EQ(decoded, u"prefix/" + utf16);
  }
}

TEST(Wtf8, BytesThatNoUtf16TextGivesAreRefused) {
  const char* const kRefused[] = {
      "\xff",                      // never part of UTF-8
      "a\x80",                     // a continuation byte alone
      "\xc3",                      // a sequence cut short
      "\xe6\x96",                  //
      "\xc0\xaf",                  // overlong forms
      "\xe0\x80\xaf",              //
      "\xf4\x90\x80\x80",          // past U+10FFFF
      "\xed\xa0\x80\xed\xb0\x80",  // a pair written as two surrogates
  };
  for (const char* bytes : kRefused) {
    std::u16string decoded;
    EXPECT_FALSE(AppendUtf16(bytes, decoded)) << ::testing::PrintToString(std::string(bytes));
  }
}

}  // namespace
