#pragma once

// The separator that joins a directory path and a name on this host.
#if defined(_WIN32)
inline constexpr char kPathDelim = '\\';
#else
inline constexpr char kPathDelim = '/';
#endif
