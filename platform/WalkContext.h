#pragma once

#include "platform/FindFile.h"

class TWalkPlan;

// A search context set up for the component's walk (WalkPlan.h): the layer's own interface,
// not part of the installed one. Each backend of the directory search defines these.

// The backend's state of AContext.
TSearchContext::TImpl& ContextImpl(TSearchContext& AContext) noexcept;

// Makes AContext read ahead for the walk APlan describes, on AThreads threads, the caller's
// included (1 or fewer, or a plan without subdirectories: none). The helper threads start now;
// they end, and everything they hold is released, when the context goes or StopReadAhead is
// called. The budgets of the read-ahead come from what the process has free now: its share of
// the descriptors not open yet (leaving the walk its own), and a bounded amount of memory. APlan
// must outlive the context. From then on the context's listings must follow APlan, in its order.
// Without memory for the read-ahead, the context reads alone. Never throws.
void StartReadAhead(TSearchContext& AContext, const TWalkPlan& APlan, int AThreads) noexcept;

// Stops AContext's read-ahead, releasing every descriptor and all the memory it holds, for a
// walk whose own allocation failed: it goes on alone. Returns whether there was anything to
// release. Never throws.
bool StopReadAhead(TSearchContext& AContext) noexcept;
