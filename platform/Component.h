#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/PublishedProperty.h"

// The base of every component: it has an owner (or none), a name, and the list of the
// components it owns. An owner frees what it owns when it is destroyed; a component destroyed
// first leaves its owner's list.
class TComponent {
 public:
  // Creates a component owned by AOwner, which may be null (the creator then frees it).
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
