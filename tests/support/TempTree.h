#pragma once

#include <string>
#include <string_view>
#include <vector>

// A temporary folder for one test, removed with everything below it when the object goes.
// Paths given to its members are relative to it and use "/". Everything is made with the
// *at() system calls, relative to open directories (on Windows, through the "\\?\" form of
// the paths), so that trees deeper than the system's path limit can be built and removed.
class TTempTree {
 public:
  TTempTree();
  ~TTempTree();
  TTempTree(const TTempTree&) = delete;
  TTempTree& operator=(const TTempTree&) = delete;

  // The folder's absolute path, without a trailing separator.
  const std::string& Root() const { return FRoot; }
  // Root() + "/" + ARelative; on Windows, Root() + "\\" + ARelative with each "/" made "\\".
  std::string Path(std::string_view ARelative) const;

  // Makes a directory (and its missing parents).
  void Dir(std::string_view ARelative);
  // Makes a file (and its missing parents) holding AContent.
  void File(std::string_view ARelative, std::string_view AContent = "");
  // Makes a symbolic link at ARelative pointing to ATarget.
  void Link(std::string_view ARelative, std::string_view ATarget);
#if defined(_WIN32)
  // Sets the attributes (FILE_ATTRIBUTE_... bits) of the entry ARelative.
  void SetAttributes(std::string_view ARelative, unsigned long AAttributes);
#endif

 private:
  std::string FRoot;  // absolute path of the folder
};

#if defined(_WIN32)
// APath (WTF-8, "/" or "\\" between its parts) as the system's wide calls take it: an
// absolute path in its "\\?\" form, which lifts the classic path limit. Raises
// std::runtime_error when APath is not WTF-8.
std::wstring WidePath(std::string_view APath);

// Whether APath (as WidePath takes it) names a directory, following a link at its end.
bool IsDirectory(std::string_view APath);
#endif

// Removes APath and everything below it, relative to an open directory at each level, without
// following symbolic links. Returns false when something could not be removed.
bool RemoveTree(const std::string& APath);

// The entries of a string list, or of any list with Count() and Strings(), as a vector.
template <class TList>
std::vector<std::string> ListOf(const TList& AList) {
  std::vector<std::string> result;
  for (int i = 0; i < AList.Count(); ++i) result.emplace_back(AList.Strings(i));
  return result;
}
