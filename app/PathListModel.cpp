#include "app/PathListModel.h"

#include <QByteArray>
#include <QString>

#include "platform/StringList.h"
#include "platform/Unicode.h"

QString DecodedPath(std::string_view APath) {
  return QString::fromUtf8(APath.data(), static_cast<qsizetype>(APath.size()));
}

QString ShownPath(std::string_view APath) {
  QByteArray bytes(APath.data(), static_cast<qsizetype>(APath.size()));
  // Bytes of A to Z never occur inside a multi-byte UTF-8 sequence, so lowering them here
  // changes exactly those letters.
  for (char& byte : bytes) byte = static_cast<char>(LowerAscii(static_cast<unsigned char>(byte)));
  return QString::fromUtf8(bytes);
}

TPathListModel::TPathListModel(QObject* AParent) : QAbstractListModel(AParent) {}

int TPathListModel::rowCount(const QModelIndex& AParent) const {
  return AParent.isValid() ? 0 : static_cast<int>(FEnds.size());
}

QVariant TPathListModel::data(const QModelIndex& AIndex, int ARole) const {
  if (!AIndex.isValid() || AIndex.row() >= rowCount()) return {};
  const std::string_view path = Path(AIndex.row());
  switch (ARole) {
    case Qt::DisplayRole:
      return ShownPath(path);
    case Qt::ToolTipRole:
      return DecodedPath(path);
    case kExactPathRole:
      return QByteArray(path.data(), static_cast<qsizetype>(path.size()));
    default:
      return {};
  }
}

std::string_view TPathListModel::Path(int ARow) const {
  const auto row = static_cast<std::size_t>(ARow);
  const std::size_t begin = row == 0 ? 0 : FEnds[row - 1];
  return std::string_view(FText.data() + begin, FEnds[row] - begin);
}

void TPathListModel::Clear() {
  beginResetModel();
  std::vector<char>().swap(FText);
  std::vector<std::size_t>().swap(FEnds);
  endResetModel();
}

void TPathListModel::Append(const TStringList& AFiles, int32_t ACount) {
  if (ACount <= 0) return;
  // Sized exactly first, so that the copy needs one allocation per vector and no slack.
  std::size_t bytes = 0;
  for (int32_t i = 0; i < ACount; ++i) bytes += AFiles.Strings(i).size();
  std::vector<char> text;
  std::vector<std::size_t> ends;
  text.reserve(FText.size() + bytes);
  ends.reserve(FEnds.size() + static_cast<std::size_t>(ACount));
  text.assign(FText.begin(), FText.end());
  ends.assign(FEnds.begin(), FEnds.end());
  for (int32_t i = 0; i < ACount; ++i) {
    const std::string_view path = AFiles.Strings(i);
    text.insert(text.end(), path.begin(), path.end());
    ends.push_back(text.size());
  }
  beginResetModel();
  FText.swap(text);
  FEnds.swap(ends);
  endResetModel();
}

std::size_t TPathListModel::MemoryBytes() const {
  return FText.capacity() + FEnds.capacity() * sizeof(std::size_t);
}
