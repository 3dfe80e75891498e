#pragma once

#include <QAbstractListModel>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TStringList;

// The lines of the found-files list: one packed copy of the exact path bytes of every line. A
// line is shown as its path decoded from UTF-8 (an invalid byte shows as U+FFFD) with exactly
// the letters A to Z in lower case; its tooltip is the exact path, and its file URI names the
// exact bytes. Nothing refers into the string list the lines came from.
class TPathListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  // The role whose data is a line's exact path bytes (QByteArray).
  static constexpr int kExactPathRole = Qt::UserRole;

  explicit TPathListModel(QObject* AParent = nullptr);

  int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
  QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;

  // The exact path of line ARow, 0 <= ARow < rowCount(); valid until the lines change.
  std::string_view Path(int ARow) const;

  // The file URI of line ARow (see FileUri), a relative path taken against the working
  // directory of the last Append, the one the search was made from.
  std::string Uri(int ARow) const;

  // Removes every line and releases the storage.
  void Clear();

  // Appends entries 0 to ACount - 1 of AFiles, in order, reading them in order in blocks;
  // ACount <= 0 adds nothing. Raises std::bad_alloc when memory runs out and EListError, as
  // AFiles does, when it holds fewer than ACount entries; the lines appended before the error
  // stay. Remembers the working directory, against which relative paths are taken.
  void Append(const TStringList& AFiles, int32_t ACount);

  // The bytes the lines hold, their storage included.
  std::size_t MemoryBytes() const;

 private:
  std::vector<char> FText;         // every line's exact path, one after the other
  std::vector<std::size_t> FEnds;  // for each line, the offset in FText just past its path
  std::string FBaseDirectory;      // the working directory when lines were last appended
};

// APath decoded from UTF-8: the text of its exact bytes.
QString DecodedPath(std::string_view APath);

// APath decoded from UTF-8 with exactly the letters A to Z in lower case: the shown text.
QString ShownPath(std::string_view APath);
