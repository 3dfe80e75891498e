#pragma once

#include <memory>
#include <string_view>

// A file-name pattern with the wildcards "*" and "?", compiled once and matched against many
// names. The rules:
//   plain(P, N): N matches P as a whole; "*" matches any run of characters, none and dots
//     included; "?" matches exactly one character, a "." too; every other character matches
//     itself, letters by their simple lower-case mappings. Inside a run of "?" and "*" that
//     reaches a "." of P or the end of P, a "?" may also match no character.
//   matches(P, N): P is not empty, and plain(P, N); or P ends in ".*" and plain(P less ".*", N);
//     or P ends in ".", N holds no ".", and plain(P less its last ".", N); or P's last "." is
//     followed by "?" and "*" only, at least one "?", N holds no ".", and plain(P before its
//     last ".", N). So "readme.*" and "readme.?" also match "readme", "*.???" every name without
//     a dot, and "x?*" matches "x".
// Names and patterns are read as UTF-8; bytes that are not valid UTF-8 count as characters of
// their own. A name never holds a separator or a NUL byte: a string that holds one is no name
// and matches no pattern, so a pattern holding one matches nothing.
class TNamePattern {
 public:
  explicit TNamePattern(std::string_view APattern);
  ~TNamePattern();
  TNamePattern(TNamePattern&&) noexcept;
  TNamePattern& operator=(TNamePattern&&) noexcept;

  // Whether AName matches the pattern. Not safe to call from two threads at once on one object
  // (it reuses a scratch buffer so that matching allocates nothing). Cost: linear in the name
  // for the usual shapes, at most the name's length times the pattern's, never exponential.
  bool Matches(std::string_view AName) const;

  // Whether every name matches ("*", "*.*" and the like), so that callers may skip matching.
  bool MatchesEverything() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;  // the compiled alternatives and the scratch buffer
};

// Compiles APattern and matches AName against it; for single use.
bool MatchesName(std::string_view APattern, std::string_view AName);
