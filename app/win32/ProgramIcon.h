#pragma once

// The resource number of the window program's icon: its .rc file (made by
// app/win32/CMakeLists.txt) puts the icon there, the form's window class shows it. Plain C
// preprocessor, as the resource compiler reads it too.
#define RUMMAGE_PROGRAM_ICON 1
