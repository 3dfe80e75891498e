#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/PublishedProperty.h"

// The base of every component: it has an owner (or none), a name, and the list of the
// components it owns. An owner frees what it owns with delete when it is destroyed, so a
// component with an owner is made with new and left to the owner:
//
//   TComponent owner(nullptr);
//   auto* rummage = new TRummage(&owner);  // owner deletes it; one on the stack would be freed
//                                          // twice
//
// A component without an owner is the creator's to free, and may live on the stack or in a
// std::unique_ptr. A component deleted before its owner leaves the owner's list, so deleting an
// owned component early is safe.
class TComponent {
 public:
  // Creates a component owned by AOwner, which may be null (the creator then frees it). With an
  // owner, the component must have been made with new: the owner deletes it.
  explicit TComponent(TComponent* AOwner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const;
  const std::string& Name() const;
  void SetName(std::string AName);

  // The components this one owns, in the order they were created.
  int32_t ComponentCount() const;
  TComponent* Components(int32_t AIndex) const;

  // The class as form descriptions see it: "TComponent", with no published properties.
  static const TClassInfo& ClassInfo();

 private:
  TComponent* FOwner;                    // null when unowned
  std::string FName;                     // the component's name in form descriptions
  std::vector<TComponent*> FComponents;  // owned components, freed in the destructor
};
