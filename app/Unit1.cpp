// The main window. Its controls come from Unit1.ui, its component from the component
// description Unit1.rummage, both built into the program. Button1Click runs the search on a
// helper thread and meanwhile handles every event but user input: the window stays painted,
// while keys and clicks wait until the result is shown. The handler is guarded against being
// entered again while it runs, and a close asked for meanwhile is carried out afterwards.
#include "app/Unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <exception>
#include <string>

#include "app/ApplicationErrors.h"
#include "app/ErrorDialog.h"
#include "app/FormFont.h"
#include "app/HelperThreadCall.h"
#include "app/ListBox.h"
#include "platform/Exceptions.h"
#include "platform/FormDescription.h"
#include "search/Rummage.h"

// The generated form names its window parameter after the window, Form1, as the global is.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include "ui_Unit1.h"
#pragma GCC diagnostic pop

TForm1* Form1 = nullptr;

// Registers the resources of the window's library once; outside any namespace, as the
// registration function is declared at global scope.
static void RegisterResources() {
  static const bool registered = [] {
    Q_INIT_RESOURCE(Unit1);
    return true;
  }();
  (void)registered;
}

namespace {

constexpr int kLeft = 114;  // outer position of the window on the screen
constexpr int kTop = 91;
constexpr int kRowHeight = 13;  // row height of ListBox1 as laid out

// The component description of Rummage1, built into the program as a resource.
std::string ComponentDescription() {
  RegisterResources();
  QFile file(QStringLiteral(":/app/Unit1.rummage"));
  if (!file.open(QIODevice::ReadOnly)) {
    throw EReadError("The description of Rummage1 is missing from the program");
  }
  return file.readAll().toStdString();
}

// What an edit box holds, as the component takes it: UTF-8, whole.
std::string EditText(const QLineEdit& AEdit) { return AEdit.text().toStdString(); }

}  // namespace

// Marks Button1Click as running for its whole run. When it ends by an exception, the status
// bar is emptied, so that it shows neither "Searching..." nor a count for a failed search. A
// close asked for during the run is carried out afterwards.
class TClickScope {
 public:
  explicit TClickScope(TForm1& AForm) : FForm(AForm), FUncaught(std::uncaught_exceptions()) {
    FForm.FInClick = true;
  }
  ~TClickScope() {
    FForm.FInClick = false;
    if (std::uncaught_exceptions() > FUncaught) FForm.Panel1->clear();
    if (FForm.FCloseRequested) {
      FForm.FCloseRequested = false;
      QTimer::singleShot(0, &FForm, &QWidget::close);
    }
  }
  TClickScope(const TClickScope&) = delete;
  TClickScope& operator=(const TClickScope&) = delete;

 private:
  TForm1& FForm;  // the window whose handler runs
  int FUncaught;  // exceptions in flight when the handler began
};

TForm1::TForm1(QWidget* AParent)
    : QWidget(AParent),
      Rummage1(nullptr),
      Label1(nullptr),
      Edit1(nullptr),
      Label2(nullptr),
      Edit2(nullptr),
      ListBox1(nullptr),
      Label3(nullptr),
      Button1(nullptr),
      Panel1(nullptr),
      CheckBox1(nullptr),
      FComponents(nullptr),
      FSearchRunner([](TRummage& ARummage) { ARummage.Execute(); }),
      FPanelHeight(0),
      FInClick(false),
      FCloseRequested(false) {
  setFont(FormFont(true));
  QPalette black = palette();
  for (const QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    black.setColor(role, Qt::black);
  }
  setPalette(black);

  Ui::TForm1 form;
  form.setupUi(this);
  Label1 = form.Label1;
  Edit1 = form.Edit1;
  Label2 = form.Label2;
  Edit2 = form.Edit2;
  ListBox1 = form.ListBox1;
  Label3 = form.Label3;
  Button1 = form.Button1;
  Panel1 = form.Panel1;
  CheckBox1 = form.CheckBox1;
  Panel1->setFont(FormFont(false));
  // The status bar is opaque and lies above every control it may cover when the window is
  // made short.
  Panel1->setAutoFillBackground(true);
  Panel1->raise();

  Rummage1 = new TRummage(&FComponents);
  ReadComponent(*Rummage1, ComponentDescription());

  // Laid out for a text height of 13 pixels: scale to the font's.
  const int textHeight = QFontMetrics(font()).height();
  ListBox1->SetRowHeight(ScaleToTextHeight(kRowHeight, textHeight));
  if (textHeight != kDesignTextHeight) {
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      control->setGeometry(ScaleToTextHeight(control->geometry(), textHeight));
    }
    resize(ScaleToTextHeight(width(), textHeight), ScaleToTextHeight(height(), textHeight));
  }
  FPanelHeight = Panel1->height();
  move(kLeft, kTop);

  connect(Button1, &QPushButton::clicked, this,
          [this] { CallEventHandler([this] { Button1Click(Button1); }); });
  Edit1->setFocus();
}

TForm1::~TForm1() = default;

void TForm1::Button1Click(QObject*) {
  if (FInClick) return;
  TClickScope running(*this);

  if (Edit1->text().isEmpty()) {
    ShowErrorDialog(QStringLiteral("Please enter a file search specification"), this);
    activateWindow();
    Edit1->setFocus();
    return;
  }
  if (Edit2->text().isEmpty()) {
    ShowErrorDialog(QStringLiteral("Please enter the search path"), this);
    activateWindow();
    Edit2->setFocus();
    return;
  }
  Rummage1->SetSearchSubDirs(CheckBox1->isChecked());
  Panel1->setText(QStringLiteral("Searching..."));
  Rummage1->SetFileName(EditText(*Edit1));
  Rummage1->SetSearchDrive(EditText(*Edit2));
  ListBox1->Clear();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The new status text and the emptied list are drawn here.
  QCoreApplication::processEvents();
  CallOnHelperThread([this] { FSearchRunner(*Rummage1); });
  const int32_t count = Rummage1->Count();
  ListBox1->AddFiles(*Rummage1->Files(), count);
  QApplication::restoreOverrideCursor();
  Panel1->setText(QString::number(count) + QStringLiteral(" files found"));
}

void TForm1::SetSearchRunner(TSearchRunner ARunner) { FSearchRunner = std::move(ARunner); }

void TForm1::closeEvent(QCloseEvent* AEvent) {
  if (FInClick) {
    FCloseRequested = true;
    AEvent->ignore();
    return;
  }
  QWidget::closeEvent(AEvent);
}

void TForm1::resizeEvent(QResizeEvent* AEvent) {
  QWidget::resizeEvent(AEvent);
  // Panel1 is docked at the bottom edge across the whole width; nothing else moves.
  if (Panel1 != nullptr && FPanelHeight > 0) {
    Panel1->setGeometry(0, height() - FPanelHeight, width(), FPanelHeight);
  }
}
