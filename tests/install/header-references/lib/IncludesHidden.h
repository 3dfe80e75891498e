#pragma once

// A fixture of the installed headers' check: it includes a header that is not installed.

#include "lib/Hidden.h"
