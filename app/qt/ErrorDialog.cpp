#include "app/qt/ErrorDialog.h"

#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace {

// A message box that centres itself on its screen once it is shown (a dialog otherwise centres
// itself on its parent window).
class TScreenCentredBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* AEvent) override {
    QMessageBox::showEvent(AEvent);
    const QRect screenArea = screen()->geometry();
    QRect frame = frameGeometry();
    frame.moveCenter(screenArea.center());
    move(frame.topLeft());
  }
};

}  // namespace

void ShowErrorDialog(const QString& AText, QWidget* AParent) {
  TScreenCentredBox box(AParent);
  box.setIcon(QMessageBox::Critical);
  box.setWindowTitle(QStringLiteral("Error"));
  box.setText(AText);
  // A button of our own: the standard one is captioned differently on some desktops.
  QPushButton* ok = box.addButton(QStringLiteral("&OK"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.exec();
}
