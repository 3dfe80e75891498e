// Checks the compiled name matcher against a second matcher written here as plainly as the
// rules read, on arbitrary bytes. The input is a pattern and the names to match, separated by
// NUL bytes (a name never holds one). Every answer of the compiled pattern, of MatchesName and
// of the pattern cache must equal the plain matcher's, and a pattern that claims to match
// everything must match every name.
//
// The plain matcher shares no code with the compiled one: it reads UTF-8 itself and lowers
// letters with utf8proc directly, and it follows the rules literally, by recursion over the
// pattern with a table of the answers found so far, so that long inputs stay quick.

#include <utf8proc.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/NameMatch.h"
#include "platform/NamePatternCache.h"

namespace {

// Reads AText as characters: each valid UTF-8 sequence is its code point; each byte that does
// not begin a valid sequence (a stray continuation byte, a lead byte without its continuation
// bytes, an overlong form, a surrogate, a value past U+10FFFF) is U+DC00 plus the byte.
std::vector<char32_t> ReadChars(std::string_view AText) {
  std::vector<char32_t> result;
  const auto* bytes = reinterpret_cast<const unsigned char*>(AText.data());
  const std::size_t size = AText.size();
  for (std::size_t at = 0; at < size;) {
    const unsigned char lead = bytes[at];
    std::size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;  // the smallest value that needs this many bytes
    if (lead < 0x80) {
      length = 1;
      value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      value = lead & 0x1F;
      least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      value = lead & 0x0F;
      least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      value = lead & 0x07;
      least = 0x10000;
    }
    bool valid = length != 0 && at + length <= size;
    for (std::size_t i = 1; valid && i < length; ++i) {
      valid = (bytes[at + i] & 0xC0) == 0x80;
      value = (value << 6) | (bytes[at + i] & 0x3F);
    }
    valid = valid && value >= least && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
    if (valid) {
      result.push_back(value);
      at += length;
    } else {
      result.push_back(0xDC00 + lead);
      at += 1;
    }
  }
  return result;
}

// The simple lower-case mapping of a character; the stand-ins for invalid bytes map to
// themselves.
char32_t Lower(char32_t AChar) {
  if (AChar >= 0xD800 && AChar <= 0xDFFF) return AChar;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(AChar)));
}

// plain(P[0, End), N) by the rules, remembering each answer for a pair of positions.
class TPlain {
 public:
  TPlain(const std::vector<char32_t>& APattern, std::size_t AEnd,
         const std::vector<char32_t>& AName)
      : P(APattern),
        End(AEnd),
        N(AName),
        Memo((AEnd + 1) * (AName.size() + 1), kUnknown),
        Reaches(AEnd + 1, false) {
    // From the end back: a wildcard reaches when what follows it is the end, a "." or a
    // wildcard that reaches.
    Reaches[End] = true;  // the end itself
    for (std::size_t k = End; k-- > 0;) {
      Reaches[k] = (P[k] == '?' || P[k] == '*') && (Reaches[k + 1] || P[k + 1] == '.');
    }
  }

  bool Holds() { return At(0, 0); }

 private:
  static constexpr signed char kUnknown = -1;

  // Whether N[ANameAt...] matches P[AAt, End).
  bool At(std::size_t AAt, std::size_t ANameAt) {
    signed char& memo = Memo[AAt * (N.size() + 1) + ANameAt];
    if (memo == kUnknown) memo = Compute(AAt, ANameAt) ? 1 : 0;
    return memo == 1;
  }

  bool Compute(std::size_t AAt, std::size_t ANameAt) {
    if (AAt == End) return ANameAt == N.size();
    const char32_t c = P[AAt];
    if (c == '*') {
      // None of the name, or one more character and "*" again.
      return At(AAt + 1, ANameAt) || (ANameAt < N.size() && At(AAt, ANameAt + 1));
    }
    if (c == '?') {
      // One character, or none where the run of "?" and "*" that holds it reaches a "." or the
      // end.
      return (Reaches[AAt] && At(AAt + 1, ANameAt)) ||
             (ANameAt < N.size() && At(AAt + 1, ANameAt + 1));
    }
    return ANameAt < N.size() && Lower(c) == Lower(N[ANameAt]) && At(AAt + 1, ANameAt + 1);
  }

  const std::vector<char32_t>& P;
  std::size_t End;
  const std::vector<char32_t>& N;
  std::vector<signed char> Memo;
  std::vector<bool> Reaches;  // per position of P: a wildcard whose run reaches a "." or the end
};

bool Plain(const std::vector<char32_t>& APattern, std::size_t AEnd,
           const std::vector<char32_t>& AName) {
  return TPlain(APattern, AEnd, AName).Holds();
}

// matches(P, N) by the rules; a name holding "/" is no name, and matches nothing.
bool ReferenceMatches(std::string_view APattern, std::string_view AName) {
  if (APattern.empty() || AName.find('/') != std::string_view::npos) return false;
  const std::vector<char32_t> p = ReadChars(APattern);
  const std::vector<char32_t> n = ReadChars(AName);
  const std::size_t size = p.size();
  if (Plain(p, size, n)) return true;
  const bool endsInDotStar = size >= 2 && p[size - 2] == '.' && p[size - 1] == '*';
  if (endsInDotStar && Plain(p, size - 2, n)) return true;
  if (AName.find('.') != std::string_view::npos) return false;
  if (p[size - 1] == '.' && Plain(p, size - 1, n)) return true;
  // The last "." followed by "?" and "*" only, one "?" at least: the part before it, for the
  // names without a dot.
  std::size_t dot = size;
  while (dot > 0 && p[dot - 1] != '.') --dot;
  bool question = false;
  bool onlyWildcards = true;
  for (std::size_t k = dot; k < size; ++k) {
    question = question || p[k] == '?';
    onlyWildcards = onlyWildcards && (p[k] == '?' || p[k] == '*');
  }
  return dot > 0 && question && onlyWildcards && Plain(p, dot - 1, n);
}

// Prints a string as hexadecimal bytes.
void PrintHex(const char* ALabel, std::string_view AText) {
  std::fprintf(stderr, "%s (%zu bytes):", ALabel, AText.size());
  for (const unsigned char c : AText) std::fprintf(stderr, " %02x", c);
  std::fputc('\n', stderr);
}

void Check(bool ACondition, const char* AWhat, std::string_view APattern, std::string_view AName) {
  if (ACondition) return;
  std::fprintf(stderr, "name matcher disagreement: %s\n", AWhat);
  PrintHex("pattern", APattern);
  PrintHex("name", AName);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  std::string_view input(reinterpret_cast<const char*>(AData), ASize);
  const std::size_t split = input.find('\0');
  const std::string_view pattern = input.substr(0, split);
  std::vector<std::string_view> names;
  if (split == std::string_view::npos) {
    names.push_back("");
  } else {
    for (std::string_view rest = input.substr(split + 1);;) {
      const std::size_t end = rest.find('\0');
      names.push_back(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }

  // A cache kept across inputs, so that its two slots see patterns come and go.
  static TNamePatternCache cache;
  const TNamePattern compiled(pattern);
  const auto cached = cache.Get(pattern);
  for (const std::string_view name : names) {
    const bool expected = ReferenceMatches(pattern, name);
    Check(compiled.Matches(name) == expected, "compiled pattern", pattern, name);
    Check(compiled.Matches(name) == expected, "compiled pattern, second use", pattern, name);
    Check(MatchesName(pattern, name) == expected, "MatchesName", pattern, name);
    Check(cached->Matches(name) == expected, "cached pattern", pattern, name);
    const bool isName = !name.empty() && name.find('/') == std::string_view::npos;
    Check(!compiled.MatchesEverything() || !isName || expected, "MatchesEverything", pattern, name);
  }
  return 0;
}
