#include "platform/DirectoryRun.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/Bisection.h"
#include "platform/CommonPrefix.h"
#include "platform/Path.h"
#include "platform/TextCompare.h"
#include "platform/Unicode.h"

namespace {

constexpr std::size_t kNone = std::string_view::npos;

const unsigned char* Bytes(std::string_view AText) {
  return reinterpret_cast<const unsigned char*>(AText.data());
}

// Whether one of the eight bytes of AWord may end a directory's path (kDirectoryEnds): a byte
// equals one sought when the word xor that byte in every place has a zero byte there, which
// subtracting 1 from every byte shows in its high bit.
bool WordHoldsDirectoryEnd(std::uint64_t AWord) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  std::uint64_t found = 0;
  for (const char end : kDirectoryEnds) {
    const std::uint64_t zeroed = AWord ^ (kOnes * static_cast<unsigned char>(end));
    found |= (zeroed - kOnes) & ~zeroed;
  }
  return (found & (kOnes * 0x80)) != 0;
}

// Whether AName holds a byte that may end a directory's path.
bool HoldsDirectoryEnd(std::string_view AName) {
  return std::any_of(AName.begin(), AName.end(), MayEndDirectory);
}

// KeyAt for a word (AWord, the first byte the highest) that holds a byte outside ASCII, at
// AOffset of AText.
[[gnu::noinline]] std::uint64_t KeyOutsideAscii(std::uint64_t AWord, std::string_view AText,
                                                std::size_t AOffset) {
  const std::uint64_t high = AWord & 0x8080808080808080u;
  const int first = std::countl_zero(high) / 8;  // the first byte outside ASCII
  const auto lead = static_cast<unsigned char>(AText[AOffset + static_cast<std::size_t>(first)]);
  if (lead == 0xC4 || lead == 0xE2) return kNoKey;
  const int shift = 56 - first * 8;
  const std::uint64_t before = first == 0 ? 0 : LowerAsciiWord(AWord) >> (shift + 8) << (shift + 8);
  return before | std::uint64_t{0x80} << shift;
}

// The key of the name that starts at AOffset of AText: its first eight bytes, read as a
// big-endian number, each ASCII byte lowered, up to the first byte outside ASCII, which becomes
// 0x80 with every byte after it 0; bytes past the end of AText count as 0.
//
// When two texts are byte-identical before AOffset and that beginning ends with an ASCII byte, a
// key that is below another belongs to a text that sorts before the other's under CompareText:
// before the first byte outside ASCII each byte is a character of its own, ASCII letters fold
// to their lowered bytes, and a character outside ASCII folds to one past ASCII (0x80 is above
// every ASCII byte), except two. Equal keys say nothing (a byte 0 and the end of a text look
// alike; characters outside ASCII look alike). The two exceptions, U+0130 and U+212A, fold to
// "i" and "k": a key whose first byte outside ASCII may begin either (0xC4, 0xE2) is kNoKey,
// which orders nothing. Sets AEnd to whether the eight bytes hold one that may end a path's
// directory.
inline std::uint64_t KeyAt(std::string_view AText, std::size_t AOffset, bool& AEnd) {
  std::uint64_t word = 0;
  const std::size_t rest = AText.size() - AOffset;
  if (rest >= sizeof word) {
    std::memcpy(&word, AText.data() + AOffset, sizeof word);
  } else if (rest > 0) {
    std::memcpy(&word, AText.data() + AOffset, rest);
  }
  AEnd = WordHoldsDirectoryEnd(word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  if ((word & 0x8080808080808080u) != 0) return KeyOutsideAscii(word, AText, AOffset);
  return LowerAsciiWord(word);
}

// Where AOther and AText settle their order: a length N such that every string that begins with
// the first N bytes of AText sorts against AOther as AText does. That is one past the first
// byte where they differ once lower-cased, when both bytes there are ASCII and every byte before
// is the same in both but for the case of ASCII letters; or, when AOther is that much shorter,
// one past its length, when AText's byte there is ASCII. Returns kNone when there is no such
// length.
std::size_t SettlingLength(std::string_view AOther, std::string_view AText) {
  const std::size_t length = std::min(AOther.size(), AText.size());
  for (std::size_t i = CommonPrefixLength(Bytes(AOther), Bytes(AText), length); i < length; ++i) {
    const auto other = static_cast<unsigned char>(AOther[i]);
    const auto text = static_cast<unsigned char>(AText[i]);
    if (other == text) continue;
    if ((other | text) >= 0x80) return kNone;
    if (LowerAscii(other) != LowerAscii(text)) return i + 1;
  }
  if (AOther.size() < AText.size() && static_cast<unsigned char>(AText[length]) < 0x80) {
    return length + 1;
  }
  return kNone;
}

}  // namespace

bool TDirectoryRun::Locate(const TIndexLeaf* ALeaf, std::string_view AText,
                           TRunPlace& APlace) const {
  if (!FValid) return false;
  // The usual case first: AText begins with the run's directory and bounding beginning.
  const std::size_t span = std::max(FPrefix, FDirectory);
  if (AText.size() < span || std::memcmp(AText.data(), FText.data(), span) != 0) {
    // The bytes AText shares with the run's text (which holds both beginnings).
    const std::size_t shared =
        CommonPrefixLength(Bytes(AText), Bytes(FText), std::min(AText.size(), span));
    if (shared < FPrefix) return false;
    // Not in the directory: AText differs from every entry at the same byte, where each holds
    // the byte of FText. That puts it at an end when AText ends there after an ASCII byte (ended
    // after another, its last character might be one that the entries go on with), or when both
    // bytes are ASCII and differ beyond case. Otherwise it is placed in full, from the beginning
    // that bounds the run (which an ASCII byte ends).
    APlace.Found = false;
    APlace.Joins = false;
    const auto text = shared < AText.size() ? static_cast<unsigned char>(AText[shared]) : 0;
    const auto entries = static_cast<unsigned char>(FText[shared]);
    if (shared == AText.size() &&
        (shared == 0 || static_cast<unsigned char>(AText[shared - 1]) < 0x80)) {
      APlace.Offset = FBegin;
    } else if (shared < AText.size() && (text | entries) < 0x80 &&
               LowerAscii(text) != LowerAscii(entries)) {
      APlace.Offset = LowerAscii(text) < LowerAscii(entries) ? FBegin : FEnd;
    } else {
      const std::string_view rest = AText.substr(FPrefix);
      APlace.Offset = LowerBound(
          FBegin, FEnd,
          [&](int32_t AOffset) {
            return CompareText(RecordText(ALeaf->Items[AOffset]).substr(FPrefix), rest);
          },
          APlace.Found);
    }
    return APlace.Found || Settles(APlace.Offset);
  }
  // In the directory or below it: by the names' keys, in full where those say nothing.
  bool endInKey;
  const std::uint64_t key = KeyAt(AText, FDirectory, endInKey);
  const std::string_view name = AText.substr(FDirectory);
  auto inFull = [&](int32_t AOffset) {
    return CompareText(RecordText(ALeaf->Items[AOffset]).substr(FDirectory), name);
  };
  bool keysTie;  // whether a key equal to AText's, or one that tells nothing, was met
  if (FUnknownKeys == 0 && key != kNoKey) {
    // The usual case: the keys are in order, so the first that is not below AText's is its
    // place, unless keys equal to AText's follow it, among which it is placed in full.
    int32_t at = FBegin + KeyLowerBound(key);
    int32_t tieEnd = at;
    while (tieEnd < FEnd && FKeys[tieEnd - FBegin] == key) ++tieEnd;
    keysTie = tieEnd != at;
    APlace.Found = false;
    if (keysTie) at = LowerBound(at, tieEnd, inFull, APlace.Found);
    APlace.Offset = at;
  } else {
    keysTie = false;
    APlace.Offset = LowerBound(
        FBegin, FEnd,
        [&](int32_t AOffset) {
          const std::uint64_t entry = FKeys[AOffset - FBegin];
          if (entry != kNoKey && key != kNoKey && entry != key) return entry < key ? -1 : 1;
          keysTie = true;
          return inFull(AOffset);
        },
        APlace.Found);
  }
  if (!APlace.Found && !Settles(APlace.Offset)) return false;
  // A string of a subdirectory joins the run unless that shows (a separator among the bytes of
  // its key, or among its name when its key matched another's). Joining is always right, since
  // every entry of the run still begins with the directory's path, but the next files of that
  // subdirectory are better placed by a run of their own, whose keys tell them apart.
  APlace.Key = key;
  APlace.Joins = !endInKey && !(keysTie && HoldsDirectoryEnd(name));
  return true;
}

int32_t TDirectoryRun::KeyLowerBound(std::uint64_t AKey) const {
  // Without a branch on the keys: the bounds move by halves, the lower one chosen by a
  // conditional move.
  const std::uint64_t* base = FKeys;
  int32_t size = FEnd - FBegin;
  while (size > 1) {
    const int32_t half = size / 2;
    base = base[half] < AKey ? base + half : base;
    size -= half;
  }
  return static_cast<int32_t>(base - FKeys) + static_cast<int32_t>(size == 1 && *base < AKey);
}

void TDirectoryRun::Start(const TIndexLeaf* ALeaf, int32_t AOffset) {
  FValid = false;
  const std::string_view text = RecordText(ALeaf->Items[AOffset]);
  std::size_t directory = text.size();  // the length up to the last separator
  while (directory > 0 && !MayEndDirectory(text[directory - 1])) --directory;
  if (directory == 0) return;
  auto inDirectory = [&](TRecord ARecord) {
    const std::string_view other = RecordText(ARecord);
    return other.size() > directory && std::memcmp(other.data(), text.data(), directory) == 0;
  };
  // The neighbours that bound the run: the entries on either side of it, in the leaves beside
  // where it reaches an edge, unless the directory's entries go on there. A directory whose
  // entries go on in both leaves beside is a large one, whose next files land anywhere: it has
  // no run, found at once.
  const TIndexLeaf* previous = ALeaf->Prev;
  const TIndexLeaf* next = ALeaf->Next;
  const TRecord previousLast = previous != nullptr ? previous->Items[previous->Size - 1] : nullptr;
  const TRecord nextFirst = next != nullptr ? next->Items[0] : nullptr;
  const bool inPrevious = previousLast != nullptr && inDirectory(previousLast);
  const bool inNext = nextFirst != nullptr && inDirectory(nextFirst);
  if (inPrevious && inNext) return;
  int32_t begin = AOffset;
  while (begin > 0 && inDirectory(ALeaf->Items[begin - 1])) --begin;
  int32_t end = AOffset + 1;
  while (end < ALeaf->Size && inDirectory(ALeaf->Items[end])) ++end;
  const bool openBefore = begin == 0 && inPrevious;
  const bool openAfter = end == ALeaf->Size && inNext;
  const TRecord before = begin > 0 ? ALeaf->Items[begin - 1] : previousLast;
  const TRecord after = end < ALeaf->Size ? ALeaf->Items[end] : nextFirst;
  std::size_t prefix = 0;
  if (before != nullptr && !openBefore) {
    prefix = SettlingLength(RecordText(before), text);
    if (prefix == kNone) return;
  }
  if (after != nullptr && !openAfter) {
    const std::size_t afterPrefix = SettlingLength(RecordText(after), text);
    if (afterPrefix == kNone) return;
    prefix = std::max(prefix, afterPrefix);
  }
  FText = text;
  FPrefix = prefix;
  FDirectory = directory;
  FBegin = begin;
  FEnd = end;
  FOpenBefore = openBefore;
  FOpenAfter = openAfter;
  FUnknownKeys = 0;
  for (int32_t i = begin; i < end; ++i) {
    bool endInKey;
    FKeys[i - begin] = KeyAt(RecordText(ALeaf->Items[i]), directory, endInKey);
    FUnknownKeys += FKeys[i - begin] == kNoKey ? 1 : 0;
  }
  FValid = true;
}

void TDirectoryRun::Move(const TIndexLeaf* ALeaf, int32_t AShift) {
  int32_t begin = FBegin + AShift;
  int32_t end = FEnd + AShift;
  if (end <= 0 || begin >= ALeaf->Size) {
    FValid = false;
    return;
  }
  if (begin < 0) {
    std::copy(FKeys - begin, FKeys + (FEnd - FBegin), FKeys);
    begin = 0;
    FOpenBefore = true;
  }
  if (end > ALeaf->Size) {
    end = ALeaf->Size;
    FOpenAfter = true;
  }
  FBegin = begin;
  FEnd = end;
  FUnknownKeys = static_cast<int32_t>(std::count(FKeys, FKeys + (end - begin), kNoKey));
}
