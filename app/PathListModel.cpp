#include "app/PathListModel.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <span>

#include "app/FileUri.h"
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

std::string TPathListModel::Uri(int ARow) const { return FileUri(Path(ARow), FBaseDirectory); }

void TPathListModel::Clear() {
  beginResetModel();
  std::vector<char>().swap(FText);
  std::vector<std::size_t>().swap(FEnds);
  endResetModel();
}

void TPathListModel::Append(const TStringList& AFiles, int32_t ACount) {
  if (ACount <= 0) return;
  std::error_code error;
  FBaseDirectory = std::filesystem::current_path(error).string();
  // Read in order, a block of entries at a time: once to size the storage exactly (one
  // allocation per vector, no slack), once to copy. The view learns of the new lines once, also
  // when an error ends the copy, so that the lines appended before it stay.
  constexpr std::size_t kBlock = 256;
  std::string_view block[kBlock];
  const auto blockFrom = [&](int32_t AIndex) {
    const auto wanted = static_cast<std::size_t>(std::min<int64_t>(kBlock, ACount - AIndex));
    return AFiles.GetStrings(AIndex, std::span(block, wanted));
  };
  std::size_t bytes = 0;
  int32_t available = 0;
  while (available < ACount) {
    const int32_t got = blockFrom(available);
    if (got == 0) break;
    for (int32_t k = 0; k < got; ++k) bytes += block[k].size();
    available += got;
  }
  FText.reserve(FText.size() + bytes);
  FEnds.reserve(FEnds.size() + static_cast<std::size_t>(available));
  beginResetModel();
  try {
    for (int32_t i = 0; i < available;) {
      const int32_t got = blockFrom(i);
      for (int32_t k = 0; k < got; ++k) {
        FText.insert(FText.end(), block[k].begin(), block[k].end());
        FEnds.push_back(FText.size());
      }
      i += got;
    }
    // Entries past the end of the list: raised as reading entry i would.
    if (available < ACount) (void)AFiles.Strings(available);
  } catch (...) {
    endResetModel();
    throw;
  }
  endResetModel();
}

std::size_t TPathListModel::MemoryBytes() const {
  return FText.capacity() + FEnds.capacity() * sizeof(std::size_t);
}
