/*
 * A timer of 5 ms goes on firing inside the event loop of a modal box, so the watcher can record
 * and dismiss the box while the code that opened it still waits.
 */
#include "DialogWatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

TDialogWatcher::TDialogWatcher() { FTimer.start(5, this); }

void TDialogWatcher::timerEvent(QTimerEvent*) {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (box == nullptr || !box->isVisible()) return;
  TShownDialog shown;
  shown.Title = box->windowTitle();
  shown.Text = box->text();
  shown.Icon = box->icon();
  for (QAbstractButton* button : box->buttons()) shown.Buttons << button->text();
  if (box->defaultButton() != nullptr) shown.DefaultButton = box->defaultButton()->text();
  shown.Centre = box->frameGeometry().center();
  shown.ScreenCentre = box->screen()->geometry().center();
  // Recorded before the key press, since that may close the box.
  FShown << shown;
  if (box->defaultButton() != nullptr) {
    QTest::keyClick(box, Qt::Key_Return);
  }
  if (box->isVisible()) box->reject();
}
