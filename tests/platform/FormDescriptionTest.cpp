#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/FormDescription.h"
#include "tests/platform/SampleComponent.h"

using TState = TSample::TState;

static void PrintTo(const TState& AState, std::ostream* AOut) {
  *AOut << "{" << testing::PrintToString(AState.Name) << ", "
        << testing::PrintToString(AState.Caption) << ", " << AState.Enabled << ", "
        << testing::PrintToString(AState.Hint) << "}";
}

namespace {

// What a sample holds before a read that must not change it.
const TState kOld{"Old", "keep", true, "keep too"};

std::string WriteState(const TState& AState) {
  TSample sample(nullptr);
  sample.SetState(AState);
  return WriteComponent(sample);
}

// The state of a sample holding kOld after reading ADescription.
TState ReadOverOld(std::string_view ADescription) {
  TSample sample(nullptr);
  sample.SetState(kOld);
  ReadComponent(sample, ADescription);
  return sample.State();
}

TEST(FormDescriptionTest, WritesPropertiesInDeclaredOrderBooleansAlwaysEmptyStringsNever) {
  const struct {
    TState State;
    std::string Expected;
  } cases[] = {
      {{"Sample1", "", false, ""}, "object Sample1: TSample\n  Enabled = False\nend\n"},
      {{"Sample1", "Hello", true, "tip"},
       "object Sample1: TSample\n  Caption = 'Hello'\n  Enabled = True\n  Hint = 'tip'\nend\n"},
      {{"", "", true, "x"}, "object TSample\n  Enabled = True\n  Hint = 'x'\nend\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(WriteState(c.State), c.Expected);
}

TEST(FormDescriptionTest, WritesControlAndInvalidBytesAsCodesOutsideTheQuotes) {
  const struct {
    std::string Value;
    std::string Written;
  } cases[] = {
      {"it's", "'it''s'"},
      {"'", "''''"},
      {"a\nb", "'a'#10'b'"},
      {"\n\r", "#10#13"},
      {std::string("\0x", 2), "#0'x'"},
      {"\x1F ", "#31' '"},
      {"\t/srv/my data ", "#9'/srv/my data '"},
      {"\x7F", "'\x7F'"},
      {"\xC3\xA9t\xC3\xA9", "'\xC3\xA9t\xC3\xA9'"},  // é, valid UTF-8
      {"\xF0\x9F\x94\x8D", "'\xF0\x9F\x94\x8D'"},    // a four-byte sequence
      {"\xE9t\xE9", "#233't'#233"},                  // Latin-1 é
      {"a\xC3", "'a'#195"},                          // cut sequence
      {"\xC3\xA9\x80", "'\xC3\xA9'#128"},            // stray continuation byte
      {"\xC0\xAF", "#192#175"},                      // overlong "/"
      {"\xED\xA0\x80", "#237#160#128"},              // surrogate
      {"\xF4\x90\x80\x80", "#244#144#128#128"},      // past U+10FFFF
  };
  for (const auto& c : cases)
    EXPECT_EQ(WriteState({"S", c.Value, false, ""}),
              "object S: TSample\n  Caption = " + c.Written + "\n  Enabled = False\nend\n")
        << testing::PrintToString(c.Value);
}

TEST(FormDescriptionTest, AnyBytesSurviveTheRoundTrip) {
  std::string everyByte;
  for (int i = 0; i < 256; ++i) everyByte.push_back(static_cast<char>(i));
  std::string backwards(everyByte.rbegin(), everyByte.rend());
  const std::string values[] = {everyByte,
                                backwards,
                                "'''",
                                "\r\n",
                                "\nend\n",
                                "#10",
                                "''#'#",
                                " ",
                                "\xE9t\xE9\xC3",
                                "\xED\xA0\x80\xF4\x90\x80\x80\xC0\xAF",
                                std::string(100000, '\'') + everyByte};
  for (const std::string& value : values) {
    const TState state{"Sample_2", value, true, std::string(value.rbegin(), value.rend())};
    const std::string text = WriteState(state);
    // One line per property: no line break of a value reaches the text.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
    EXPECT_EQ(ReadOverOld(text), state) << testing::PrintToString(value);
  }
}

TEST(FormDescriptionTest, ReadsTolerantlyAndSetsOnlyWhatIsGiven) {
  const struct {
    std::string Description;
    TState Expected;
  } cases[] = {
      {"object S1: TSample\n  Caption = 'a'\n  Enabled = False\n  Hint = 'b'\nend\n",
       {"S1", "a", false, "b"}},
      // CRLF, blank lines, tabs, blanks around ":" and "=", any order, no final line end.
      {"\r\n\r\n\tobject  S2 :\tTSample \r\n  Hint='h'  \r\n\r\n Enabled=False\r\n end \r\n\r\n",
       {"S2", "keep", false, "h"}},
      {"\xEF\xBB\xBFobject TSample\nend", {"", "keep", true, "keep too"}},
      // Parts with and without blanks between them, leading zeros, an empty string given.
      {"object S: TSample\n Caption = 'a' #010 'b'#39'' #0\n Hint = ''\nend\n",
       {"S", std::string("a\nb'\0", 5), true, ""}},
      // Raw control and invalid bytes inside quotes are taken as they are.
      {"object S: TSample\n Caption = '\t\xFF\x01\r'\nend\n",
       {"S", "\t\xFF\x01\r", true, "keep too"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReadOverOld(c.Description), c.Expected) << testing::PrintToString(c.Description);
}

TEST(FormDescriptionTest, RefusesMalformedDescriptionsNamingTheLineAndChangingNothing) {
  const std::string head = "object S1: TSample\n";
  const struct {
    std::string Description;
    int Line;
    std::string What;
  } cases[] = {
      {"", 1, "empty description"},
      {" \n\t\n", 3, "empty description"},
      {"  Caption = 'x'\nend\n", 1, "expected the header"},
      {"objectS1: TSample\nend\n", 1, "expected the header"},
      {"object : TSample\nend\n", 1, "malformed header"},
      {"object S1 TSample\nend\n", 1, "malformed header"},
      {"object S1:\nend\n", 1, "malformed header"},
      {"object S1: TSample extra\nend\n", 1, "malformed header"},
      {"object S1.x: TSample\nend\n", 1, "malformed header"},
      {"\n\nobject S1: TOther\nend\n", 3, "of class TOther, expected TSample"},
      {"object S1: tsample\nend\n", 1, "of class tsample"},
      {head + "\n  Bogus = True\nend\n", 3, "unknown property Bogus of TSample"},
      {head + "  caption = 'x'\nend\n", 2, "unknown property caption"},
      {head + "  Name = 'x'\nend\n", 2, "unknown property Name"},
      {head + "  Caption 'x'\nend\n", 2, "expected \"Name = value\" or end"},
      {head + "  = 'x'\nend\n", 2, "expected \"Name = value\" or end"},
      {head + "  object S2: TSample\n  end\nend\n", 2, "expected \"Name = value\" or end"},
      {head + "  Enabled = 'True'\nend\n", 2, "Enabled takes True or False"},
      {head + "  Enabled = true\nend\n", 2, "Enabled takes True or False"},
      {head + "  Enabled = 1\nend\n", 2, "Enabled takes True or False"},
      {head + "  Enabled =\nend\n", 2, "Enabled takes True or False"},
      {head + "  Enabled = True False\nend\n", 2, "unexpected text after the value"},
      {head + "  Caption = True\nend\n", 2, "Caption takes a string in quotes"},
      {head + "  Caption =\nend\n", 2, "Caption takes a string in quotes"},
      {head + "  Caption = \"x\"\nend\n", 2, "Caption takes a string in quotes"},
      {head + "  Caption = 'a' + 'b'\nend\n", 2, "unexpected text after the value"},
      {head + "  Caption = 'abc\nend'\n", 2, "unterminated string"},
      {head + "  Caption = 'it''s\nend\n", 2, "unterminated string"},
      {head + "  Caption = 'a'#10'b\nend\n", 2, "unterminated string"},
      {head + "  Caption = #256\nend\n", 2, "bad character code"},
      {head + "  Caption = #99999999999999999999\nend\n", 2, "bad character code"},
      {head + "  Caption = #\nend\n", 2, "bad character code"},
      {head + "  Caption = #-1\nend\n", 2, "bad character code"},
      {head + "  Caption = #$0A\nend\n", 2, "bad character code"},
      {head + "  Enabled = True\n  Hint = 'h'\n  Enabled = False\nend\n", 4,
       "Enabled is given twice (first on line 2)"},
      {head + "  Enabled = True\n", 3, "missing end"},
      {head + "  Enabled = True", 2, "missing end"},
      {head + "end\n\nend\n", 4, "text after end"},
      {head + "end\nobject S2: TSample\nend\n", 3, "text after end"},
      {head + "end x\n", 2, "expected \"Name = value\" or end"},
      {"object S1: TSample\r\n\r\n  Bogus = True\r\nend\r\n", 3, "unknown property Bogus"},
      // Valid lines before the fault must not have been applied either.
      {"object New: TSample\n  Caption = 'new'\n  Enabled = False\n  Hint = maybe\nend\n", 4,
       "Hint takes a string in quotes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Description));
    TSample sample(nullptr);
    sample.SetState(kOld);
    try {
      ReadComponent(sample, c.Description);
      ADD_FAILURE() << "read without error";
    } catch (const EReadError& error) {
      const std::string message = error.what();
      EXPECT_EQ(message.rfind("line " + std::to_string(c.Line) + ": ", 0), 0u) << message;
      EXPECT_NE(message.find(c.What), std::string::npos) << message;
    }
    EXPECT_EQ(sample.State(), kOld);
  }
}

// A sample with a fourth property whose setter refuses the value "bad".
class TPicky : public TSample {
 public:
  using TSample::TSample;
  const std::string& Mood() const { return FMood; }
  void SetMood(std::string AValue) {
    if (AValue == "bad") throw std::invalid_argument("Mood refuses bad");
    FMood = std::move(AValue);
  }
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = [] {
      TClassInfo result = TSample::ClassInfo();
      result.Name = "TPicky";
      result.Properties.push_back(StringProperty<TPicky, &TPicky::Mood, &TPicky::SetMood>("Mood"));
      return result;
    }();
    return info;
  }

 private:
  std::string FMood;  // behind Mood
};

TEST(FormDescriptionTest, SetterErrorPassesOnAndUndoesWhatWasSet) {
  TPicky picky(nullptr);
  picky.SetState(kOld);
  EXPECT_THROW(ReadComponent(picky,
                             "object P: TPicky\n  Caption = 'new'\n  Enabled = False\n"
                             "  Mood = 'bad'\n  Hint = 'new'\nend\n"),
               std::invalid_argument);
  EXPECT_EQ(picky.State(), kOld);
  EXPECT_EQ(picky.Mood(), "");
}

TEST(FormDescriptionTest, RefusesToWriteANameThatCannotBeReadBack) {
  for (const std::string name : {"a b", "1st", "x\n", "\xC3\xA9t\xC3\xA9", "S-1"}) {
    TSample sample(nullptr);
    sample.SetName(name);
    EXPECT_THROW(WriteComponent(sample), EWriteError) << testing::PrintToString(name);
  }
  TSample sample(nullptr);
  sample.SetName("x\n");
  try {
    WriteComponent(sample);
    ADD_FAILURE() << "written without error";
  } catch (const EWriteError& error) {
    EXPECT_STREQ(error.what(),
                 "cannot write the TSample named 'x'#10: a name must be an identifier");
  }
}

}  // namespace
