/*
 * Shows the found paths in a list view: the lines live in the model, to which Clear and AddFiles
 * pass on, and the row height lives here. The delegate reads that height whenever the view asks
 * for a size, so SetRowHeight has to schedule a new layout.
 */
#include "app/ListBox.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QStyledItemDelegate>

namespace {

// Draws the lines as usual, in rows of the list box's row height.
class TFixedRowDelegate : public QStyledItemDelegate {
 public:
  explicit TFixedRowDelegate(TListBox* AListBox)
      : QStyledItemDelegate(AListBox), FListBox(AListBox) {}

  QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override {
    return QSize(QStyledItemDelegate::sizeHint(AOption, AIndex).width(), FListBox->RowHeight());
  }

 private:
  TListBox* FListBox;  // the list box whose rows are drawn
};

constexpr int kDefaultRowHeight = 13;  // row height until the window sets it

}  // namespace

TListBox::TListBox(QWidget* AParent)
    : QListView(AParent), FModel(new TPathListModel(this)), FRowHeight(kDefaultRowHeight) {
  setModel(FModel);
  setItemDelegate(new TFixedRowDelegate(this));
  // The view measures one row and uses its size for all, which holds because the delegate gives
  // every line the same height.
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTextElideMode(Qt::ElideNone);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

TPathListModel* TListBox::Model() const { return FModel; }

void TListBox::Clear() { FModel->Clear(); }

void TListBox::AddFiles(const TStringList& AFiles, int32_t ACount) {
  FModel->Append(AFiles, ACount);
}

int TListBox::RowHeight() const { return FRowHeight; }

void TListBox::SetRowHeight(int AValue) {
  FRowHeight = AValue;
  scheduleDelayedItemsLayout();
}

// Typed letters do nothing; the inherited search would move to a line starting with them.
void TListBox::keyboardSearch(const QString&) {}

void TListBox::keyPressEvent(QKeyEvent* AEvent) {
  // Taken before the inherited handler, which would copy the lower-cased shown text. With no
  // selection the clipboard keeps its content.
  if (AEvent == QKeySequence::Copy) {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (!selected.isEmpty()) {
      QGuiApplication::clipboard()->setText(DecodedPath(FModel->Path(selected.first().row())));
    }
    AEvent->accept();
    return;
  }
  QListView::keyPressEvent(AEvent);
}
