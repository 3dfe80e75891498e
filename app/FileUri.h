#pragma once

#include <string>
#include <string_view>

// The file URI of APath, so that another program can name the file exactly: "file://", then
// the absolute path with every byte percent-encoded ("%E9") but the letters, the digits,
// "-", ".", "_", "~" and the separators. A relative APath is taken against ABaseDirectory, an
// absolute directory. On Windows "\" separators become "/", a drive path is written
// "file:///C:/dir/name" and a UNC path \\host\share\name "file://host/share/name"; a path
// rooted without a drive ("\dir") takes the drive of ABaseDirectory. Never fails.
std::string FileUri(std::string_view APath, std::string_view ABaseDirectory);

// APath made absolute as FileUri does it: a relative one taken against ABaseDirectory, on
// Windows a path rooted without a drive given the drive of ABaseDirectory.
std::string AbsolutePath(std::string_view APath, std::string_view ABaseDirectory);
