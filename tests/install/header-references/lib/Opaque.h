#pragma once

// A fixture of the installed headers' check: types declared and never defined among the
// installed headers, each used only where a caller cannot reach it (a private section, a
// std::unique_ptr), as an implementation keeps its own.

#include <memory>

#include "lib/Base.h"

struct TLeaf;
struct TState;

class TList : public TBase {
 public:
  TList();

 private:
  TList(const TLeaf* ALeaf);

  const TLeaf* FLeaf = nullptr;  // the first leaf
};

struct THandle {
  std::unique_ptr<TState> State;  // the handle's state
};
