#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Builders for trees that std::filesystem cannot make: deeper than the system's path limit, or
// built while only a few files may be open. Every entry is made relative to its parent's open
// descriptor, and only one directory of a chain is open at a time. All of them raise
// std::runtime_error, naming the call and the system's error, when a system call fails.
// Remove such trees with RemoveTree (TempTree.h), which is iterative as well.

// An entry of a directory listing as the system gives it.
struct TListedEntry {
  std::string Name;  // the entry's name
  bool IsDir;        // whether the entry itself is a directory (a link to one is not)
};

// Makes below the existing directory ARoot a chain of ADepth directories, one inside the other;
// the one at level L (1 for the child of ARoot, ADepth for the deepest) is named ANameOf(L).
// AVisit(fd, L) is called for every level with that directory open as fd, after the next
// level's directory has been made in it (so that the caller sees its final listing) and before
// the chain goes on; it may add entries of its own there with the functions below.
void BuildChain(const std::string& ARoot, std::size_t ADepth,
                const std::function<std::string(std::size_t)>& ANameOf,
                const std::function<void(int, std::size_t)>& AVisit);

// Makes an empty regular file ARelative (a name, or a short path) relative to ADirFd.
void MakeFileAt(int ADirFd, const std::string& ARelative);

// Makes a directory ARelative relative to ADirFd.
void MakeDirAt(int ADirFd, const std::string& ARelative);

// The entries of the directory ADirFd in the order the system lists them, without "." and "..".
// ADirFd itself is left open and unmoved.
std::vector<TListedEntry> ListAt(int ADirFd);

// Opens the directory APath for use with the functions above; the caller closes it.
int OpenDir(const std::string& APath);
