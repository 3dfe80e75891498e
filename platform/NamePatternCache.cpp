/*
 * Looks a pattern up by its exact text in two slots and compiles it only on a miss.
 */
#include "platform/NamePatternCache.h"

#include <utility>

std::shared_ptr<const TNamePattern> TNamePatternCache::Get(std::string_view APattern) {
  if (FEntries[0].Compiled && FEntries[0].Text == APattern) return FEntries[0].Compiled;
  if (FEntries[1].Compiled && FEntries[1].Text == APattern) {
    std::swap(FEntries[0], FEntries[1]);
    return FEntries[0].Compiled;
  }
  // Moving leaves the first slot's pointer null, so if compiling throws, that slot counts as
  // unused.
  FEntries[1] = std::move(FEntries[0]);
  FEntries[0].Text.assign(APattern);
  FEntries[0].Compiled = std::make_shared<const TNamePattern>(APattern);
  return FEntries[0].Compiled;
}
