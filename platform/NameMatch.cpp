// Placeholder: replaced by the compiled matcher.
#include "platform/NameMatch.h"

#include <string>

struct TNamePattern::TImpl {
  std::string Pattern;
};

TNamePattern::TNamePattern(std::string_view APattern)
    : FImpl(std::make_unique<TImpl>(TImpl{std::string(APattern)})) {}
TNamePattern::~TNamePattern() = default;
TNamePattern::TNamePattern(TNamePattern&&) noexcept = default;
TNamePattern& TNamePattern::operator=(TNamePattern&&) noexcept = default;
bool TNamePattern::Matches(std::string_view AName) const {
  return FImpl->Pattern == "*" || FImpl->Pattern == "*.*" || FImpl->Pattern == AName;
}
bool TNamePattern::MatchesEverything() const {
  return FImpl->Pattern == "*" || FImpl->Pattern == "*.*";
}
bool MatchesName(std::string_view APattern, std::string_view AName) {
  return TNamePattern(APattern).Matches(AName);
}
