#pragma once

#include <QBasicTimer>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPoint>
#include <QStringList>

// What a message box showed.
struct TShownDialog {
  QString Title;
  QString Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QStringList Buttons;    // the captions of its buttons
  QString DefaultButton;  // caption of the default button; empty when there is none
  QPoint Centre;          // centre of its frame
  QPoint ScreenCentre;    // centre of its screen
};

// While it lives, watches for modal message boxes: records each one and closes it by pressing
// Return, which works only through a default button (a box without one is rejected instead, so
// that a test cannot hang).
class TDialogWatcher : public QObject {
 public:
  TDialogWatcher();

  const QList<TShownDialog>& Shown() const { return FShown; }

 protected:
  void timerEvent(QTimerEvent* AEvent) override;

 private:
  QBasicTimer FTimer;          // polls for a modal box
  QList<TShownDialog> FShown;  // the boxes seen, in order
};
