#include "search/RummageSysCalls.h"

void SetSysCalls(TRummage& ARummage, TSysCalls* ACalls) { ARummage.FSysCalls = ACalls; }
