// Placeholder storage: replaced by the blocked implementation.
#include "platform/StringList.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/TextCompare.h"

struct TStringList::TImpl {
  std::vector<std::string> Items;
  bool Sorted = false;
  int32_t Limit = std::numeric_limits<int32_t>::max();
};

TStringList::TStringList() : FImpl(std::make_unique<TImpl>()) {}
TStringList::~TStringList() = default;
int32_t TStringList::Count() const { return static_cast<int32_t>(FImpl->Items.size()); }
std::string_view TStringList::Strings(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= Count()) throw EListError("List index out of bounds");
  return FImpl->Items[static_cast<std::size_t>(AIndex)];
}
int32_t TStringList::Add(std::string_view AValue) {
  auto& items = FImpl->Items;
  if (!FImpl->Sorted) {
    if (Count() >= FImpl->Limit) throw EListError("List index out of bounds");
    items.emplace_back(AValue);
    return Count() - 1;
  }
  auto it = std::lower_bound(items.begin(), items.end(), AValue,
                             [](const std::string& a, std::string_view b) {
                               return CompareText(a, b) < 0;
                             });
  if (it != items.end() && *it == AValue) return static_cast<int32_t>(it - items.begin());
  if (Count() >= FImpl->Limit) throw EListError("List index out of bounds");
  return static_cast<int32_t>(items.emplace(it, AValue) - items.begin());
}
void TStringList::Clear() { FImpl->Items.clear(); }
bool TStringList::Sorted() const { return FImpl->Sorted; }
void TStringList::SetSorted(bool AValue) {
  if (AValue && !FImpl->Sorted) {
    auto& items = FImpl->Items;
    std::stable_sort(items.begin(), items.end(),
                     [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
    items.erase(std::unique(items.begin(), items.end()), items.end());
  }
  FImpl->Sorted = AValue;
}
int32_t TStringList::CapacityLimit() const { return FImpl->Limit; }
void TStringList::SetCapacityLimit(int32_t AValue) { FImpl->Limit = AValue; }
