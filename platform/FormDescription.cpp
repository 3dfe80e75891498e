// Placeholder: replaced by the reader and writer.
#include "platform/FormDescription.h"

#include "platform/Exceptions.h"

std::string WriteComponent(const TComponent&, const TClassInfo&) { return {}; }
void ReadComponent(TComponent&, const TClassInfo&, std::string_view) {
  throw EReadError("not implemented");
}
