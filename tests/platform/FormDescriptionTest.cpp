#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/FormDescription.h"
#include "tests/platform/GadgetComponent.h"
#include "tests/platform/SampleComponent.h"

using TState = TSample::TState;

// Lets googletest print a state in failure messages. It is found by argument-dependent lookup,
// which searches the namespace enclosing TSample, so it has to stay at global scope: moved into
// the unnamed namespace below it would no longer be picked up. PrintToString quotes and escapes
// the strings, so control bytes stay readable.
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
  // Filling the sample first makes omissions visible: a property the description leaves out must
  // come back as "keep", true or "keep too", so a reader that reset it would be caught.
  sample.SetState(kOld);
  ReadComponent(sample, ADescription);
  return sample.State();
}

// The rows pin the asymmetry between kinds: Enabled is written even when False, while an empty
// Caption or Hint gets no line. An empty name also drops the colon, giving "object TSample".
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

// The rule behind the rows: a quote is doubled inside the quotes, while bytes below 0x20 and bytes
// that are not part of valid UTF-8 leave the quotes as "#" and their decimal value. So "a", line
// feed, "b" becomes 'a'#10'b', and no empty '' appears where two codes meet or a value starts with
// one. 0x7F counts as ordinary text here.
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
  // Only Caption varies; the rest of the text is fixed, so a mismatch points at how the value was
  // encoded. The raw value is added to the message because the encoded forms are hard to tell
  // apart.
  for (const auto& c : cases)
    EXPECT_EQ(WriteState({"S", c.Value, false, ""}),
              "object S: TSample\n  Caption = " + c.Written + "\n  Enabled = False\nend\n")
        << testing::PrintToString(c.Value);
}

TEST(FormDescriptionTest, AnyBytesSurviveTheRoundTrip) {
  std::string everyByte;
  for (int i = 0; i < 256; ++i) everyByte.push_back(static_cast<char>(i));
  // Reversing gives each byte different neighbours, so lead and continuation bytes meet in another
  // order than in the ascending run.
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
    // Hint carries the value backwards, so each round tests two strings, and a reader that mixed
    // up the two properties would be noticed unless the value is a palindrome. Both are non-empty,
    // which the line count below depends on.
    const TState state{"Sample_2", value, true, std::string(value.rbegin(), value.rend())};
    // Five line ends are expected: the header, Caption, Enabled, Hint and "end". A value such as
    // "\nend\n" would raise the count, and could close the block early, if its line feeds were
    // written raw.
    const std::string text = WriteState(state);
    // One line per property: no line break of a value reaches the text.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
    EXPECT_EQ(ReadOverOld(text), state) << testing::PrintToString(value);
  }
}

// Leaving a property out and giving it as '' are different: the first keeps the old value, the
// second clears it. Since the writer omits empty strings, reading written text over a filled
// component does not clear them. The name behaves otherwise: a header without one sets it to
// empty, as the third row shows. In the fourth row 'a' #010 'b'#39'' #0 joins to five bytes: a,
// line feed, b, a quote, NUL.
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
    // An exception of another type is not caught here and fails the whole test. ADD_FAILURE does
    // not stop the loop, so the state is still compared and the remaining rows still run.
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
  // Throws before the assignment, so a refused value leaves FMood as it was. The reader meets an
  // error that comes from the component and not from the text.
  void SetMood(std::string AValue) {
    if (AValue == "bad") throw std::invalid_argument("Mood refuses bad");
    FMood = std::move(AValue);
  }
  // Hides the TSample function of the same name. The static is built once, on the first call, from
  // a copy of the base description, so the inherited properties come first, Mood is last, and
  // TSample's own table is not altered.
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = [] {
      TClassInfo result = TSample::ClassInfo();
      // Has to match the class named in the header: without it the copied name would remain, and
      // "object P: TPicky" would be refused as another class.
      result.Name = "TPicky";
      result.Properties.push_back(StringProperty<TPicky, &TPicky::Mood, &TPicky::SetMood>("Mood"));
      return result;
    }();
    return info;
  }

 private:
  std::string FMood;  // behind Mood
};

// The text is well formed, so the failure arises while values are being applied. The exception
// must reach the caller as the setter threw it, and the component must return to its old state,
// its name included: "Old" and not "P".
TEST(FormDescriptionTest, SetterErrorPassesOnAndUndoesWhatWasSet) {
  TPicky picky(nullptr);
  picky.SetState(kOld);
  EXPECT_THROW(ReadComponent(picky,
                             "object P: TPicky\n  Caption = 'new'\n  Enabled = False\n"
                             "  Mood = 'bad'\n  Hint = 'new'\nend\n"),
               std::invalid_argument);
  EXPECT_EQ(picky.State(), kOld);
  // Checked separately because State() is inherited from TSample and knows nothing of Mood.
  EXPECT_EQ(picky.Mood(), "");
}

// SetName accepts these strings, so the check falls to the writer. The rows cover a blank inside,
// a leading digit, a control byte, letters outside ASCII and a hyphen. An empty name is not among
// them, because it is written by leaving it out.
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
    // The message shows the name in the same quoted and coded form as a string value, so the line
    // feed appears as #10 and the message stays on one line.
    EXPECT_STREQ(error.what(),
                 "cannot write the TSample named 'x'#10: a name must be an identifier");
  }
}

}  // namespace

namespace {

using TGadgetState = TGadget::TState;

// A gadget holding a gadget and a sample, every kind of property set.
std::unique_ptr<TGadget> MakeNestedGadget() {
  auto outer = std::make_unique<TGadget>(nullptr);
  outer->SetName("Outer");
  // The smallest 32-bit value is spelled as a subtraction because 2147483648 does not fit a 32-bit
  // int, so negating that literal would work in a wider type. Together with 2147483647 below it
  // covers both ends of the range.
  outer->SetCount(-2147483647 - 1);
  outer->SetShape(TGadget::TShape::Square);
  outer->SetFont({"MS Sans Serif", 11, true, TFontColor::Black});
  // The constructor hands the object to outer, which owns it from then on; it must not be deleted
  // here. The order of creation matters too: Inner becomes component 0 and Sample1 component 1,
  // and the expected text and the tests rely on that.
  auto* inner = new TGadget(outer.get());
  inner->SetName("Inner");
  inner->SetCount(2147483647);
  inner->SetTitle("it's");
  inner->SetFont({"", 0, false, TFontColor::WindowText});
  auto* sample = new TSample(outer.get());
  sample->SetState({"Sample1", "a\nb", true, ""});
  return outer;
}

// The exact text for MakeNestedGadget; the two have to change together. Properties come first in
// declared order, then the owned components, each level indented by two more blanks. Outer has no
// Title line because its title is empty, yet Inner shows Font.Name = '': the parts of a font are
// written even when empty or zero.
const std::string kNestedText =
    "object Outer: TGadget\n"
    "  Count = -2147483648\n"
    "  Shape = shSquare\n"
    "  Font.Name = 'MS Sans Serif'\n"
    "  Font.Height = 11\n"
    "  Font.Bold = True\n"
    "  Font.Color = clBlack\n"
    "  object Inner: TGadget\n"
    "    Count = 2147483647\n"
    "    Shape = shNone\n"
    "    Font.Name = ''\n"
    "    Font.Height = 0\n"
    "    Font.Bold = False\n"
    "    Font.Color = clWindowText\n"
    "    Title = 'it''s'\n"
    "  end\n"
    "  object Sample1: TSample\n"
    "    Caption = 'a'#10'b'\n"
    "    Enabled = True\n"
    "  end\n"
    "end\n";

// Starts from a new gadget, so what the returned state holds comes from the description or from
// the defaults. The state is a copy and outlives the gadget.
TGadgetState ReadGadget(std::string_view ADescription) {
  TGadget gadget(nullptr);
  ReadComponent(gadget, ADescription);
  return gadget.State();
}

TEST(FormDescriptionTest, WritesIntegersEnumerationsFontsAndOwnedComponentsAsNestedBlocks) {
  EXPECT_EQ(WriteComponent(*MakeNestedGadget()), kNestedText);
}

TEST(FormDescriptionTest, ReadsNestedBlocksIntoComponentsItMakesOrFindsByName) {
  // Reading into an empty gadget has to make both owned components; comparing whole states checks
  // their values, their classes and their order.
  EXPECT_EQ(ReadGadget(kNestedText), MakeNestedGadget()->State());

  // Parts of a font not given keep their values; a block naming an owned component of its
  // class sets that one, and the others are made.
  auto gadget = MakeNestedGadget();
  // Kept to compare addresses after the read: an equal pointer proves that Inner was changed in
  // place and not replaced by a new object of the same name.
  TGadget* inner = dynamic_cast<TGadget*>(gadget->Components(0));
  ReadComponent(*gadget,
                "object Outer: TGadget\n  Font.Height = -3\n"
                "  object Inner: TGadget\n    Count = 5\n  end\n"
                "  object TGadget\n    Title = 'new'\n  end\n"
                "end\n");
  EXPECT_EQ(gadget->Font(), (TFontValue{"MS Sans Serif", -3, true, TFontColor::Black}));
  // Two components were there and the unnamed block adds one at the end. Sample1 is not mentioned
  // in the text and stays. This is an ASSERT because index 2 is used below.
  ASSERT_EQ(gadget->ComponentCount(), 3);
  EXPECT_EQ(gadget->Components(0), inner);
  EXPECT_EQ(inner->Count(), 5);
  EXPECT_EQ(inner->Title(), "it's");
  const auto* made = dynamic_cast<TGadget*>(gadget->Components(2));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Owner(), gadget.get());
  EXPECT_EQ(made->Name(), "");
  EXPECT_EQ(made->Title(), "new");

  // Tolerant layout as for the outermost block: any indentation, CRLF, blank lines.
  EXPECT_EQ(ReadGadget("object G: TGadget\r\n\r\nobject S: TSample\r\nEnabled=True\r\nend\r\n"
                       "  Count =  007\r\nend\r\n")
                .Samples.at(0)
                .Enabled,
            true);
}

TEST(FormDescriptionTest, RefusesMalformedKindsAndBlocksChangingNothingAndMakingNothing) {
  const std::string head = "object G: TGadget\n";
  const struct {
    std::string Description;
    int Line;
    std::string What;
  } cases[] = {
      {head + "  Count = 'x'\nend\n", 2, "Count takes an integer"},
      {head + "  Count = 1.5\nend\n", 2, "unexpected text after the value"},
      {head + "  Count = +1\nend\n", 2, "Count takes an integer"},
      {head + "  Count = -\nend\n", 2, "Count takes an integer"},
      {head + "  Count = 0x10\nend\n", 2, "unexpected text after the value"},
      {head + "  Count = 2147483648\nend\n", 2, "Count is out of range"},
      {head + "  Count = -2147483649\nend\n", 2, "Count is out of range"},
      {head + "  Count = 99999999999999999999999\nend\n", 2, "Count is out of range"},
      {head + "  Count =\nend\n", 2, "Count takes an integer"},
      {head + "  Shape = shOval\nend\n", 2, "Shape takes shNone, shRound or shSquare"},
      {head + "  Shape = shnone\nend\n", 2, "Shape takes shNone"},
      {head + "  Shape = 1\nend\n", 2, "Shape takes shNone"},
      {head + "  Shape = shRound shSquare\nend\n", 2, "unexpected text after the value"},
      {head + "  Font = 'Arial'\nend\n", 2, "Font is given by its parts"},
      {head + "  Font.Size = 3\nend\n", 2, "unknown part Size of Font"},
      {head + "  Font. = 3\nend\n", 2, "unknown part  of Font"},
      {head + "  Font.Height = True\nend\n", 2, "Font.Height takes an integer"},
      {head + "  Font.Name = Arial\nend\n", 2, "Font.Name takes a string in quotes"},
      {head + "  Font.Bold = 1\nend\n", 2, "Font.Bold takes True or False"},
      {head + "  Font.Color = clRed\nend\n", 2, "Font.Color takes clWindowText or clBlack"},
      {head + "  Font.Height = 1\n  Font.Bold = True\n  Font.Height = 2\nend\n", 4,
       "Font.Height is given twice (first on line 2)"},
      {head + "  Title.Name = 'x'\nend\n", 2, "Title has no parts"},
      {head + "  Count.x = 1\nend\n", 2, "Count has no parts"},
      {head + "  object I: TOther\n  end\nend\n", 2, "TOther cannot be nested in TGadget"},
      {head + "  object S: TSample\n    object T: TSample\n    end\n  end\nend\n", 3,
       "TSample holds no objects"},
      {head + "  object I: TGadget\n  end\n  object I: TSample\n  end\nend\n", 4,
       "an object named I is given twice (first on line 2)"},
      {head + "  object I: TGadget\n    Bogus = 1\n  end\nend\n", 3,
       "unknown property Bogus of TGadget"},
      {head + "  object I: TGadget\nend\n", 4, "missing end"},
      {head + "  object I TGadget\n  end\nend\n", 2, "malformed header"},
      {head + "  object: TGadget\n  end\nend\n", 2, "malformed header"},
      {head + "  object I: TGadget x\n  end\nend\n", 2, "malformed header"},
      // Valid blocks before the fault must not have been made either.
      {head + "  object A: TGadget\n  end\n  object B: TSample\n    Enabled = maybe\n  end\nend\n",
       5, "Enabled takes True or False"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Description));
    auto gadget = MakeNestedGadget();
    // A snapshot by value that includes the owned components, so a child made, changed or renamed
    // before the fault was found would show in the comparison at the end.
    const TGadgetState before = gadget->State();
    try {
      ReadComponent(*gadget, c.Description);
      ADD_FAILURE() << "read without error";
    } catch (const EReadError& error) {
      const std::string message = error.what();
      EXPECT_EQ(message.rfind("line " + std::to_string(c.Line) + ": ", 0), 0u) << message;
      EXPECT_NE(message.find(c.What), std::string::npos) << message;
    }
    EXPECT_EQ(gadget->State(), before);
  }
}

TEST(FormDescriptionTest, BlocksNestAtMostTheirLimitAndANameOfAnotherClassIsRefused) {
  std::string deep;
  for (int level = 0; level < kMaxNesting; ++level) deep += "object G: TGadget\n";
  for (int level = 0; level < kMaxNesting; ++level) deep += "end\n";
  EXPECT_NO_THROW(ReadGadget(deep));
  const std::string tooDeep = "object G: TGadget\n" + deep + "end\n";
  try {
    ReadGadget(tooDeep);
    ADD_FAILURE() << "read without error";
  } catch (const EReadError& error) {
    EXPECT_STREQ(error.what(), "line 33: nested too deeply (at most 32 levels)");
  }
  // The outer gadget holds a TSample named Sample1: a TGadget block of that name is refused.
  auto gadget = MakeNestedGadget();
  const TGadgetState before = gadget->State();
  // The name selects the existing component and the class then has to agree. The block neither
  // replaces the sample nor adds a second component with the same name.
  EXPECT_THROW(
      ReadComponent(*gadget, "object Outer: TGadget\n  object Sample1: TGadget\n  end\nend\n"),
      EReadError);
  EXPECT_EQ(gadget->State(), before);
}

// A gadget that may hold TPicky samples, whose Mood refuses "bad".
class TPickyHolder : public TGadget {
 public:
  using TGadget::TGadget;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = [] {
      TClassInfo result = TGadget::ClassInfo();
      result.Name = "TPickyHolder";
      // Assigned, not appended: the TGadget and TSample entries copied from the base are dropped,
      // so a block in a TPickyHolder can only be a TPicky.
      result.Nested = {NestedClass<TPicky>()};
      return result;
    }();
    return info;
  }
};

// By the time P2 refuses "bad", the read may already have set Count to 8, set the name to H and
// made P1. The checks want none of it left: Count is 7 again, nothing is owned and the name is
// empty.
TEST(FormDescriptionTest, SetterErrorInANestedBlockFreesWhatWasMadeAndUndoesWhatWasSet) {
  TPickyHolder holder(nullptr);
  holder.SetCount(7);
  EXPECT_THROW(ReadComponent(holder,
                             "object H: TPickyHolder\n  Count = 8\n"
                             "  object P1: TPicky\n    Mood = 'good'\n  end\n"
                             "  object P2: TPicky\n    Mood = 'bad'\n  end\nend\n"),
               std::invalid_argument);
  EXPECT_EQ(holder.Count(), 7);
  EXPECT_EQ(holder.ComponentCount(), 0);
  EXPECT_EQ(holder.Name(), "");
}

// The message of the EWriteError that writing AGadget raises; "" when it raises none.
std::string WriteErrorOf(const TGadget& AGadget) {
  try {
    WriteComponent(AGadget);
  } catch (const EWriteError& e) {
    return e.what();
  }
  return "";
}

TEST(FormDescriptionTest, RefusesToWriteAnUnnamedValueOrAComponentItsClassCannotHold) {
  // Each error names the components concerned, or says that one has no name.
  const struct {
    std::string Gadget;  // the gadget's name
    std::string Picky;   // the name of the TPicky it owns, which TGadget cannot hold
    std::string Expected;
  } cases[] = {
      {"Gadget1", "Picky1",
       "cannot write Picky1, owned by Gadget1: a TGadget cannot hold a component of its class"},
      {"", "Picky1",
       "cannot write Picky1, owned by the unnamed TGadget: a TGadget cannot hold a component of "
       "its class"},
      {"Gadget1", "",
       "cannot write the unnamed component, owned by Gadget1: a TGadget cannot hold a component "
       "of its class"},
  };
  for (const auto& c : cases) {
    TGadget gadget(nullptr);
    gadget.SetName(c.Gadget);
    (new TPicky(&gadget))->SetName(c.Picky);  // owned and freed by gadget
    EXPECT_EQ(WriteErrorOf(gadget), c.Expected);
  }
  for (const std::string name : {"Gadget1", ""}) {
    TGadget gadget(nullptr);
    gadget.SetName(name);
    gadget.SetShape(static_cast<TGadget::TShape>(7));
    EXPECT_EQ(WriteErrorOf(gadget), "cannot write Shape of " +
                                        (name.empty() ? "the unnamed TGadget" : name) +
                                        ": its value 7 has no name");
  }
}

}  // namespace
