#pragma once

// A fixture of the installed headers' check: its comment points to Hidden.h, which is not
// installed (and to lib/Base.h, which is).
void Mention();
