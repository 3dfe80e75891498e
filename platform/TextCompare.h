#pragma once

#include <string_view>

// The comparison that a sorted string list keeps its order by. The two texts are compared
// character by character (UTF-8; a byte that is not valid UTF-8 counts as one) by their simple
// lower-case mappings, in code point order; where that finds them equal, their bytes decide,
// compared as unsigned bytes. Returns a negative value, 0 or a positive value as ALeft sorts
// before, equal to or after ARight; 0 only for byte-identical texts. So "README" and "readme"
// are different, and "README" sorts first.
int CompareText(std::string_view ALeft, std::string_view ARight);
