#pragma once

#include <functional>

// Runs AWork on a helper thread and waits for it to end. Meanwhile this thread goes on handling
// every event except user input (keys, mouse, touch), so that windows stay painted and answer
// the window system, while what the user types or clicks stays queued and is handled after the
// return. An exception escaping AWork is raised again here, as if AWork had run on this thread.
// AWork must not touch widgets: only one thread may use them.
void CallOnHelperThread(const std::function<void()>& AWork);
