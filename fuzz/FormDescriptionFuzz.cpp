// Reads arbitrary text as the form description of a small sample component. A text that is
// refused must leave the component as it was; a text that is accepted must write back to a
// description that reads to the same name and properties and writes again unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/FormDescription.h"
#include "tests/platform/SampleComponent.h"

namespace {

// What the sample holds before each read.
const TSample::TState kBefore{"Before", "it's\n\xFF", true, ""};

void Check(bool ACondition) {
  if (!ACondition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  const std::string_view input(reinterpret_cast<const char*>(AData), ASize);
  TSample sample(nullptr);
  sample.SetState(kBefore);
  try {
    ReadComponent(sample, input);
  } catch (const EReadError&) {
    Check(sample.State() == kBefore);
    return 0;
  }
  const std::string written = WriteComponent(sample);
  TSample copy(nullptr);
  ReadComponent(copy, written);
  Check(copy.State() == sample.State());
  Check(WriteComponent(copy) == written);
  return 0;
}
