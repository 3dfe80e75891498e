// The writer walks the class's properties in declared order, then the owned components, each
// through the nested class whose type it has, one level of indentation deeper; strings are
// encoded byte by byte: runs of printable bytes and valid UTF-8 sequences go inside quotes,
// every other byte becomes #N outside them. The reader takes the text one line at a time, with
// a small cursor over the line, and builds a tree of the blocks it reads (a stack of the open
// ones, never the machine's stack), each with its pending assignments. Then it finds, for every
// nested block, the component it names or the class to make one of, so that every check is
// done before anything changes. Only then does it apply the tree, outermost block first,
// assignments in the order given; if a setter or a constructor throws, the values set are given
// back in reverse and the components made are freed. The outermost name is set last (a move
// that cannot fail).

#include "platform/FormDescription.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/Unicode.h"

namespace {

constexpr std::string_view kBlanks = " \t\r";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kHeaderForm = "\"object Name: Class\"";

// The parts of a font, in the order they are written.
enum class TFontPart { Name, Height, Bold, Color };
constexpr std::array<std::string_view, 4> kFontParts = {"Name", "Height", "Bold", "Color"};
constexpr std::array<std::string_view, 2> kFontColors = {"clWindowText", "clBlack"};

bool IsIdentifierStart(char AChar) {
  return (AChar >= 'A' && AChar <= 'Z') || (AChar >= 'a' && AChar <= 'z') || AChar == '_';
}

bool IsIdentifierChar(char AChar) {
  return IsIdentifierStart(AChar) || (AChar >= '0' && AChar <= '9');
}

bool IsIdentifier(std::string_view AText) {
  if (AText.empty() || !IsIdentifierStart(AText[0])) {
    return false;
  }
  for (char c : AText) {
    if (!IsIdentifierChar(c)) {
      return false;
    }
  }
  return true;
}

// Appends AValue as a string value: quoted parts and #N codes.
void AppendString(std::string& AOut, std::string_view AValue) {
  bool quoted = false;
  for (std::size_t i = 0; i < AValue.size();) {
    const auto byte = static_cast<unsigned char>(AValue[i]);
    const std::size_t length = byte < 0x20 ? 0 : Utf8SequenceLength(AValue, i);
    if (length == 0) {
      if (quoted) AOut.push_back('\'');
      quoted = false;
      AOut.push_back('#');
      AOut.append(std::to_string(byte));
      ++i;
      continue;
    }
    if (!quoted) AOut.push_back('\'');
    quoted = true;
    if (AValue[i] == '\'') AOut.push_back('\'');
    AOut.append(AValue.substr(i, length));
    i += length;
  }
  if (quoted) AOut.push_back('\'');
}

// The names in ANames as "a, b or c".
template <class TNames>
std::string OneOf(const TNames& ANames) {
  std::string result;
  for (std::size_t i = 0; i < ANames.size(); ++i) {
    if (i > 0) result.append(i + 1 == ANames.size() ? " or " : ", ");
    result.append(ANames[i]);
  }
  return result;
}

// The position of AName in ANames, or nothing.
template <class TNames>
std::optional<int32_t> PositionOf(const TNames& ANames, std::string_view AName) {
  for (std::size_t i = 0; i < ANames.size(); ++i) {
    if (ANames[i] == AName) return static_cast<int32_t>(i);
  }
  return std::nullopt;
}

[[noreturn]] void Fail(int ALine, std::string_view AWhat) {
  throw EReadError("line " + std::to_string(ALine) + ": " + std::string(AWhat));
}

// A cursor over one line of a description (without its "\n").
class TLineParser {
 public:
  TLineParser(std::string_view AText, int ANumber) : FText(AText), FPos(0), FNumber(ANumber) {}

  int Number() const { return FNumber; }

  // Skips blanks; returns whether nothing is left on the line.
  bool AtEnd() {
    const std::size_t next = FText.find_first_not_of(kBlanks, FPos);
    FPos = next == std::string_view::npos ? FText.size() : next;
    return FPos == FText.size();
  }

  // Skips blanks and returns the identifier that follows, or an empty view when none does.
  std::string_view Identifier() {
    if (AtEnd() || !IsIdentifierStart(FText[FPos])) return {};
    const std::size_t start = FPos;
    while (FPos < FText.size() && IsIdentifierChar(FText[FPos])) ++FPos;
    return FText.substr(start, FPos - start);
  }

  // Skips blanks and takes AChar when it comes next; returns whether it did.
  bool Take(char AChar) {
    if (AtEnd() || FText[FPos] != AChar) return false;
    ++FPos;
    return true;
  }

  // Whether AChar comes next, blanks skipped; takes nothing.
  bool At(char AChar) { return !AtEnd() && FText[FPos] == AChar; }

  // Whether a string value (a quote or a #) comes next, blanks skipped.
  bool AtString() { return At('\'') || At('#'); }

  // Reads a string value up to the end of the line.
  std::string String() {
    std::string result;
    while (!AtEnd()) {
      if (FText[FPos] == '\'') {
        QuotedPart(result);
      } else if (FText[FPos] == '#') {
        ++FPos;
        result.push_back(static_cast<char>(CharacterCode()));
      } else {
        Fail("unexpected text after the value");
      }
    }
    return result;
  }

  // Reads an integer, an optional "-" and decimal digits; nothing when none comes next. Fails
  // for one outside the 32-bit range, naming AWhat.
  std::optional<int32_t> Integer(std::string_view AWhat) {
    if (AtEnd()) return std::nullopt;
    std::size_t pos = FPos;
    const bool negative = FText[pos] == '-';
    if (negative) ++pos;
    if (pos == FText.size() || FText[pos] < '0' || FText[pos] > '9') return std::nullopt;
    // Accumulated as a negative number, whose range holds the most negative value too.
    constexpr int64_t kLowest = std::numeric_limits<int32_t>::min();
    int64_t value = 0;
    bool inRange = true;
    for (; pos < FText.size() && FText[pos] >= '0' && FText[pos] <= '9'; ++pos) {
      if (inRange) value = value * 10 - (FText[pos] - '0');
      inRange = inRange && value >= kLowest;
    }
    if (!negative) value = -value;
    if (!inRange || value > std::numeric_limits<int32_t>::max()) {
      Fail(std::string(AWhat) + " is out of range (-2147483648 to 2147483647)");
    }
    FPos = pos;
    return static_cast<int32_t>(value);
  }

  [[noreturn]] void Fail(std::string_view AWhat) const { ::Fail(FNumber, AWhat); }

 private:
  // Reads a quoted part, its opening quote next, into AOut.
  void QuotedPart(std::string& AOut) {
    ++FPos;
    for (;;) {
      const std::size_t close = FText.find('\'', FPos);
      if (close == std::string_view::npos) Fail("unterminated string");
      AOut.append(FText.substr(FPos, close - FPos));
      FPos = close + 1;
      if (FPos == FText.size() || FText[FPos] != '\'') return;
      AOut.push_back('\'');
      ++FPos;
    }
  }

  // Reads the decimal number after a #.
  unsigned CharacterCode() {
    unsigned value = 0;
    std::size_t digits = 0;
    for (; FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9'; ++FPos, ++digits) {
      if (value <= 255) value = value * 10 + static_cast<unsigned>(FText[FPos] - '0');
    }
    if (digits == 0 || value > 255) Fail("bad character code: # takes a number from 0 to 255");
    return value;
  }

  std::string_view FText;  // the line
  std::size_t FPos;        // the next byte to read
  int FNumber;             // the line's number, from 1
};

// A property line that has been read but not yet applied.
struct TAssignment {
  const TPropertyInfo* Property;  // the property it sets
  std::optional<TFontPart> Part;  // for a font, the part it sets
  TPropertyValue Value;           // the value it sets: the part's alone for a font part
  int Line;                       // where it was given
};

// A block of the description: the component it describes and what to set on it.
struct TBlock {
  std::string Name;                             // the name its header gives
  const TClassInfo* Class = nullptr;            // its class
  const TNestedClass* Nested = nullptr;         // how to make one; null for the outermost
  int Line = 0;                                 // the line of its header
  std::vector<TAssignment> Assignments;         // in the order given
  std::vector<std::unique_ptr<TBlock>> Blocks;  // the blocks nested in it, in order
  TComponent* Existing = nullptr;               // the component it names, when there is one
};

// Reads a header after its "object" into AName and AClassName.
void ReadHeaderNames(TLineParser& ALine, std::string_view& AName, std::string_view& AClassName) {
  const std::string_view first = ALine.Identifier();
  AClassName = first;
  AName = {};
  if (ALine.Take(':')) {
    AName = first;
    AClassName = ALine.Identifier();
  }
  if (first.empty() || AClassName.empty() || !ALine.AtEnd()) {
    ALine.Fail("malformed header, expected " + std::string(kHeaderForm));
  }
}

// Reads the outermost header line into ABlock; checks the class.
void ReadHeader(TLineParser& ALine, const TClassInfo& AClass, TBlock& ABlock) {
  if (ALine.Identifier() != "object") {
    ALine.Fail("expected the header " + std::string(kHeaderForm));
  }
  std::string_view name;
  std::string_view className;
  ReadHeaderNames(ALine, name, className);
  if (className != AClass.Name) {
    ALine.Fail("the description is of class " + std::string(className) + ", expected " +
               AClass.Name);
  }
  ABlock.Name = name;
  ABlock.Class = &AClass;
  ABlock.Line = ALine.Number();
}

// Reads a nested header line, its "object" taken, as a new block inside AOuter, nested ADepth
// deep.
TBlock& ReadNestedHeader(TLineParser& ALine, TBlock& AOuter, std::size_t ADepth) {
  std::string_view name;
  std::string_view className;
  ReadHeaderNames(ALine, name, className);
  const TNestedClass* nested = nullptr;
  for (const TNestedClass& candidate : AOuter.Class->Nested) {
    if (candidate.Class().Name == className) nested = &candidate;
  }
  if (nested == nullptr) {
    if (AOuter.Class->Nested.empty()) {
      ALine.Fail("expected \"Name = value\" or end: " + AOuter.Class->Name + " holds no objects");
    }
    ALine.Fail(std::string(className) + " cannot be nested in " + AOuter.Class->Name);
  }
  if (ADepth >= static_cast<std::size_t>(kMaxNesting)) {
    ALine.Fail("nested too deeply (at most " + std::to_string(kMaxNesting) + " levels)");
  }
  for (const auto& sibling : AOuter.Blocks) {
    if (!name.empty() && sibling->Name == name) {
      ALine.Fail("an object named " + std::string(name) + " is given twice (first on line " +
                 std::to_string(sibling->Line) + ")");
    }
  }
  auto block = std::make_unique<TBlock>();
  block->Name = name;
  block->Class = &nested->Class();
  block->Nested = nested;
  block->Line = ALine.Number();
  AOuter.Blocks.push_back(std::move(block));
  return *AOuter.Blocks.back();
}

// Reads the value of AProperty, or of its part APart, the rest of the line.
TPropertyValue ReadValue(TLineParser& ALine, const TPropertyInfo& AProperty,
                         std::optional<TFontPart> APart, const std::string& AWhat) {
  TPropertyKind kind = AProperty.Kind;
  if (APart == TFontPart::Name) kind = TPropertyKind::String;
  if (APart == TFontPart::Height) kind = TPropertyKind::Integer;
  if (APart == TFontPart::Bold) kind = TPropertyKind::Boolean;
  TPropertyValue value;
  if (APart == TFontPart::Color) {
    const std::optional<int32_t> color = PositionOf(kFontColors, ALine.Identifier());
    if (!color) ALine.Fail(AWhat + " takes " + OneOf(kFontColors));
    value = *color;
  } else {
    switch (kind) {
      case TPropertyKind::Boolean: {
        const std::string_view word = ALine.Identifier();
        if (word != "True" && word != "False") ALine.Fail(AWhat + " takes True or False");
        value = word == "True";
        break;
      }
      case TPropertyKind::String:
        if (!ALine.AtString()) ALine.Fail(AWhat + " takes a string in quotes");
        return ALine.String();
      case TPropertyKind::Integer: {
        const std::optional<int32_t> number = ALine.Integer(AWhat);
        if (!number) ALine.Fail(AWhat + " takes an integer");
        value = *number;
        break;
      }
      case TPropertyKind::Enumeration: {
        const std::optional<int32_t> position = PositionOf(AProperty.Values, ALine.Identifier());
        if (!position) ALine.Fail(AWhat + " takes " + OneOf(AProperty.Values));
        value = *position;
        break;
      }
      case TPropertyKind::Font:
        ALine.Fail(AWhat + " is given by its parts, " + AWhat +
                   ".Name = 'face' and so on: " + OneOf(kFontParts));
    }
  }
  if (!ALine.AtEnd()) ALine.Fail("unexpected text after the value");
  return value;
}

// Reads a property line of ABlock and appends it to its assignments.
void ReadProperty(TLineParser& ALine, TBlock& ABlock) {
  const TClassInfo& owner = *ABlock.Class;
  const std::string_view name = ALine.Identifier();
  if (name.empty() || !(ALine.At('=') || ALine.At('.'))) {
    ALine.Fail("expected \"Name = value\" or end");
  }
  const TPropertyInfo* property = nullptr;
  for (const TPropertyInfo& candidate : owner.Properties) {
    if (candidate.Name == name) property = &candidate;
  }
  if (property == nullptr) {
    ALine.Fail("unknown property " + std::string(name) + " of " + owner.Name);
  }
  std::optional<TFontPart> part;
  std::string what = property->Name;
  if (ALine.Take('.')) {
    const std::string_view partName = ALine.Identifier();
    if (property->Kind != TPropertyKind::Font) {
      ALine.Fail(property->Name + " has no parts: expected \"" + property->Name + " = value\"");
    }
    const std::optional<int32_t> position = PositionOf(kFontParts, partName);
    if (!position) {
      ALine.Fail("unknown part " + std::string(partName) + " of " + property->Name + ", expected " +
                 OneOf(kFontParts));
    }
    part = static_cast<TFontPart>(*position);
    what.append(".").append(partName);
  }
  if (!ALine.Take('=')) ALine.Fail("expected \"Name = value\" or end");
  for (const TAssignment& earlier : ABlock.Assignments) {
    if (earlier.Property == property && earlier.Part == part) {
      ALine.Fail(what + " is given twice (first on line " + std::to_string(earlier.Line) + ")");
    }
  }
  TPropertyValue value = ReadValue(ALine, *property, part, what);
  ABlock.Assignments.push_back({property, part, std::move(value), ALine.Number()});
}

// Parses ADescription, checked against AClass, into its outermost block.
std::unique_ptr<TBlock> Parse(std::string_view ADescription, const TClassInfo& AClass) {
  std::string_view text = ADescription;
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());

  auto outermost = std::make_unique<TBlock>();
  std::vector<TBlock*> open;  // the blocks not yet ended, innermost last
  bool started = false;
  int number = 0;  // ends as the number of the line where the text ends
  for (std::size_t start = 0;;) {
    ++number;
    const std::size_t end = text.find('\n', start);
    TLineParser line(text.substr(start, end == std::string_view::npos ? end : end - start), number);
    if (!line.AtEnd()) {
      if (!started) {
        ReadHeader(line, AClass, *outermost);
        open.push_back(outermost.get());
        started = true;
      } else if (open.empty()) {
        line.Fail("text after end");
      } else {
        TLineParser probe = line;
        const std::string_view word = probe.Identifier();
        if (word == "end" && probe.AtEnd()) {
          open.pop_back();
        } else if (word == "object" && !probe.At('=') && !probe.At('.')) {
          open.push_back(&ReadNestedHeader(probe, *open.back(), open.size()));
        } else {
          ReadProperty(line, *open.back());
        }
      }
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (!started) Fail(number, "empty description, expected " + std::string(kHeaderForm));
  if (!open.empty()) Fail(number, "missing end");
  return outermost;
}

// Finds, for each block nested in ABlock, which describes AComponent, the component it names
// among AComponent's, when there is one; fails for one of another class.
void FindExisting(TBlock& ABlock, const TComponent* AComponent) {
  for (const auto& block : ABlock.Blocks) {
    block->Existing = nullptr;
    if (AComponent != nullptr && !block->Name.empty()) {
      for (int32_t i = 0; i < AComponent->ComponentCount(); ++i) {
        TComponent* owned = AComponent->Components(i);
        if (owned->Name() != block->Name) continue;
        if (typeid(*owned) != *block->Nested->Type) {
          Fail(block->Line, AComponent->Name() + " holds a " + block->Name +
                                " of another class than " + block->Class->Name);
        }
        block->Existing = owned;
      }
    }
    FindExisting(*block, block->Existing);
  }
}

// What applying a tree has changed, so that it can be undone.
class TChanges {
 public:
  TChanges() = default;
  TChanges(const TChanges&) = delete;
  TChanges& operator=(const TChanges&) = delete;
  ~TChanges() {
    if (FDone) return;
    for (std::size_t i = FSet.size(); i-- > 0;) {
      try {
        FSet[i].Property->Set(*FSet[i].Component, FSet[i].Old);
      } catch (...) {
        // The original error is the one worth reporting.
      }
    }
    for (std::size_t i = FMade.size(); i-- > 0;) delete FMade[i];
  }

  // Sets ABlock's assignments on AComponent, then applies its nested blocks.
  void Apply(const TBlock& ABlock, TComponent& AComponent) {
    for (const TAssignment& assignment : ABlock.Assignments) {
      const TPropertyInfo& property = *assignment.Property;
      TPropertyValue old = property.Get(AComponent);
      TPropertyValue value = assignment.Value;
      if (assignment.Part) value = WithPart(std::get<TFontValue>(old), assignment);
      FSet.push_back({&AComponent, &property, std::move(old)});
      property.Set(AComponent, value);
    }
    for (const auto& block : ABlock.Blocks) {
      TComponent* target = block->Existing;
      if (target == nullptr) {
        target = block->Nested->Create(AComponent);
        FMade.push_back(target);
        target->SetName(block->Name);
      }
      Apply(*block, *target);
    }
  }

  // Keeps what was changed.
  void Commit() { FDone = true; }

 private:
  // AFont with the part that AAssignment sets.
  static TFontValue WithPart(TFontValue AFont, const TAssignment& AAssignment) {
    switch (*AAssignment.Part) {
      case TFontPart::Name:
        AFont.Name = std::get<std::string>(AAssignment.Value);
        break;
      case TFontPart::Height:
        AFont.Height = std::get<int32_t>(AAssignment.Value);
        break;
      case TFontPart::Bold:
        AFont.Bold = std::get<bool>(AAssignment.Value);
        break;
      case TFontPart::Color:
        AFont.Color = static_cast<TFontColor>(std::get<int32_t>(AAssignment.Value));
        break;
    }
    return AFont;
  }

  // A property set on a component, with its value before.
  struct TSet {
    TComponent* Component;
    const TPropertyInfo* Property;
    TPropertyValue Old;
  };

  std::vector<TSet> FSet;          // the properties set, in order
  std::vector<TComponent*> FMade;  // the components made, in order
  bool FDone = false;              // committed: nothing is undone
};

// How an error names a component: by its name, or else as "the unnamed " and AKind.
std::string Called(const std::string& AName, const std::string& AKind) {
  return AName.empty() ? "the unnamed " + AKind : AName;
}

// Appends the description of AComponent, of class AClass, indented by AIndent.
void WriteBlock(std::string& AOut, const TComponent& AComponent, const TClassInfo& AClass,
                const std::string& AIndent) {
  const std::string& name = AComponent.Name();
  if (!name.empty() && !IsIdentifier(name)) {
    std::string shown;
    AppendString(shown, name);
    throw EWriteError("cannot write the " + AClass.Name + " named " + shown +
                      ": a name must be an identifier");
  }
  AOut.append(AIndent).append("object ");
  if (!name.empty()) AOut.append(name).append(": ");
  AOut.append(AClass.Name).push_back('\n');
  const std::string inner = AIndent + "  ";
  for (const TPropertyInfo& property : AClass.Properties) {
    const TPropertyValue value = property.Get(AComponent);
    switch (property.Kind) {
      case TPropertyKind::Boolean:
        AOut.append(inner).append(property.Name).append(" = ");
        AOut.append(std::get<bool>(value) ? "True" : "False").push_back('\n');
        break;
      case TPropertyKind::String:
        if (std::get<std::string>(value).empty()) break;
        AOut.append(inner).append(property.Name).append(" = ");
        AppendString(AOut, std::get<std::string>(value));
        AOut.push_back('\n');
        break;
      case TPropertyKind::Integer:
        AOut.append(inner).append(property.Name).append(" = ");
        AOut.append(std::to_string(std::get<int32_t>(value))).push_back('\n');
        break;
      case TPropertyKind::Enumeration: {
        const int32_t position = std::get<int32_t>(value);
        if (position < 0 || static_cast<std::size_t>(position) >= property.Values.size()) {
          throw EWriteError("cannot write " + property.Name + " of " + Called(name, AClass.Name) +
                            ": its value " + std::to_string(position) + " has no name");
        }
        AOut.append(inner).append(property.Name).append(" = ");
        AOut.append(property.Values[static_cast<std::size_t>(position)]).push_back('\n');
        break;
      }
      case TPropertyKind::Font: {
        const auto& font = std::get<TFontValue>(value);
        const auto color = static_cast<std::size_t>(font.Color);
        if (color >= kFontColors.size()) {
          throw EWriteError("cannot write " + property.Name + " of " + Called(name, AClass.Name) +
                            ": its colour has no name");
        }
        const std::string part = inner + property.Name + ".";
        AOut.append(part).append("Name = ");
        AppendString(AOut, font.Name);
        if (font.Name.empty()) AOut.append("''");
        AOut.append("\n").append(part).append("Height = ").append(std::to_string(font.Height));
        AOut.append("\n").append(part).append("Bold = ").append(font.Bold ? "True" : "False");
        AOut.append("\n").append(part).append("Color = ").append(kFontColors[color]);
        AOut.push_back('\n');
        break;
      }
    }
  }
  for (int32_t i = 0; i < AComponent.ComponentCount(); ++i) {
    const TComponent& owned = *AComponent.Components(i);
    const TNestedClass* nested = nullptr;
    for (const TNestedClass& candidate : AClass.Nested) {
      if (typeid(owned) == *candidate.Type) nested = &candidate;
    }
    if (nested == nullptr) {
      throw EWriteError("cannot write " + Called(owned.Name(), "component") + ", owned by " +
                        Called(name, AClass.Name) + ": a " + AClass.Name +
                        " cannot hold a component of its class");
    }
    WriteBlock(AOut, owned, nested->Class(), inner);
  }
  AOut.append(AIndent).append("end\n");
}

}  // namespace

std::string WriteComponent(const TComponent& AComponent, const TClassInfo& AClass) {
  std::string out;
  WriteBlock(out, AComponent, AClass, "");
  return out;
}

void ReadComponent(TComponent& AComponent, const TClassInfo& AClass,
                   std::string_view ADescription) {
  const std::unique_ptr<TBlock> outermost = Parse(ADescription, AClass);
  FindExisting(*outermost, &AComponent);
  TChanges changes;
  changes.Apply(*outermost, AComponent);
  changes.Commit();
  AComponent.SetName(std::move(outermost->Name));
}
