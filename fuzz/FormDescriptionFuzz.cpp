// Reads arbitrary text as the form description of two small sample components: one with string
// and Boolean properties, and one with integer, enumerated and font properties that may hold
// nested blocks of both. A text that is refused must leave the component as it was, owned
// components included; a text that is accepted must write back to a description that reads to
// the same name, properties and owned components and writes again unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/FormDescription.h"
#include "tests/platform/GadgetComponent.h"
#include "tests/platform/SampleComponent.h"

namespace {

// What the sample holds before each read.
const TSample::TState kBefore{"Before", "it's\n\xFF", true, ""};

void Check(bool ACondition) {
  if (!ACondition) std::abort();
}

void ReadSample(std::string_view AInput) {
  TSample sample(nullptr);
  sample.SetState(kBefore);
  try {
    ReadComponent(sample, AInput);
  } catch (const EReadError&) {
    Check(sample.State() == kBefore);
    return;
  }
  const std::string written = WriteComponent(sample);
  TSample copy(nullptr);
  ReadComponent(copy, written);
  Check(copy.State() == sample.State());
  Check(WriteComponent(copy) == written);
}

// A gadget that holds, before each read, a gadget named Inner and a sample named Sample1.
void MakeGadget(TGadget& AGadget) {
  AGadget.SetName("Before");
  AGadget.SetCount(-1);
  AGadget.SetFont({"Face", 9, true, TFontColor::Black});
  auto* inner = new TGadget(&AGadget);
  inner->SetName("Inner");
  inner->SetShape(TGadget::TShape::Round);
  auto* sample = new TSample(&AGadget);
  sample->SetState({"Sample1", "x", false, "\x01"});
}

void ReadGadget(std::string_view AInput) {
  TGadget gadget(nullptr);
  MakeGadget(gadget);
  const TGadget::TState before = gadget.State();
  try {
    ReadComponent(gadget, AInput);
  } catch (const EReadError&) {
    Check(gadget.State() == before);
    return;
  }
  const std::string written = WriteComponent(gadget);
  TGadget copy(nullptr);
  ReadComponent(copy, written);
  Check(copy.State() == gadget.State());
  Check(WriteComponent(copy) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  const std::string_view input(reinterpret_cast<const char*>(AData), ASize);
  ReadSample(input);
  ReadGadget(input);
  return 0;
}
