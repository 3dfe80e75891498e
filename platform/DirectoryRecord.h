#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The entries of one directory as one read of it gave them, in the directory's order, each with
// its attribute byte: what a search context keeps of a directory so that a later listing of it
// is served without reading it again. Both backends of the directory search fill and serve it.
//
// The entries are packed in one buffer, one after the other: the attribute byte, the name's
// length in 16 bits, the name. A record keeps every entry, the directories alone, or the
// directories and the entries that matched a listing planned ahead (those carry kMatched).
class TDirectoryRecord {
 public:
  // Which entries a record keeps.
  enum class TKept : uint8_t {
    kAll,                    // every entry
    kDirectories,            // the entries with faDirectory alone
    kDirectoriesAndMatches,  // those, and every entry that a listing planned ahead admitted
  };

  // An attribute bit outside those of FindFile.h: the entry was admitted by the planned listing.
  static constexpr uint8_t kMatched = 0x80;

  // The longest name a record takes.
  static constexpr std::size_t kMaxName = 0xFFFF;

  // Empties the record for a read of the directory APath, keeping AKept; may throw bad_alloc.
  void Start(std::string_view APath, TKept AKept);

  // Appends an entry. Returns false, keeping nothing more, when the name is longer than
  // kMaxName; may throw std::bad_alloc (the record is then unchanged).
  bool Append(uint8_t AAttr, std::string_view AName) {
    if (AName.size() > kMaxName) return false;
    const std::size_t at = FEntries.size();
    FEntries.resize(at + kEntryHeader + AName.size());
    Pack(FEntries.data() + at, AAttr, AName);
    return true;
  }

  // The bytes of an entry before its name, and the packing of one entry (AName at most kMaxName
  // bytes) at AOut, which has room for kEntryHeader + AName.size() bytes.
  static constexpr std::size_t kEntryHeader = 3;
  static void Pack(char* AOut, uint8_t AAttr, std::string_view AName) {
    const auto length = static_cast<uint16_t>(AName.size());
    AOut[0] = static_cast<char>(AAttr);
    AOut[1] = static_cast<char>(length & 0xFF);
    AOut[2] = static_cast<char>(length >> 8);
    AName.copy(AOut + kEntryHeader, AName.size());
  }

  // Replaces the entries with APacked, entries packed as Pack packs them. May throw
  // std::bad_alloc (the record is then unchanged).
  void AssignEntries(std::string_view APacked) { FEntries.assign(APacked); }

  // The entry at APosition of APacked (entries packed as Pack packs them): its attribute byte and
  // name; APosition moves to the next. Returns false at the end.
  static bool NextPacked(std::string_view APacked, std::size_t& APosition, uint8_t& AAttr,
                         std::string_view& AName) {
    if (APosition + kEntryHeader > APacked.size()) return false;
    const char* entry = APacked.data() + APosition;
    AAttr = static_cast<uint8_t>(entry[0]);
    const std::size_t length =
        static_cast<unsigned char>(entry[1]) |
        (static_cast<std::size_t>(static_cast<unsigned char>(entry[2])) << 8);
    AName = APacked.substr(APosition + kEntryHeader, length);
    APosition += kEntryHeader + length;
    return true;
  }

  // The record's entry at APosition, as NextPacked gives it.
  bool Next(std::size_t& APosition, uint8_t& AAttr, std::string_view& AName) const {
    return NextPacked(FEntries, APosition, AAttr, AName);
  }

  // The packed entries, as Pack packs them.
  std::string_view Entries() const { return FEntries; }

  // Swaps the whole record, path and state included, with AOther; never throws.
  void Swap(TDirectoryRecord& AOther) noexcept;

  // The bytes the record holds in memory.
  std::size_t Bytes() const { return FEntries.capacity() + Path.capacity() + sizeof *this; }
  // Whether no entry was kept.
  bool Empty() const { return FEntries.empty(); }

  std::string Path;          // the directory's path as its listing's pattern gave it
  TKept Kept = TKept::kAll;  // which entries it keeps (kDirectoriesAndMatches: of the listing
                             // that the context reading ahead was told of)
  int End = 0;               // how the read ended: 0 at the end of the directory, or the
                             // error negated (-ENOENT too: the directory went while read)

 private:
  std::string FEntries;  // the packed entries
};

class TNamePattern;

// How a listing served from a record picks its entries.
enum class TServe : uint8_t {
  kAdmitted,     // those its mask admits and its pattern matches
  kDirectories,  // the directories among those (a record keeping directories alone)
  kMatched,      // those marked kMatched: it is the listing the record was made for
};

// Whether a listing of the directory ADirectory with the mask AMask can be served from ARecord,
// a whole read, and then how (AServe). APlanned: it is the listing that a record keeping
// kDirectoriesAndMatches was made for. A record of directories serves only a listing whose mask
// admits directories, with the directories alone.
bool RecordServes(const TDirectoryRecord& ARecord, std::string_view ADirectory, bool APlanned,
                  uint8_t AMask, TServe& AServe);

// The next entry at or after APosition in ARecord for a listing served as AServe says, with the
// mask AMask and the name pattern APattern (nullptr: every name): false at the end; otherwise
// AAttr (kMatched cleared) and AName, and APosition past it.
bool NextServed(const TDirectoryRecord& ARecord, std::size_t& APosition, TServe AServe,
                uint8_t AMask, const TNamePattern* APattern, uint8_t& AAttr,
                std::string_view& AName);
