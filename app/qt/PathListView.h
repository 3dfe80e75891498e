#pragma once

#include <QListView>

#include <cstdint>

#include "app/qt/PathListModel.h"

class TStringList;

// The list box of found paths: a list view with rows of one fixed height over its own
// TPathListModel, so that a million lines cost one packed copy of their paths. A single line
// can be selected; Ctrl+C copies the exact path of the selected line, as text and as a file URI
// (text/uri-list). A line's tooltip is its exact path, broken to the screen's width and cut with
// "…" after kTooltipLines lines. Typing letters does not jump between lines, and no line can be
// edited.
class TPathListView : public QListView {
  Q_OBJECT

 public:
  explicit TPathListView(QWidget* AParent = nullptr);

  // The lines.
  TPathListModel* Model() const;

  // Removes every line.
  void Clear();

  // Appends entries 0 to ACount - 1 of AFiles, as TPathListModel::Append does.
  void AddFiles(const TStringList& AFiles, int32_t ACount);

  // The height of every row in pixels.
  int RowHeight() const;
  void SetRowHeight(int AValue);

  // The tooltip of line ARow, as plain text: its exact path broken into lines.
  QString TooltipText(int ARow) const;

  void keyboardSearch(const QString& ASearch) override;

 protected:
  void keyPressEvent(QKeyEvent* AEvent) override;
  bool viewportEvent(QEvent* AEvent) override;

 private:
  TPathListModel* FModel;  // the lines; a child of the list box
  int FRowHeight;          // height of every row
};
