#pragma once

#include <exception>
#include <utility>

// The application's default error handling: restores the default cursor and shows the text of
// AError (what() of a std::exception, "Out of memory" for std::bad_alloc) in the error message
// box, then returns; the program goes on running. Never throws.
void HandleException(const std::exception_ptr& AError) noexcept;

// Calls AHandler, an event handler of the program; an exception escaping it goes to
// HandleException. Used at every place where the toolkit calls into the program, since
// exceptions must not pass through the toolkit's signals and event loop.
template <class THandler>
void CallEventHandler(THandler&& AHandler) noexcept {
  try {
    std::forward<THandler>(AHandler)();
  } catch (...) {
    HandleException(std::current_exception());
  }
}
