// Placeholder directory search over opendir/readdir: replaced by the context-aware one.
#include "platform/FindFile.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/NameMatch.h"

struct TListing {
  DIR* Dir = nullptr;
  TNamePattern Pattern{""};
  uint8_t Mask = 0;
  std::string Name;
};

struct TSearchContext::TImpl {};

TSearchContext::TSearchContext() : FImpl(std::make_unique<TImpl>()) {}
TSearchContext::~TSearchContext() = default;
TSearchRec::TSearchRec() = default;
TSearchRec::~TSearchRec() { FindClose(*this); }

int FindFirst(TSearchContext&, std::string_view APattern, uint8_t AAttr, TSearchRec& ARec) {
  return FindFirst(APattern, AAttr, ARec);
}

int FindFirst(std::string_view APattern, uint8_t AAttr, TSearchRec& ARec) {
  FindClose(ARec);
  const auto slash = APattern.rfind('/');
  std::string dir = slash == std::string_view::npos ? "." : std::string(APattern.substr(0, slash + 1));
  auto listing = std::make_unique<TListing>();
  listing->Pattern = TNamePattern(APattern.substr(slash == std::string_view::npos ? 0 : slash + 1));
  listing->Mask = AAttr;
  listing->Dir = opendir(dir.c_str());
  if (listing->Dir == nullptr) return -errno;
  ARec.Listing = std::move(listing);
  return FindNext(ARec);
}

int FindNext(TSearchRec& ARec) {
  if (!ARec.Listing) return -ENOENT;
  TListing& l = *ARec.Listing;
  while (dirent* e = readdir(l.Dir)) {
    std::string_view name = e->d_name;
    uint8_t attr = e->d_type == DT_DIR ? faDirectory : 0;
    if (name.size() > 1 && name[0] == '.' && name != "..") attr |= faHidden;
    if ((attr & (faHidden | faSysFile | faDirectory) & ~l.Mask) != 0) continue;
    if (!l.Pattern.Matches(name)) continue;
    l.Name = name;
    ARec.Name = l.Name;
    ARec.Attr = attr;
    return 0;
  }
  return -ENOENT;
}

void FindClose(TSearchRec& ARec) {
  if (ARec.Listing && ARec.Listing->Dir) closedir(ARec.Listing->Dir);
  ARec.Listing.reset();
}
