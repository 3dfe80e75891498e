#include "platform/WalkPlan.h"

#include "platform/AttributeMask.h"

bool TWalkPlan::Enters(uint8_t AAttr, std::string_view AName) {
  return (AAttr & faDirectory) != 0 && MaskAdmits(kDirsMask, AAttr) && !IsDotOrDotDot(AName);
}
