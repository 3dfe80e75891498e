/*
 * Keeps an owner's list and its components' owner pointers in step: construction appends,
 * destruction erases, so creation order survives early deletions.
 */
#include "platform/Component.h"

#include <algorithm>

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
  if (FOwner != nullptr) FOwner->FComponents.push_back(this);
}

TComponent::~TComponent() {
  // Free the owned components last-created first; each one takes itself out of the list.
  while (!FComponents.empty()) delete FComponents.back();
  if (FOwner != nullptr) {
    auto& siblings = FOwner->FComponents;
    // Without this the owner's destructor loop would delete the same pointer again, since back()
    // would not change.
    siblings.erase(std::find(siblings.begin(), siblings.end(), this));
  }
}

TComponent* TComponent::Owner() const { return FOwner; }

const std::string& TComponent::Name() const { return FName; }

void TComponent::SetName(std::string AName) { FName = std::move(AName); }

int32_t TComponent::ComponentCount() const { return static_cast<int32_t>(FComponents.size()); }

TComponent* TComponent::Components(int32_t AIndex) const {
  // A negative index converts to a huge unsigned one, so at() throws std::out_of_range for it too.
  return FComponents.at(static_cast<std::size_t>(AIndex));
}

const TClassInfo& TComponent::ClassInfo() {
  static const TClassInfo info{"TComponent", {}};
  return info;
}
