/*
 * Presents the packed lines to Qt views, decoding a path only when a view asks for it. Each change
 * of the lines runs between beginResetModel and endResetModel, so attached views drop their old
 * indexes and read the rows afresh.
 */
#include "app/qt/PathListModel.h"

#include <QByteArray>
#include <QString>

QString DecodedPath(std::string_view APath) {
  return QString::fromUtf8(APath.data(), static_cast<qsizetype>(APath.size()));
}

QString ShownText(std::string_view APath) { return DecodedPath(ShownPath(APath)); }

TPathListModel::TPathListModel(QObject* AParent) : QAbstractListModel(AParent) {}

int TPathListModel::rowCount(const QModelIndex& AParent) const {
  // Lines have no children, so a valid parent has no rows.
  return AParent.isValid() ? 0 : static_cast<int>(FLines.Count());
}

QVariant TPathListModel::data(const QModelIndex& AIndex, int ARole) const {
  // Path needs a row in range, so a stale or invalid index ends here.
  if (!AIndex.isValid() || AIndex.row() >= rowCount()) return {};
  const std::string_view path = Path(AIndex.row());
  switch (ARole) {
    case Qt::DisplayRole:
      return ShownText(path);
    case Qt::ToolTipRole:
      return DecodedPath(path);
    case kExactPathRole:
      return QByteArray(path.data(), static_cast<qsizetype>(path.size()));
    default:
      return {};
  }
}

void TPathListModel::Clear() {
  beginResetModel();
  FLines.Clear();
  endResetModel();
}

void TPathListModel::Append(const TStringList& AFiles, int32_t ACount) {
  beginResetModel();
  try {
    FLines.Append(AFiles, ACount);
  } catch (...) {
    // Every begun reset must be ended, or the views would be left waiting in mid-reset.
    endResetModel();
    throw;
  }
  endResetModel();
}
