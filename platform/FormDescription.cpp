// The writer walks the class's properties in declared order and encodes each string byte by
// byte: runs of printable bytes and valid UTF-8 sequences go inside quotes, every other byte
// becomes #N outside them. The reader takes the text one line at a time, with a small cursor
// over the line; it checks the header, collects one pending assignment per property line and
// stops at "end", after which only blank lines may follow. Nothing touches the component until
// the whole text has been accepted; then the assignments are applied in the order they were
// given, and undone in reverse if a setter throws, and the name is set last (a move that cannot
// fail).

#include "platform/FormDescription.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "platform/Unicode.h"

namespace {

constexpr std::string_view kBlanks = " \t\r";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kHeaderForm = "\"object Name: Class\"";

bool IsIdentifierStart(char AChar) {
  return (AChar >= 'A' && AChar <= 'Z') || (AChar >= 'a' && AChar <= 'z') || AChar == '_';
}

bool IsIdentifierChar(char AChar) {
  return IsIdentifierStart(AChar) || (AChar >= '0' && AChar <= '9');
}

bool IsIdentifier(std::string_view AText) {
  if (AText.empty() || !IsIdentifierStart(AText[0])) return false;
  for (char c : AText)
    if (!IsIdentifierChar(c)) return false;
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

  // Whether a string value (a quote or a #) comes next, blanks skipped.
  bool AtString() { return !AtEnd() && (FText[FPos] == '\'' || FText[FPos] == '#'); }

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
    for (; FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9'; ++FPos, ++digits)
      if (value <= 255) value = value * 10 + static_cast<unsigned>(FText[FPos] - '0');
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
  TPropertyValue Value;           // the value it sets
  int Line;                       // where it was given
};

// Reads the header line into AName; checks the class.
void ReadHeader(TLineParser& ALine, const TClassInfo& AClass, std::string& AName) {
  if (ALine.Identifier() != "object") ALine.Fail("expected the header " + std::string(kHeaderForm));
  const std::string_view first = ALine.Identifier();
  std::string_view className = first;
  std::string_view name;
  if (ALine.Take(':')) {
    name = first;
    className = ALine.Identifier();
  }
  if (first.empty() || className.empty() || !ALine.AtEnd())
    ALine.Fail("malformed header, expected " + std::string(kHeaderForm));
  if (className != AClass.Name)
    ALine.Fail("the description is of class " + std::string(className) + ", expected " +
               AClass.Name);
  AName = name;
}

// Reads the value of AProperty, the rest of the line.
TPropertyValue ReadValue(TLineParser& ALine, const TPropertyInfo& AProperty) {
  switch (AProperty.Kind) {
    case TPropertyKind::Boolean: {
      const std::string_view word = ALine.Identifier();
      if (word != "True" && word != "False") ALine.Fail(AProperty.Name + " takes True or False");
      if (!ALine.AtEnd()) ALine.Fail("unexpected text after the value");
      return word == "True";
    }
    case TPropertyKind::String:
      if (!ALine.AtString()) ALine.Fail(AProperty.Name + " takes a string in quotes");
      return ALine.String();
  }
  ALine.Fail(AProperty.Name + " has a kind of value that cannot be read");
}

// Reads a property line of a description of AClass and appends it to AAssignments.
void ReadProperty(TLineParser& ALine, const TClassInfo& AClass,
                  std::vector<TAssignment>& AAssignments) {
  const std::string_view name = ALine.Identifier();
  if (name.empty() || !ALine.Take('=')) ALine.Fail("expected \"Name = value\" or end");
  const TPropertyInfo* property = nullptr;
  for (const TPropertyInfo& candidate : AClass.Properties)
    if (candidate.Name == name) property = &candidate;
  if (property == nullptr)
    ALine.Fail("unknown property " + std::string(name) + " of " + AClass.Name);
  for (const TAssignment& earlier : AAssignments)
    if (earlier.Property == property)
      ALine.Fail(property->Name + " is given twice (first on line " + std::to_string(earlier.Line) +
                 ")");
  TPropertyValue value = ReadValue(ALine, *property);
  AAssignments.push_back({property, std::move(value), ALine.Number()});
}

// Sets every assignment on AComponent; when a setter throws, gives those already set their old
// values back (as well as they can be) and passes the exception on.
void Apply(TComponent& AComponent, const std::vector<TAssignment>& AAssignments) {
  std::vector<TPropertyValue> oldValues;
  oldValues.reserve(AAssignments.size());
  for (const TAssignment& assignment : AAssignments)
    oldValues.push_back(assignment.Property->Get(AComponent));
  std::size_t applied = 0;
  try {
    for (; applied < AAssignments.size(); ++applied)
      AAssignments[applied].Property->Set(AComponent, AAssignments[applied].Value);
  } catch (...) {
    while (applied > 0) {
      --applied;
      try {
        AAssignments[applied].Property->Set(AComponent, oldValues[applied]);
      } catch (...) {
        // The original error is the one worth reporting.
      }
    }
    throw;
  }
}

}  // namespace

std::string WriteComponent(const TComponent& AComponent, const TClassInfo& AClass) {
  const std::string& name = AComponent.Name();
  if (!name.empty() && !IsIdentifier(name)) {
    std::string shown;
    AppendString(shown, name);
    throw EWriteError("cannot write the " + AClass.Name + " named " + shown +
                      ": a name must be an identifier");
  }
  std::string out = "object ";
  if (!name.empty()) out.append(name).append(": ");
  out.append(AClass.Name).push_back('\n');
  for (const TPropertyInfo& property : AClass.Properties) {
    const TPropertyValue value = property.Get(AComponent);
    if (property.Kind == TPropertyKind::String && std::get<std::string>(value).empty()) continue;
    out.append("  ").append(property.Name).append(" = ");
    if (property.Kind == TPropertyKind::Boolean)
      out.append(std::get<bool>(value) ? "True" : "False");
    else
      AppendString(out, std::get<std::string>(value));
    out.push_back('\n');
  }
  out.append("end\n");
  return out;
}

void ReadComponent(TComponent& AComponent, const TClassInfo& AClass,
                   std::string_view ADescription) {
  std::string_view text = ADescription;
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());

  enum class TStage { Header, Properties, Done };
  TStage stage = TStage::Header;
  std::string name;
  std::vector<TAssignment> assignments;
  int number = 0;  // ends as the number of the line where the text ends
  for (std::size_t start = 0;;) {
    ++number;
    const std::size_t end = text.find('\n', start);
    TLineParser line(text.substr(start, end == std::string_view::npos ? end : end - start), number);
    if (!line.AtEnd()) {
      switch (stage) {
        case TStage::Header:
          ReadHeader(line, AClass, name);
          stage = TStage::Properties;
          break;
        case TStage::Properties: {
          TLineParser probe = line;
          if (probe.Identifier() == "end" && probe.AtEnd())
            stage = TStage::Done;
          else
            ReadProperty(line, AClass, assignments);
          break;
        }
        case TStage::Done:
          line.Fail("text after end");
      }
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (stage == TStage::Header)
    Fail(number, "empty description, expected " + std::string(kHeaderForm));
  if (stage == TStage::Properties) Fail(number, "missing end");

  Apply(AComponent, assignments);
  AComponent.SetName(std::move(name));
}
