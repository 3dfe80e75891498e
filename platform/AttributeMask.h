#pragma once

#include <cstdint>

#include "platform/FindFile.h"

// Whether a listing with the attribute mask AMask admits an entry with the attribute bits AAttr:
// the entry's hidden, system and directory bits are all among AMask's. The rule both backends of
// the directory search apply to each entry.
inline bool MaskAdmits(uint8_t AMask, uint8_t AAttr) {
  return (AAttr & (faHidden | faSysFile | faDirectory) & ~AMask) == 0;
}
