// The window's controls made of Qt widgets, as the form description gives them. Each control's
// peer holds a guarded pointer to its widget, so that a peer outliving its window does nothing.
// The window is a QWidget of its own class, which asks the form before it closes and keeps the
// docked controls at its bottom edge when it is resized.
#include "app/qt/QtWidgetSet.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <vector>

#include "app/Application.h"
#include "app/Controls.h"
#include "app/Form.h"
#include "app/qt/ErrorDialog.h"
#include "app/qt/HelperThreadCall.h"
#include "app/qt/PathListView.h"
#include "app/qt/QtApplication.h"
#include "app/qt/QtFont.h"

namespace {

QString FromUtf8(const std::string& AText) { return QString::fromStdString(AText); }

// A palette with black text, for a font whose colour is black.
void SetTextColour(QWidget& AWidget, const TFontValue& AFont) {
  if (AFont.Color != TFontColor::Black) return;
  QPalette palette = AWidget.palette();
  for (const QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(role, Qt::black);
  }
  AWidget.setPalette(palette);
}

// The window of a form.
class TQtFormWindow : public QWidget {
 public:
  explicit TQtFormWindow(TForm& AForm) : FForm(AForm) {}

  TForm& Form() const { return FForm; }

  // The controls docked at the bottom edge, with their heights.
  std::vector<std::pair<QPointer<QWidget>, int>> Docked;

 protected:
  void closeEvent(QCloseEvent* AEvent) override {
    bool close = true;
    CallEventHandler([&] { close = FForm.CloseQuery(); });
    if (!close) {
      AEvent->ignore();
      return;
    }
    QWidget::closeEvent(AEvent);
  }

  void resizeEvent(QResizeEvent* AEvent) override {
    QWidget::resizeEvent(AEvent);
    // A docked control lies across the whole width at the bottom edge; nothing else moves.
    for (const auto& [widget, height] : Docked) {
      if (widget != nullptr) widget->setGeometry(0, this->height() - height, width(), height);
    }
  }

 private:
  TForm& FForm;  // the form the window shows
};

// The peer of a widget whose text is its caption or contents.
template <class TWidget>
class TQtTextPeer : public TTextPeer {
 public:
  explicit TQtTextPeer(TWidget* AWidget) : FWidget(AWidget) {}
  std::string Text() const override {
    return FWidget != nullptr ? FWidget->text().toStdString() : std::string();
  }
  void SetText(const std::string& AText) override {
    if (FWidget != nullptr) FWidget->setText(FromUtf8(AText));
  }

 protected:
  QPointer<TWidget> FWidget;  // the widget; null once it is gone
};

class TQtEditPeer : public TEditPeer {
 public:
  explicit TQtEditPeer(QLineEdit* AEdit) : FText(AEdit), FEdit(AEdit) {}
  std::string Text() const override { return FText.Text(); }
  void SetText(const std::string& AText) override { FText.SetText(AText); }
  void SetFocus() override {
    if (FEdit == nullptr) return;
    FEdit->window()->activateWindow();
    FEdit->setFocus();
  }

 private:
  TQtTextPeer<QLineEdit> FText;  // the text
  QPointer<QLineEdit> FEdit;     // the edit box
};

class TQtCheckBoxPeer : public TCheckBoxPeer {
 public:
  explicit TQtCheckBoxPeer(QCheckBox* ABox) : FBox(ABox) {}
  bool Checked() const override { return FBox != nullptr && FBox->isChecked(); }
  void SetChecked(bool AValue) override {
    if (FBox != nullptr) FBox->setChecked(AValue);
  }

 private:
  QPointer<QCheckBox> FBox;  // the check box
};

class TQtListBoxPeer : public TListBoxPeer {
 public:
  explicit TQtListBoxPeer(TPathListView* AList) : FList(AList) {}
  void Clear() override {
    if (FList != nullptr) FList->Clear();
  }
  void AddFiles(const TStringList& AFiles, int32_t ACount) override {
    if (FList != nullptr) FList->AddFiles(AFiles, ACount);
  }
  int32_t Count() const override { return FList != nullptr ? FList->Model()->Lines().Count() : 0; }
  std::string_view Path(int32_t AIndex) const override { return FList->Model()->Path(AIndex); }
  std::size_t MemoryBytes() const override {
    return FList != nullptr ? FList->Model()->MemoryBytes() : 0;
  }

 private:
  QPointer<TPathListView> FList;  // the list
};

class TQtFormPeer : public TFormPeer {
 public:
  explicit TQtFormPeer(TQtFormWindow* AWindow) : FWindow(AWindow) {}
  ~TQtFormPeer() override { delete FWindow; }
  TQtFormPeer(const TQtFormPeer&) = delete;
  TQtFormPeer& operator=(const TQtFormPeer&) = delete;

  void Show() override {
    if (FWindow != nullptr) FWindow->show();
  }
  void PostClose() override {
    if (FWindow != nullptr) QTimer::singleShot(0, FWindow.data(), &QWidget::close);
  }

 private:
  QPointer<TQtFormWindow> FWindow;  // the window, freed with the peer
};

// The widget of AControl inside AWindow, with its peer set.
QWidget* CreateControl(TControl& AControl, QWidget* AWindow) {
  if (auto* label = dynamic_cast<TLabel*>(&AControl)) {
    auto* widget = new QLabel(FromUtf8(label->Caption()), AWindow);
    widget->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->SetTextPeer(std::make_unique<TQtTextPeer<QLabel>>(widget));
    return widget;
  }
  if (auto* panel = dynamic_cast<TPanel*>(&AControl)) {
    auto* widget = new QLabel(FromUtf8(panel->Caption()), AWindow);
    if (panel->BevelInner() != TBevelCut::None || panel->BevelOuter() != TBevelCut::None) {
      const bool lowered =
          (panel->BevelOuter() == TBevelCut::None ? panel->BevelInner() : panel->BevelOuter()) ==
          TBevelCut::Lowered;
      widget->setFrameShape(QFrame::Panel);
      widget->setFrameShadow(lowered ? QFrame::Sunken : QFrame::Raised);
      widget->setLineWidth(1);
    }
    const Qt::Alignment across = panel->Alignment() == TAlignment::LeftJustify ? Qt::AlignLeft
                                 : panel->Alignment() == TAlignment::RightJustify
                                     ? Qt::AlignRight
                                     : Qt::AlignHCenter;
    widget->setAlignment(across | Qt::AlignVCenter);
    // A panel is opaque.
    widget->setAutoFillBackground(true);
    panel->SetTextPeer(std::make_unique<TQtTextPeer<QLabel>>(widget));
    return widget;
  }
  if (auto* edit = dynamic_cast<TEdit*>(&AControl)) {
    auto* widget = new QLineEdit(FromUtf8(edit->StoredText()), AWindow);
    widget->setMaxLength(std::numeric_limits<int>::max());
    edit->SetPeer(std::make_unique<TQtEditPeer>(widget));
    return widget;
  }
  if (auto* list = dynamic_cast<TListBox*>(&AControl)) {
    auto* widget = new TPathListView(AWindow);
    widget->SetRowHeight(list->ItemHeight());
    list->SetPeer(std::make_unique<TQtListBoxPeer>(widget));
    return widget;
  }
  if (auto* button = dynamic_cast<TButton*>(&AControl)) {
    auto* widget = new QPushButton(FromUtf8(button->Caption()), AWindow);
    // Enter on the focused button presses it; it is the window's default only when so set.
    widget->setAutoDefault(true);
    widget->setDefault(button->Default());
    QObject::connect(widget, &QPushButton::clicked, widget, [button] { button->Click(); });
    button->SetTextPeer(std::make_unique<TQtTextPeer<QPushButton>>(widget));
    return widget;
  }
  if (auto* box = dynamic_cast<TCheckBox*>(&AControl)) {
    auto* widget = new QCheckBox(FromUtf8(box->Caption()), AWindow);
    widget->setChecked(box->StoredChecked());
    box->SetTextPeer(std::make_unique<TQtTextPeer<QCheckBox>>(widget));
    box->SetPeer(std::make_unique<TQtCheckBoxPeer>(widget));
    return widget;
  }
  return nullptr;
}

}  // namespace

TQtWidgetSet::TQtWidgetSet() : FApplication(std::make_unique<TQtApplication>()) {}

TQtWidgetSet::~TQtWidgetSet() = default;

std::unique_ptr<TFormPeer> TQtWidgetSet::CreateFormPeer(TForm& AForm) {
  auto* window = new TQtFormWindow(AForm);
  window->setObjectName(QString::fromStdString(AForm.Name()));
  window->setWindowTitle(FromUtf8(AForm.Caption()));
  window->setFont(QtFont(AForm.Font()));
  SetTextColour(*window, AForm.Font());
  auto peer = std::make_unique<TQtFormPeer>(window);

  std::vector<std::pair<TControl*, QWidget*>> tabOrder;
  QWidget* raised = nullptr;
  for (int32_t i = 0; i < AForm.ComponentCount(); ++i) {
    auto* control = dynamic_cast<TControl*>(AForm.Components(i));
    if (control == nullptr) continue;
    QWidget* widget = CreateControl(*control, window);
    if (widget == nullptr) continue;
    widget->setObjectName(QString::fromStdString(control->Name()));
    widget->setGeometry(control->Left(), control->Top(), control->Width(), control->Height());
    widget->setFont(QtFont(control->Font()));
    SetTextColour(*widget, control->Font());
    if (control->TabStop()) {
      tabOrder.emplace_back(control, widget);
    } else if (widget->focusPolicy() != Qt::NoFocus) {
      widget->setFocusPolicy(Qt::ClickFocus);
    }
    if (control->Align() == TAlign::Bottom) {
      window->Docked.emplace_back(widget, control->Height());
      raised = widget;
    }
  }
  // A label is the name of the control it is the caption of.
  for (int32_t i = 0; i < AForm.ComponentCount(); ++i) {
    const auto* label = dynamic_cast<const TLabel*>(AForm.Components(i));
    if (label == nullptr || label->FocusControl().empty()) continue;
    auto* widget = window->findChild<QLabel*>(QString::fromStdString(label->Name()));
    auto* buddy = window->findChild<QWidget*>(QString::fromStdString(label->FocusControl()));
    if (widget != nullptr && buddy != nullptr) widget->setBuddy(buddy);
  }
  // A docked control lies above every control it may cover when the window is made short.
  if (raised != nullptr) raised->raise();
  std::stable_sort(tabOrder.begin(), tabOrder.end(), [](const auto& AFirst, const auto& ASecond) {
    return AFirst.first->TabOrder() < ASecond.first->TabOrder();
  });
  for (std::size_t i = 1; i < tabOrder.size(); ++i) {
    QWidget::setTabOrder(tabOrder[i - 1].second, tabOrder[i].second);
  }
  // The first control in the tab order has the focus when the window is first activated.
  if (!tabOrder.empty()) tabOrder.front().second->setFocus();
  window->resize(AForm.ClientWidth(), AForm.ClientHeight());
  window->move(AForm.Left(), AForm.Top());
  return peer;
}

int TQtWidgetSet::TextHeight(const TFontValue& AFont) {
  return QFontMetrics(QtFont(AFont)).height();
}

void TQtWidgetSet::Run(TForm& AMainForm) {
  AMainForm.Show();
  QApplication::exec();
}

void TQtWidgetSet::ProcessMessages() { QCoreApplication::processEvents(); }

void TQtWidgetSet::CallHoldingInput(const std::function<void()>& AWork) {
  CallOnHelperThread(AWork);
}

void TQtWidgetSet::SetCursor(TCursor ACursor) {
  while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
  if (ACursor == TCursor::HourGlass) QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TQtWidgetSet::ShowError(const std::string& AText) {
  ShowErrorDialog(FromUtf8(AText), QApplication::activeWindow());
}

QWidget* QtWindow(const TForm& AForm) {
  if (AForm.Peer() == nullptr) return nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* window = dynamic_cast<TQtFormWindow*>(widget);
    if (window != nullptr && &window->Form() == &AForm) return window;
  }
  return nullptr;
}
