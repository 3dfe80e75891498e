#pragma once

#include <stdexcept>
#include <string>

// Base of the errors that the platform layer raises. what() is the text shown to the user.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A string list refused an operation: a position out of range, or growth past its limit.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// A form description could not be read. The message names the offending line.
class EReadError : public Exception {
 public:
  using Exception::Exception;
};
