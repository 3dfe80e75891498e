#pragma once

// A fixture of the installed headers' check: a public function takes a type that no installed
// header defines.

class THidden;

void Use(THidden* AHidden);
