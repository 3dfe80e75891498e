// The compiled name pattern.
//
// Compiling reads the pattern as characters and builds one or two alternatives, one for each
// way of the rules: plain(P), and, where P ends so, plain(P less ".*"), plain(P less its last
// ".") for names without a dot, or plain(P before its last ".") for names without a dot (the
// three endings exclude one another). An alternative is a list of pieces: a star; a fixed run
// of characters (letters already lower-cased) and single-character wildcards; or a run of
// optional "?", which matches from none up to its length of characters. A run of wildcards that
// reaches a "." or the end is a star when it holds one (each "?" in it may match none) and an
// optional run otherwise; any other run is its stars and single-character wildcards one by
// one, stars next to each other merged.
//
// An alternative without optional runs is matched greedily: its first fixed run must start the
// name, its last must end it, and each one between is taken at its leftmost place. That is exact,
// because a star follows each of those, and ending a run earlier only leaves the star more to
// take. An alternative with optional runs is matched by following the set of name positions that
// can be reached after each piece, one byte per position. Either way the cost stays within the
// name's length times the pattern's; nothing backtracks.
//
// The commonest shapes, one alternative made of a fixed run of plain ASCII characters, a star
// and another ("*.txt", "readme*", "a*.c", "x.txt"), are matched on the name's bytes at its two
// ends: an ASCII byte is always a character of its own, so when the bytes there are ASCII they
// are the name's first and last characters, and nothing needs decoding. Where they are not, the
// general way below decides.
//
// When every character of the compiled pattern is ASCII and so is the name, the name's bytes are
// compared through an ASCII lower-case table. Otherwise the name is decoded into lower-cased
// code points in a scratch buffer that the pattern keeps, so matching allocates nothing once the
// buffer has grown to the longest name seen.

#include "platform/NameMatch.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/Path.h"
#include "platform/Unicode.h"

namespace {

// A mandatory "?" inside a fixed run; never a code point, nor a stand-in for an invalid byte.
constexpr char32_t kAnyChar = 0xFFFFFFFFu;

constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

enum class TPieceKind : std::uint8_t { Star, Fixed, Optional };

struct TPiece {
  TPieceKind Kind;
  std::size_t Begin;   // Fixed: where its characters start in TImpl::Chars
  std::size_t Length;  // Fixed: its number of characters; Optional: the run's length
};

struct TAlternative {
  std::vector<TPiece> Pieces;  // in pattern order
  std::size_t MinLength = 0;   // the fewest characters a matching name has
  std::size_t MaxLength = 0;   // the most, or kUnbounded when there is a star
  bool HasOptional = false;    // whether some piece is an optional run
  bool RequiresNoDot = false;  // only names without a "." may match
};

// A name read as bytes, ASCII only, lower-cased on access.
struct TAsciiText {
  const unsigned char* Bytes;
  char32_t operator[](std::size_t AIndex) const { return LowerAscii(Bytes[AIndex]); }
};

// A name already decoded into lower-cased characters.
struct TWideText {
  const char32_t* Chars;
  char32_t operator[](std::size_t AIndex) const { return Chars[AIndex]; }
};

bool IsAscii(std::string_view AText) {
  unsigned char any = 0;
  for (const char c : AText) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

bool Holds(std::string_view AText, char AChar) {
  return !AText.empty() && std::memchr(AText.data(), AChar, AText.size()) != nullptr;
}

// A pattern of the shape head, star, tail (or head alone), each run plain ASCII characters,
// lower-cased.
class TEnds {
 public:
  TEnds(std::string AHead, std::string ATail, bool AStar)
      : FHead(std::move(AHead)), FTail(std::move(ATail)), FStar(AStar) {
    FWords = FHead.size() <= 8 && FTail.size() <= 8;
    if (FWords) {
      FHeadMask = Mask(FHead.size());
      std::memcpy(&FHeadWord, FHead.data(), FHead.size());
      const std::size_t skip = 8 - FTail.size();  // bytes of a word before the tail
      FTailMask = ~Mask(skip);
      unsigned char word[8] = {};
      std::memcpy(word + skip, FTail.data(), FTail.size());
      std::memcpy(&FTailWord, word, sizeof word);
    }
  }

  // 1 when AName matches, 0 when it does not, -1 when its ends are not ASCII.
  int Match(std::string_view AName) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(AName.data());
    const std::size_t size = AName.size();
    if (!FStar) {
      if (!IsAscii(AName)) return -1;
      return size == FHead.size() && FoldsTo(bytes, FHead) == 1 ? 1 : 0;
    }
    // A name shorter in bytes is shorter in characters.
    if (size < FHead.size() + FTail.size()) return 0;
    if (size >= 8 && FWords) {
      // Both ends at once, a word each. TEnds, against the general matcher, brought matching
      // from a third of the user time of a search for "*.txt" on the million-file tree to a
      // tenth.
      const uint64_t head = Load(bytes);
      const uint64_t tail = Load(bytes + size - 8);
      if (((head & FHeadMask) | (tail & FTailMask)) & kHighBits) return -1;
      return (((LowerAsciiWord(head) ^ FHeadWord) & FHeadMask) |
              ((LowerAsciiWord(tail) ^ FTailWord) & FTailMask)) == 0
                 ? 1
                 : 0;
    }
    const int head = FoldsTo(bytes, FHead);
    const int tail = FoldsTo(bytes + size - FTail.size(), FTail);
    if (head < 0 || tail < 0) return -1;
    return head & tail;
  }

 private:
  static constexpr uint64_t kOnes = 0x0101010101010101u;
  static constexpr uint64_t kHighBits = kOnes * 0x80;

  // The mask of the first ABytes bytes of a word in memory order (0 to 8 of them).
  static uint64_t Mask(std::size_t ABytes) {
    uint64_t mask = 0;
    std::memset(&mask, 0xFF, ABytes);
    return mask;
  }

  static uint64_t Load(const unsigned char* ABytes) {
    uint64_t word;
    std::memcpy(&word, ABytes, sizeof word);
    return word;
  }

  // Whether AText[0, size of AExpected), ASCII, folds to AExpected; -1 when it is not ASCII.
  static int FoldsTo(const unsigned char* AText, std::string_view AExpected) {
    unsigned char any = 0;
    bool same = true;
    for (std::size_t i = 0; i < AExpected.size(); ++i) {
      any |= AText[i];
      same = same && static_cast<char>(LowerAscii(AText[i])) == AExpected[i];
    }
    return any >= 0x80 ? -1 : (same ? 1 : 0);
  }

  std::string FHead;       // what the name must begin with
  std::string FTail;       // what it must end with
  bool FStar;              // whether anything may come between; otherwise the name is FHead alone
  bool FWords = false;     // both runs fit in a word: the masks and words below are set
  uint64_t FHeadMask = 0;  // FHead's bytes in a word loaded from the name's start
  uint64_t FHeadWord = 0;  // FHead as such a word
  uint64_t FTailMask = 0;  // FTail's bytes in a word loaded from the name's last eight bytes
  uint64_t FTailWord = 0;  // FTail as such a word
};

}  // namespace

struct TNamePattern::TImpl {
  std::vector<char32_t> Chars;              // the characters of every fixed run, lower-cased
  std::vector<TAlternative> Alternatives;   // none: the pattern matches nothing
  bool Ascii = true;                        // every character of Chars is ASCII (or "?")
  bool Everything = false;                  // some alternative is a lone star
  std::optional<TEnds> Ends;                // the pattern as such, when it has that shape
  mutable std::vector<char32_t> Name;       // scratch: the name being matched, decoded
  mutable std::vector<std::uint8_t> Reach;  // scratch: reachable name positions
  mutable std::vector<std::uint8_t> NextReach;

  void Compile(std::string_view APattern);
  // Sets Ends when the compiled pattern has its shape.
  void FindEnds();
  void AddAlternative(const std::vector<char32_t>& ARaw, std::size_t AEnd, bool ARequiresNoDot);

  template <class TText>
  bool FixedAt(const TPiece& APiece, const TText& AText, std::size_t APos) const;
  template <class TText>
  bool MatchGreedy(const TAlternative& AAlt, const TText& AText, std::size_t ALength) const;
  template <class TText>
  bool MatchReach(const TAlternative& AAlt, const TText& AText, std::size_t ALength) const;
  template <class TText>
  bool MatchAny(const TText& AText, std::size_t ALength, std::string_view AName) const;
};

void TNamePattern::TImpl::Compile(std::string_view APattern) {
  if (APattern.empty() || !CanBeName(APattern)) return;
  std::vector<char32_t> raw;
  raw.reserve(APattern.size());
  for (std::size_t pos = 0; pos < APattern.size();) raw.push_back(NextChar(APattern, pos));

  const std::size_t n = raw.size();
  AddAlternative(raw, n, false);
  if (n >= 2 && raw[n - 2] == '.' && raw[n - 1] == '*') AddAlternative(raw, n - 2, false);
  if (raw[n - 1] == '.') AddAlternative(raw, n - 1, true);
  // The last "." followed by "?" and "*" only, one "?" at least: also the names without a dot
  // that the part before it matches.
  std::size_t dot = n;
  while (dot > 0 && raw[dot - 1] != '.') --dot;
  if (dot > 0) {
    bool question = false;
    bool onlyWildcards = true;
    for (std::size_t k = dot; k < n; ++k) {
      question = question || raw[k] == '?';
      onlyWildcards = onlyWildcards && (raw[k] == '?' || raw[k] == '*');
    }
    if (question && onlyWildcards) AddAlternative(raw, dot - 1, true);
  }

  for (const char32_t c : Chars) Ascii = Ascii && (c < 0x80 || c == kAnyChar);
  for (const TAlternative& alt : Alternatives) {
    Everything = Everything || (!alt.RequiresNoDot && alt.Pieces.size() == 1 &&
                                alt.Pieces[0].Kind == TPieceKind::Star);
  }
  FindEnds();
}

void TNamePattern::TImpl::FindEnds() {
  if (Alternatives.size() != 1 || Everything) return;
  const TAlternative& alt = Alternatives[0];
  if (alt.RequiresNoDot || alt.HasOptional) return;
  auto plain = [&](const TPiece& APiece, std::string& AOut) {
    for (std::size_t k = 0; k < APiece.Length; ++k) {
      const char32_t c = Chars[APiece.Begin + k];
      if (c >= 0x80) return false;  // kAnyChar too
      AOut.push_back(static_cast<char>(c));
    }
    return true;
  };
  std::string head;
  std::string tail;
  bool star = false;
  std::size_t i = 0;
  const std::vector<TPiece>& pieces = alt.Pieces;
  if (i < pieces.size() && pieces[i].Kind == TPieceKind::Fixed && !plain(pieces[i++], head)) {
    return;
  }
  if (i < pieces.size() && pieces[i].Kind == TPieceKind::Star) {
    star = true;
    ++i;
    if (i < pieces.size() && pieces[i].Kind == TPieceKind::Fixed && !plain(pieces[i++], tail)) {
      return;
    }
  }
  if (i == pieces.size()) Ends.emplace(std::move(head), std::move(tail), star);
}

// Compiles plain(ARaw[0, AEnd)) as one alternative.
void TNamePattern::TImpl::AddAlternative(const std::vector<char32_t>& ARaw, std::size_t AEnd,
                                         bool ARequiresNoDot) {
  TAlternative alt;
  alt.RequiresNoDot = ARequiresNoDot;
  std::vector<TPiece>& pieces = alt.Pieces;
  auto lastIs = [&](TPieceKind AKind) { return !pieces.empty() && pieces.back().Kind == AKind; };
  auto addChar = [&](char32_t AChar) {
    if (!lastIs(TPieceKind::Fixed)) pieces.push_back({TPieceKind::Fixed, Chars.size(), 0});
    Chars.push_back(AChar);
    ++pieces.back().Length;
    ++alt.MinLength;
  };

  bool hasStar = false;
  auto addStar = [&] {
    hasStar = true;
    if (!lastIs(TPieceKind::Star)) pieces.push_back({TPieceKind::Star, 0, 0});
  };
  auto isWildcard = [](char32_t AChar) { return AChar == '*' || AChar == '?'; };
  std::size_t optionalTotal = 0;
  for (std::size_t i = 0; i < AEnd;) {
    if (!isWildcard(ARaw[i])) {
      addChar(SimpleLower(ARaw[i]));
      ++i;
      continue;
    }
    std::size_t end = i;
    std::size_t questions = 0;
    bool star = false;
    for (; end < AEnd && isWildcard(ARaw[end]); ++end) {
      questions += ARaw[end] == '?' ? 1 : 0;
      star = star || ARaw[end] == '*';
    }
    if (end == AEnd || ARaw[end] == '.') {
      // Each "?" of the run may match none: with a star the run is a star, otherwise it is an
      // optional run.
      if (star) {
        addStar();
      } else {
        pieces.push_back({TPieceKind::Optional, 0, questions});
        alt.HasOptional = true;
        optionalTotal += questions;
      }
    } else {
      for (std::size_t k = i; k < end; ++k) {
        if (ARaw[k] == '*') {
          addStar();
        } else {
          addChar(kAnyChar);
        }
      }
    }
    i = end;
  }
  alt.MaxLength = hasStar ? kUnbounded : alt.MinLength + optionalTotal;
  Alternatives.push_back(std::move(alt));
}

template <class TText>
bool TNamePattern::TImpl::FixedAt(const TPiece& APiece, const TText& AText,
                                  std::size_t APos) const {
  const char32_t* chars = Chars.data() + APiece.Begin;
  for (std::size_t k = 0; k < APiece.Length; ++k) {
    if (chars[k] != kAnyChar && chars[k] != AText[APos + k]) return false;
  }
  return true;
}

template <class TText>
bool TNamePattern::TImpl::MatchGreedy(const TAlternative& AAlt, const TText& AText,
                                      std::size_t ALength) const {
  const std::vector<TPiece>& pieces = AAlt.Pieces;
  if (pieces.empty()) return ALength == 0;
  std::size_t first = 0;
  std::size_t last = pieces.size();
  std::size_t pos = 0;
  std::size_t end = ALength;
  if (pieces.front().Kind == TPieceKind::Fixed) {
    if (!FixedAt(pieces.front(), AText, 0)) return false;
    pos = pieces.front().Length;
    first = 1;
    if (first == last) return pos == ALength;
  }
  if (pieces.back().Kind == TPieceKind::Fixed) {
    const std::size_t length = pieces.back().Length;
    if (ALength - pos < length) return false;
    end = ALength - length;
    if (!FixedAt(pieces.back(), AText, end)) return false;
    --last;
  }
  for (std::size_t i = first; i < last; ++i) {
    const TPiece& piece = pieces[i];
    if (piece.Kind == TPieceKind::Star) continue;
    bool found = false;
    for (std::size_t at = pos; at + piece.Length <= end; ++at) {
      if (FixedAt(piece, AText, at)) {
        pos = at + piece.Length;
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

template <class TText>
bool TNamePattern::TImpl::MatchReach(const TAlternative& AAlt, const TText& AText,
                                     std::size_t ALength) const {
  if (Reach.size() < ALength + 1) {
    Reach.resize(ALength + 1);
    NextReach.resize(ALength + 1);
  }
  std::uint8_t* reach = Reach.data();
  std::uint8_t* next = NextReach.data();
  // Positions lo and hi are reachable, and none outside them; inside, reach[] tells.
  reach[0] = 1;
  std::size_t lo = 0;
  std::size_t hi = 0;
  for (const TPiece& piece : AAlt.Pieces) {
    switch (piece.Kind) {
      case TPieceKind::Star:
        for (std::size_t p = lo; p <= ALength; ++p) next[p] = 1;
        hi = ALength;
        break;
      case TPieceKind::Optional: {
        const std::size_t top = std::min(hi + piece.Length, ALength);
        std::size_t lastSet = lo;
        for (std::size_t p = lo; p <= top; ++p) {
          if (p <= hi && reach[p] != 0) lastSet = p;
          next[p] = p - lastSet <= piece.Length ? 1 : 0;
        }
        hi = top;
        break;
      }
      case TPieceKind::Fixed: {
        const std::size_t length = piece.Length;
        if (lo + length > ALength) return false;
        const std::size_t from = std::min(hi, ALength - length);
        std::size_t newLo = kUnbounded;
        std::size_t newHi = 0;
        for (std::size_t i = lo; i <= from; ++i) {
          const bool ok = reach[i] != 0 && FixedAt(piece, AText, i);
          next[i + length] = ok ? 1 : 0;
          if (ok) {
            newLo = std::min(newLo, i + length);
            newHi = i + length;
          }
        }
        if (newLo == kUnbounded) return false;
        lo = newLo;
        hi = newHi;
        break;
      }
    }
    std::swap(reach, next);
  }
  return hi == ALength;
}

template <class TText>
bool TNamePattern::TImpl::MatchAny(const TText& AText, std::size_t ALength,
                                   std::string_view AName) const {
  for (const TAlternative& alt : Alternatives) {
    if (ALength < alt.MinLength || ALength > alt.MaxLength) continue;
    if (alt.RequiresNoDot && Holds(AName, '.')) continue;
    if (alt.HasOptional ? MatchReach(alt, AText, ALength) : MatchGreedy(alt, AText, ALength)) {
      return true;
    }
  }
  return false;
}

TNamePattern::TNamePattern(std::string_view APattern) : FImpl(std::make_unique<TImpl>()) {
  FImpl->Compile(APattern);
}
TNamePattern::~TNamePattern() = default;
TNamePattern::TNamePattern(TNamePattern&&) noexcept = default;
TNamePattern& TNamePattern::operator=(TNamePattern&&) noexcept = default;

bool TNamePattern::Matches(std::string_view AName) const {
  const TImpl& impl = *FImpl;
  if (impl.Alternatives.empty()) return false;
  if (impl.Ends) {
    const int result = impl.Ends->Match(AName);
    if (result >= 0) return result == 1 && CanBeName(AName);
  }
  // A string that cannot be a name matches nothing; asked only once it matched, since most
  // names do not.
  if (impl.Everything) return CanBeName(AName);
  const auto* bytes = reinterpret_cast<const unsigned char*>(AName.data());
  if (impl.Ascii && IsAscii(AName)) {
    return impl.MatchAny(TAsciiText{bytes}, AName.size(), AName) && CanBeName(AName);
  }
  if (impl.Name.size() < AName.size()) impl.Name.resize(AName.size());
  std::size_t length = 0;
  for (std::size_t pos = 0; pos < AName.size();) {
    if (bytes[pos] < 0x80) {
      impl.Name[length++] = LowerAscii(bytes[pos++]);
    } else {
      impl.Name[length++] = SimpleLower(NextChar(AName, pos));
    }
  }
  return impl.MatchAny(TWideText{impl.Name.data()}, length, AName) && CanBeName(AName);
}

bool TNamePattern::MatchesEverything() const { return FImpl->Everything; }

bool MatchesName(std::string_view APattern, std::string_view AName) {
  return TNamePattern(APattern).Matches(AName);
}
