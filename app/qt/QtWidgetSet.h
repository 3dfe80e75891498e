#pragma once

#include <memory>

#include "app/WidgetSet.h"

class QWidget;
class TQtApplication;

// The Qt 6 Widgets backend: the window a QWidget, a label and the status bar QLabels (the
// status bar framed as a sunken panel, opaque and above what it covers), the edit boxes
// QLineEdits, the button a QPushButton, the check box a QCheckBox and the list a list view over
// the found lines (TPathListView). Makes the toolkit's application object, which gets none of
// the program's arguments.
class TQtWidgetSet : public TWidgetSet {
 public:
  TQtWidgetSet();
  ~TQtWidgetSet() override;
  TQtWidgetSet(const TQtWidgetSet&) = delete;
  TQtWidgetSet& operator=(const TQtWidgetSet&) = delete;

  std::unique_ptr<TFormPeer> CreateFormPeer(TForm& AForm) override;
  int TextHeight(const TFontValue& AFont) override;
  void Run(TForm& AMainForm) override;
  void ProcessMessages() override;
  void CallHoldingInput(const std::function<void()>& AWork) override;
  void SetCursor(TCursor ACursor) override;
  void ShowError(const std::string& AText) override;

  // The toolkit's application object.
  TQtApplication& QtApplication() const { return *FApplication; }

 private:
  std::unique_ptr<TQtApplication> FApplication;  // made first, freed last
};

// The Qt window of AForm, once it has been built by a TQtWidgetSet; null otherwise. Its
// controls are its children, named after the components they show.
QWidget* QtWindow(const TForm& AForm);
