#pragma once

#include <QAbstractListModel>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/FoundLines.h"

class TStringList;

// The found-files list as a Qt model over TFoundLines: a line is shown as its path decoded from
// UTF-8 (an invalid byte shows as U+FFFD) with exactly the letters A to Z in lower case; its
// tooltip is the exact path, and its file URI names the exact bytes.
class TPathListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  // The role whose data is a line's exact path bytes (QByteArray).
  static constexpr int kExactPathRole = Qt::UserRole;

  explicit TPathListModel(QObject* AParent = nullptr);

  int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
  QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;

  // The lines.
  const TFoundLines& Lines() const { return FLines; }

  // The exact path of line ARow, 0 <= ARow < rowCount(); valid until the lines change.
  std::string_view Path(int ARow) const { return FLines.Path(ARow); }

  // The file URI of line ARow (TFoundLines::Uri).
  std::string Uri(int ARow) const { return FLines.Uri(ARow); }

  // Removes every line and releases the storage.
  void Clear();

  // Appends entries 0 to ACount - 1 of AFiles as TFoundLines::Append does; the view learns of
  // the new lines once, also when an error ends the copy, so that the lines appended before it
  // are shown.
  void Append(const TStringList& AFiles, int32_t ACount);

  // The bytes the lines hold, their storage included.
  std::size_t MemoryBytes() const { return FLines.MemoryBytes(); }

 private:
  TFoundLines FLines;  // the lines
};

// APath decoded from UTF-8: the text of its exact bytes.
QString DecodedPath(std::string_view APath);

// APath decoded from UTF-8 with exactly the letters A to Z in lower case: the shown text.
QString ShownText(std::string_view APath);
