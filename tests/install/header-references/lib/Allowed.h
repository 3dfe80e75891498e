#pragma once

// A fixture of the installed headers' check: a public function takes a type that no installed
// header defines, let through by the check's list of what is allowed.

class TExcused;

void Take(TExcused* AExcused);
