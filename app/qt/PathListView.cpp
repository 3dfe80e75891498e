#include "app/qt/PathListView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QToolTip>

#include <memory>

#include "app/TooltipText.h"

namespace {

// Draws the lines as usual, in rows of the list box's row height.
class TFixedRowDelegate : public QStyledItemDelegate {
 public:
  explicit TFixedRowDelegate(TPathListView* AListBox)
      : QStyledItemDelegate(AListBox), FListBox(AListBox) {}

  QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override {
    return QSize(QStyledItemDelegate::sizeHint(AOption, AIndex).width(), FListBox->RowHeight());
  }

 private:
  TPathListView* FListBox;  // the list box whose rows are drawn
};

constexpr int kDefaultRowHeight = 13;  // row height until the window sets it

// Room a tooltip takes around its text on each side: its frame and the margins of its label and
// of the rich text it shows.
constexpr int kTooltipPadding = 16;

}  // namespace

TPathListView::TPathListView(QWidget* AParent)
    : QListView(AParent), FModel(new TPathListModel(this)), FRowHeight(kDefaultRowHeight) {
  setModel(FModel);
  setItemDelegate(new TFixedRowDelegate(this));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTextElideMode(Qt::ElideNone);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

TPathListModel* TPathListView::Model() const { return FModel; }

void TPathListView::Clear() { FModel->Clear(); }

void TPathListView::AddFiles(const TStringList& AFiles, int32_t ACount) {
  FModel->Append(AFiles, ACount);
}

int TPathListView::RowHeight() const { return FRowHeight; }

void TPathListView::SetRowHeight(int AValue) {
  FRowHeight = AValue;
  scheduleDelayedItemsLayout();
}

void TPathListView::keyboardSearch(const QString&) {}

QString TPathListView::TooltipText(int ARow) const {
  const QString path = DecodedPath(FModel->Path(ARow));
  const QScreen* shownOn = screen();
  const int width = shownOn->availableGeometry().width() - 2 * kTooltipPadding;
  const QFontMetrics metrics(QToolTip::font());
  const std::u16string wrapped =
      WrapToWidth(std::u16string_view(reinterpret_cast<const char16_t*>(path.utf16()),
                                      static_cast<std::size_t>(path.size())),
                  width, kTooltipLines, [&metrics](char32_t AChar) {
                    return metrics.horizontalAdvance(QString::fromUcs4(&AChar, 1));
                  });
  return QString::fromUtf16(wrapped.data(), static_cast<qsizetype>(wrapped.size()));
}

bool TPathListView::viewportEvent(QEvent* AEvent) {
  if (AEvent->type() != QEvent::ToolTip) return QListView::viewportEvent(AEvent);
  const auto* help = static_cast<QHelpEvent*>(AEvent);
  const QModelIndex index = indexAt(help->pos());
  if (!index.isValid()) {
    QToolTip::hideText();
    AEvent->ignore();
    return true;
  }
  // Shown as rich text without wrapping of its own, so that no character of a name is read as
  // markup and the lines stay as they were broken.
  QToolTip::showText(help->globalPos(),
                     Qt::convertFromPlainText(TooltipText(index.row()), Qt::WhiteSpaceNoWrap),
                     viewport(), visualRect(index));
  return true;
}

void TPathListView::keyPressEvent(QKeyEvent* AEvent) {
  if (AEvent == QKeySequence::Copy) {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (!selected.isEmpty()) {
      // The text for any program, and the exact bytes as a URI for those that take files.
      const int row = selected.first().row();
      auto copied = std::make_unique<QMimeData>();
      copied->setText(DecodedPath(FModel->Path(row)));
      copied->setData(QStringLiteral("text/uri-list"),
                      QByteArray::fromStdString(FModel->Uri(row) + "\r\n"));
      QGuiApplication::clipboard()->setMimeData(copied.release());
    }
    AEvent->accept();
    return;
  }
  QListView::keyPressEvent(AEvent);
}
