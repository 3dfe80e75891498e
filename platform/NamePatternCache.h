#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/NameMatch.h"

// The compiled patterns of the two name patterns asked for last, so that a caller alternating
// between two patterns (a walk's two listings of each directory) compiles each only once.
class TNamePatternCache {
 public:
  // The compiled form of APattern, compiled now unless it is one of the last two asked for.
  // The result stays valid for as long as the caller holds it.
  std::shared_ptr<const TNamePattern> Get(std::string_view APattern);

 private:
  struct TEntry {
    std::string Text;                              // the pattern as given
    std::shared_ptr<const TNamePattern> Compiled;  // its compiled form; empty: unused slot
  };
  TEntry FEntries[2];  // the one asked for last first
};
