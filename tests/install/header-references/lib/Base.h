#pragma once

// A fixture of the installed headers' check: a header that names only what is installed with
// it (this file, Base.h, and the standard headers).

#include <string>

class TBase {
 public:
  std::string Name;  // a name
};
