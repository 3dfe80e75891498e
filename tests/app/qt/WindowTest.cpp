// The main window on the offscreen platform: its layout and start-up state, the checks on the
// input, searches on a small fixture tree, the state while a search runs, errors, and the
// keyboard. Geometry is expected at the design values scaled by the window font's text height.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <semaphore>
#include <stdexcept>

#include "AppTestMain.h"
#include "DialogWatcher.h"
#include "app/Unit1.h"
#include "app/qt/PathListView.h"
#include "app/qt/QtWidgetSet.h"
#include "search/Rummage.h"

// Drives the main window as a user would. Before each test a new fixture folder and form are made
// and the window's controls looked up by name; the test then types, clicks or presses keys and
// compares what the widgets, the search component and the clipboard hold. Tests that must see or
// count a search put their own runner into the form, and errors are checked through a watcher set
// up before the action that raises them. The data tables hold design values, which are scaled only
// inside the tests, because the text height is not known until the window exists.
Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

// Set when the tests run with a font set that lacks the window's own faces: the layout is then
// scaled, and the captions are not promised to fit.
const bool kOtherFont = qEnvironmentVariableIsSet("RUMMAGE_TEST_OTHER_FONT");

// Text with exactly the letters A to Z in lower case.
QString AsciiLower(QString AText) {
  for (QChar& c : AText) {
    // Letters outside A to Z keep their case, so "Ärger.Txt" becomes "Ärger.txt"; QString::toLower
    // would also change the first letter and no longer match the list.
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() - 'A' + 'a');
  }
  return AText;
}

// The lines the list shows, in order.
QStringList ShownLines(const TPathListView& AList) {
  QStringList lines;
  const QAbstractItemModel* model = AList.model();
  for (int row = 0; row < model->rowCount(); ++row) {
    lines << model->index(row, 0).data(Qt::DisplayRole).toString();
  }
  return lines;
}

// The entries of the component's Files, decoded.
QStringList FilesOf(const TRummage& ARummage) {
  QStringList files;
  for (int32_t i = 0; i < ARummage.Files()->Count(); ++i) {
    const std::string_view entry = ARummage.Files()->Strings(i);
    // The length is passed along because a string_view need not end in a zero byte. Bytes that are
    // not valid UTF-8 come out as replacement characters, so the result can differ from the exact
    // path.
    files << QString::fromUtf8(entry.data(), static_cast<qsizetype>(entry.size()));
  }
  return files;
}

// Works on its own copy, so the caller's list keeps its order for a later comparison.
QStringList Sorted(QStringList AList) {
  AList.sort();
  return AList;
}

// A cursor shape, or -1 when no application-wide cursor is set.
int OverrideCursorShape() {
  const QCursor* cursor = QApplication::overrideCursor();
  // Zero cannot stand for "none", as it is the value of Qt::ArrowCursor.
  return cursor == nullptr ? -1 : cursor->shape();
}

}  // namespace

// Qt Test runs the private slots as tests and pairs a slot with the one of the same name ending in
// _data, running it once per row. init and cleanup surround every row, so no row sees what another
// left in the form or the folder. Helpers stay outside the slots section, or they would be run as
// tests too.
class TWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void startUpState();
  void layout_data();
  void layout();
  void fontsAndDocking();
  void panelOpaqueAboveWhatItCovers_data();
  void panelOpaqueAboveWhatItCovers();
  void missingInput_data();
  void missingInput();
  void search_data();
  void search();
  void secondSearchReplacesFirst();
  void searchingState_data();
  void searchingState();
  void searchError();
  void keyboard_data();
  void keyboard();
  void exactPathShownAndCopied_data();
  void exactPathShownAndCopied();
  void errorInAnyEventHandler_data();
  void errorInAnyEventHandler();

 private:
  // round(AValue * h / 13), halves up, with h the window font's text height.
  int Scaled(int AValue) const { return (2 * AValue * FTextHeight + 13) / 26; }
  // Position and size are rounded separately, so a right edge can lie a pixel off the scaled edge.
  // With h = 16, x 254 and width 89 become 313 and 110, which ends at 423, whereas 254 + 89 = 343
  // scales to 422.
  QRect Scaled(const QRect& ARect) const {
    return QRect(Scaled(ARect.x()), Scaled(ARect.y()), Scaled(ARect.width()),
                 Scaled(ARect.height()));
  }
  // Makes a file at ARelative below the fixture folder.
  void MakeFile(const QString& ARelative);
  // Types the input and clicks Button1; returns when Button1Click has returned.
  void Search(const QString& ASpec, const QString& ADirectory, bool ASubDirs);

  std::unique_ptr<QTemporaryDir> FTree;  // the fixture folder
  // Declared after FTree, so it is also destroyed first should cleanup not have run.
  std::unique_ptr<TForm1> FForm;         // the window under test, new for each test
  // This pointer and those below own nothing. They refer to the window of the current FForm, are
  // stale once cleanup has destroyed it, and are set again by init.
  QWidget* FWindow = nullptr;            // its Qt window
  QLabel* FLabel1 = nullptr;             // its controls' widgets
  QLineEdit* FEdit1 = nullptr;
  QLineEdit* FEdit2 = nullptr;
  TPathListView* FListBox1 = nullptr;
  QPushButton* FButton1 = nullptr;
  QLabel* FPanel1 = nullptr;
  QCheckBox* FCheckBox1 = nullptr;
  // Set by init, which Qt Test calls after the _data function. Until then it is 0 and Scaled would
  // turn every design value into 0, so a table must not call Scaled.
  int FTextHeight = 0;  // the window font's text height
};

// Builds the folder, then the form, then shows the window. The text height is read from the
// finished window, and the tests start only when the window is active, since QApplication has no
// focus widget without an active window.
void TWindowTest::init() {
  FTree = std::make_unique<QTemporaryDir>();
  QVERIFY(FTree->isValid());
  // The counts expected in the tests rest on this list: "*.txt" finds three files in the top
  // folder, whatever their letter case, and four with Sub included. A further text file here would
  // change those numbers.
  for (const char* name : {"UPPER.TXT", "lower.txt", "Ärger.Txt", "notes.dat", "Sub/DEEP.TXT"}) {
    MakeFile(QString::fromUtf8(name));
  }
  FForm = std::make_unique<TForm1>(nullptr);
  FWindow = QtWindow(*FForm);
  QVERIFY(FWindow != nullptr);
  FLabel1 = FWindow->findChild<QLabel*>("Label1");
  FEdit1 = FWindow->findChild<QLineEdit*>("Edit1");
  FEdit2 = FWindow->findChild<QLineEdit*>("Edit2");
  FListBox1 = FWindow->findChild<TPathListView*>("ListBox1");
  FButton1 = FWindow->findChild<QPushButton*>("Button1");
  FPanel1 = FWindow->findChild<QLabel*>("Panel1");
  FCheckBox1 = FWindow->findChild<QCheckBox*>("CheckBox1");
  // findChild gives null for a missing name and also for a widget of another class. Stopping here
  // lets the tests use these six pointers without checking them again.
  QVERIFY(FEdit1 && FEdit2 && FListBox1 && FButton1 && FPanel1 && FCheckBox1);
  // The global is set by hand, since the form is created here directly; cleanup clears it before
  // the form goes, so that it never points to a destroyed form.
  Form1 = FForm.get();
  FTextHeight = QFontMetrics(FWindow->font()).height();
  FWindow->show();
  FWindow->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(FWindow));
}

// Releases in the reverse order of init. The cursor check comes last, because a failing QCOMPARE
// returns at once and would otherwise skip the releases. An override cursor belongs to the whole
// application and would carry over into the next test, so it is reported against the test that
// left it.
void TWindowTest::cleanup() {
  Form1 = nullptr;
  FForm.reset();
  FTree.reset();
  QCOMPARE(OverrideCursorShape(), -1);
}

// Creates the parent folders first, which "Sub/DEEP.TXT" needs; mkpath also succeeds when they
// exist already. The file stays empty and is closed by the destructor. A failing QVERIFY marks the
// test as failed but returns only from this helper, so the caller runs on.
void TWindowTest::MakeFile(const QString& ARelative) {
  const QString path = FTree->filePath(ARelative);
  QVERIFY(QDir().mkpath(QFileInfo(path).path()));
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
}

// Leaves the form's search runner and earlier results alone, so it can be called repeatedly on one
// form. An empty argument goes into its field as it is, which missingInput relies on.
void TWindowTest::Search(const QString& ASpec, const QString& ADirectory, bool ASubDirs) {
  FEdit1->setText(ASpec);
  FEdit2->setText(ADirectory);
  FCheckBox1->setChecked(ASubDirs);
  QTest::mouseClick(FButton1, Qt::LeftButton);
}

void TWindowTest::startUpState() {
  QVERIFY(FEdit1->text().isEmpty());
  QVERIFY(FEdit2->text().isEmpty());
  QCOMPARE(FListBox1->model()->rowCount(), 0);
  QVERIFY(FPanel1->text().isEmpty());
  // The check box starts clear although the component's own SearchSubDirs, checked below, starts
  // true. The two are separate until a search copies the box into the component.
  QVERIFY(!FCheckBox1->isChecked());
  QCOMPARE(QApplication::focusWidget(), FEdit1);
  QCOMPARE(OverrideCursorShape(), -1);

  // Rummage1 is owned by the window and built from its description.
  TRummage* rummage = FForm->Rummage1;
  QCOMPARE(rummage->Owner(), FForm.get());
  // The component is expected to be the last entry in the owner's list, so another component
  // created after it would fail here.
  QCOMPARE(FForm->Components(FForm->ComponentCount() - 1), rummage);
  QCOMPARE(rummage->Name(), std::string("Rummage1"));
  QVERIFY(!rummage->Sort());
  QVERIFY(rummage->SearchSubDirs());
  QVERIFY(rummage->FileName().empty());
  QVERIFY(rummage->SearchDrive().empty());
}

// The row names are the object names that layout looks up, so they must match the form. The
// rectangles are x, y, width and height at a text height of 13.
void TWindowTest::layout_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QRect>("rect");
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("tabIndex");  // -1: takes no focus
  QTest::newRow("Label1") << "QLabel" << QRect(59, 43, 58, 13) << "File Spec:" << -1;
  QTest::newRow("Label2") << "QLabel" << QRect(53, 72, 63, 13) << "Start From:" << -1;
  QTest::newRow("Label3") << "QLabel" << QRect(121, 92, 78, 13) << "Files Found..." << -1;
  QTest::newRow("Edit1") << "QLineEdit" << QRect(121, 41, 121, 20) << "" << 0;
  QTest::newRow("Edit2") << "QLineEdit" << QRect(122, 69, 121, 20) << "" << 1;
  QTest::newRow("ListBox1") << "TPathListView" << QRect(121, 109, 205, 97) << "" << 2;
  QTest::newRow("Button1") << "QPushButton" << QRect(254, 29, 89, 33) << "&Start Search" << 3;
  QTest::newRow("Panel1") << "QLabel" << QRect(0, 253, 427, 20) << "" << -1;
  QTest::newRow("CheckBox1") << "QCheckBox" << QRect(255, 71, 156, 17) << "Search Subdirectories"
                             << 4;
}

void TWindowTest::layout() {
  QFETCH(QString, kind);
  QFETCH(QRect, rect);
  QFETCH(QString, text);
  QFETCH(int, tabIndex);
  auto* control = FWindow->findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
  QVERIFY(control != nullptr);
  // The meta object names the actual class, so a plain QListView in place of TPathListView would
  // fail even at the right position.
  QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
  QCOMPARE(control->geometry(), Scaled(rect));
  // With the window's own face, no caption is clipped.
  if (auto* label = qobject_cast<QLabel*>(control)) {
    QCOMPARE(label->text(), text);
    if (!kOtherFont) QVERIFY(label->sizeHint().width() <= label->width());
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    QCOMPARE(button->text(), text);
    if (!kOtherFont) QVERIFY(button->sizeHint().width() <= button->width());
  } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    QCOMPARE(edit->text(), text);
    // QLineEdit by default cuts its text at 32767 characters; the fields must have that limit
    // lifted.
    QCOMPARE(edit->maxLength(), std::numeric_limits<int>::max());
  }

  // Tab from Edit1 reaches this control after tabIndex presses; controls outside the tab
  // order are never reached.
  FEdit1->setFocus();
  QList<QWidget*> reached;
  // The focus is noted before each press, so index 0 is Edit1 itself and index 3, after three
  // presses, is Button1. The five presses match the five controls in the tab order, and the fifth
  // must lead back to Edit1. For a control that is never reached indexOf gives -1, the value in
  // its row.
  for (int press = 0; press < 5; ++press) {
    reached << QApplication::focusWidget();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  QCOMPARE(QApplication::focusWidget(), FEdit1);
  QCOMPARE(reached.indexOf(control), tabIndex);

  // The window itself.
  QCOMPARE(FWindow->windowTitle(), QString("TRummage Component Demo"));
  QCOMPARE(FWindow->size(), QSize(Scaled(427), Scaled(273)));
  // Unlike the size, the position on the screen is not scaled with the font.
  QCOMPARE(FWindow->frameGeometry().topLeft(), QPoint(114, 91));
}

void TWindowTest::fontsAndDocking() {
  if (kOtherFont) {
    // With a height of 13 Scaled would change nothing, and the run with another font would not
    // exercise the scaling at all.
    QVERIFY(FTextHeight != 13);
  } else {
    QCOMPARE(FTextHeight, 13);
    QVERIFY(
        QStringList({"MS Sans Serif", "Cantarell"}).contains(QFontInfo(FWindow->font()).family()));
  }
  // The pixel size is expected to be 11 with either font set; what varies is the text height that
  // the face has at that size.
  QCOMPARE(FWindow->font().pixelSize(), 11);
  QVERIFY(FWindow->font().bold());
  QCOMPARE(FWindow->palette().color(QPalette::WindowText), QColor(Qt::black));
  QCOMPARE(FWindow->palette().color(QPalette::Text), QColor(Qt::black));
  // Direct children only: the list's inner widgets, such as its viewport, are not controls of the
  // form.
  for (QWidget* control : FWindow->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const bool isPanel = control == FPanel1;
    QCOMPARE(control->font().family(), FWindow->font().family());
    QCOMPARE(control->font().pixelSize(), 11);
    QCOMPARE(control->font().bold(), !isPanel);
  }
  QCOMPARE(FListBox1->RowHeight(), Scaled(13));
  QVERIFY(FListBox1->uniformItemSizes());
  QCOMPARE(FListBox1->selectionMode(), QAbstractItemView::SingleSelection);
  QVERIFY(!FButton1->isDefault());
  QCOMPARE(FPanel1->frameShape(), QFrame::Panel);
  QCOMPARE(FPanel1->frameShadow(), QFrame::Sunken);
  QVERIFY(FPanel1->alignment() & Qt::AlignLeft);

  // Resizing moves nothing but Panel1, which stays docked across the bottom.
  QList<QRect> before;
  // The list is fetched once and reused, so that before[i] and controls[i] speak of the same
  // widget after the resize.
  const QList<QWidget*> controls = FWindow->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (QWidget* control : controls) before << control->geometry();
  FWindow->resize(600, 450);
  // The platform may apply a new size later, so the test polls for it before comparing positions.
  QTRY_COMPARE(FWindow->size(), QSize(600, 450));
  for (int i = 0; i < controls.size(); ++i) {
    if (controls[i] == FPanel1) continue;
    QCOMPARE(controls[i]->geometry(), before[i]);
  }
  // At a text height of 13 this is the rectangle at y = 430, 600 wide and 20 high: the panel takes
  // the new width but keeps its height.
  QCOMPARE(FPanel1->geometry(), QRect(0, 450 - Scaled(20), 600, Scaled(20)));
}

// The heights are chosen so that the docked panel cuts into the control. At a text height of 13,
// 200 puts the panel on rows 180 to 199, and the list covers 109 to 205; 85 puts it on 65 to 84,
// and the check box covers 71 to 87.
void TWindowTest::panelOpaqueAboveWhatItCovers_data() {
  QTest::addColumn<int>("height");       // the window's client height, as laid out
  QTest::addColumn<QString>("covered");  // a control that Panel1 then covers in part
  QTest::newRow("over the list") << 200 << "ListBox1";
  QTest::newRow("over the check box") << 85 << "CheckBox1";
}

void TWindowTest::panelOpaqueAboveWhatItCovers() {
  QFETCH(int, height);
  QFETCH(QString, covered);
  Search("*", FTree->path(), true);
  FWindow->resize(FWindow->width(), Scaled(height));
  QTRY_COMPARE(FWindow->height(), Scaled(height));
  const QRect panel = FPanel1->geometry();
  QCOMPARE(panel, QRect(0, Scaled(height) - Scaled(20), FWindow->width(), Scaled(20)));
  const QRect overlap = panel & FWindow->findChild<QWidget*>(covered)->geometry();
  // Without this check an empty overlap would make the points below meaningless, and the test
  // would no longer cover the stacking order.
  QVERIFY(!overlap.isEmpty());
  // Panel1 is the control found at every point of the overlap...
  for (const QPoint point : {overlap.topLeft(), overlap.center(), overlap.bottomRight()}) {
    // QRect::bottomRight is the last point inside the rectangle, so this corner too belongs to
    // both controls.
    QCOMPARE(FWindow->childAt(point), FPanel1);
  }
  // ... and it hides what lies below it: within its bevel, right of its text, it shows nothing
  // but its own background.
  const QImage shown = FWindow->grab().toImage();
  const QColor background = FPanel1->palette().color(QPalette::Window);
  const int textEnd = FPanel1->fontMetrics().horizontalAdvance(FPanel1->text());
  int others = 0;
  // Two pixels are left out on each side for the bevel, and eight after the text for its margin
  // and edge. With the panel on rows 65 to 84, rows 67 to 82 are examined.
  for (int y = panel.top() + 2; y <= panel.bottom() - 2; ++y) {
    for (int x = textEnd + 8; x <= panel.right() - 2; ++x) {
      if (shown.pixelColor(x, y) != background) ++others;
    }
  }
  // Counting the differing pixels, rather than stopping at the first, lets a failure show how much
  // came through.
  QCOMPARE(others, 0);
}

void TWindowTest::missingInput_data() {
  QTest::addColumn<QString>("spec");
  QTest::addColumn<bool>("withDirectory");
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("focus");
  const QString specMessage = "Please enter a file search specification";
  // With both fields empty one message is expected, the one for the specification, so that field
  // has to be checked first.
  QTest::newRow("both empty") << "" << false << specMessage << "Edit1";
  QTest::newRow("specification empty") << "" << true << specMessage << "Edit1";
  QTest::newRow("directory empty") << "*.txt" << false << "Please enter the search path"
                                   << "Edit2";
}

void TWindowTest::missingInput() {
  QFETCH(QString, spec);
  QFETCH(bool, withDirectory);
  QFETCH(QString, message);
  QFETCH(QString, focus);
  // A successful search without subdirectories sets a known state. The faulty one below is made
  // with the box checked, so SearchSubDirs still being false at the end shows that the component's
  // settings were not touched.
  Search("*.txt", FTree->path(), false);
  const QStringList previousLines = ShownLines(*FListBox1);
  QCOMPARE(FPanel1->text(), QString("3 files found"));
  std::atomic<int> searches = 0;
  // Counts calls without searching. The counter is atomic because the runner is called on the
  // helper thread.
  FForm->SetSearchRunner([&](TRummage&) { ++searches; });

  // The focus begins on neither field, so its later place must come from the handling of the
  // missing input.
  FCheckBox1->setFocus();
  // Must exist before the click, since the dialog appears while Search is running and is examined
  // only afterwards.
  TDialogWatcher watcher;
  Search(spec, withDirectory ? FTree->path() : QString(), true);

  QCOMPARE(watcher.Shown().size(), 1);
  const TShownDialog& shown = watcher.Shown().first();
  QCOMPARE(shown.Title, QString("Error"));
  QCOMPARE(shown.Text, message);
  QCOMPARE(shown.Icon, QMessageBox::Critical);
  QCOMPARE(shown.Buttons, QStringList{"&OK"});
  QCOMPARE(shown.DefaultButton, QString("&OK"));
  // The sum of both distances may be 2, which allows one pixel each way for halving odd sizes.
  QVERIFY2((shown.Centre - shown.ScreenCentre).manhattanLength() <= 2, "centred on the screen");
  // The window remembers its focus child even while it is not active, so this can be checked at
  // once. The application's focus widget is compared only after the window has become active
  // again.
  QCOMPARE(FWindow->focusWidget(), FWindow->findChild<QWidget*>(focus));
  QTRY_COMPARE(QApplication::activeWindow(), FWindow);
  QCOMPARE(QApplication::focusWidget(), FWindow->findChild<QWidget*>(focus));
  // Nothing else changed.
  QCOMPARE(searches.load(), 0);
  QCOMPARE(ShownLines(*FListBox1), previousLines);
  QCOMPARE(FPanel1->text(), QString("3 files found"));
  QVERIFY(!FForm->Rummage1->SearchSubDirs());
}

void TWindowTest::search_data() {
  QTest::addColumn<QString>("spec");
  QTest::addColumn<QString>("directory");  // below the fixture folder
  QTest::addColumn<bool>("subDirs");
  QTest::addColumn<QStringList>("found");  // below the fixture folder
  const QStringList topTexts = {"UPPER.TXT", "lower.txt", "Ärger.Txt"};
  QTest::newRow("one file") << "UPPER.TXT"
                            << "" << false << QStringList{"UPPER.TXT"};
  QTest::newRow("nothing matches") << "*.none"
                                   << "" << false << QStringList{};
  QTest::newRow("start directory only, the stored True unused") << "*.txt"
                                                                << "" << false << topTexts;
  // The upper-case pattern also has to find "lower.txt": matching ignores letter case.
  QTest::newRow("subdirectories when checked")
      << "*.TXT"
      << "" << true << (topTexts + QStringList{"Sub/DEEP.TXT"});
  // A start folder that does not exist gives an empty result and the count 0, not an error.
  QTest::newRow("start directory missing") << "*.txt"
                                           << "missing" << true << QStringList{};
  // Blanks count as input: the specification reaches the component untrimmed and no message is
  // expected.
  QTest::newRow("three blanks passed through") << "   "
                                               << "" << false << QStringList{};
  QTest::newRow("long specification used whole")
      << QString(300, QLatin1Char('x')) << "" << false << QStringList{};
}

void TWindowTest::search() {
  QFETCH(QString, spec);
  QFETCH(QString, directory);
  QFETCH(bool, subDirs);
  QFETCH(QStringList, found);
  const QString start = directory.isEmpty() ? FTree->path() : FTree->filePath(directory);
  Search(spec, start, subDirs);

  TRummage* rummage = FForm->Rummage1;
  QCOMPARE(rummage->FileName(), spec.toStdString());
  QCOMPARE(rummage->SearchDrive(), start.toStdString());
  QCOMPARE(rummage->SearchSubDirs(), subDirs);
  // The wording is the same for every number, so a single match reads "1 files found".
  QCOMPARE(FPanel1->text(), QString::number(found.size()) + " files found");
  QStringList expected;
  // The folder's own path is lowered as well, since the list shows whole paths and a temporary
  // folder's name can contain capitals.
  for (const QString& relative : found) expected << AsciiLower(FTree->path() + "/" + relative);
  const QStringList lines = ShownLines(*FListBox1);
  // Compared without regard to order, because the order in which a folder is read is not fixed.
  // The comparison with Files further down then checks the order itself.
  QCOMPARE(Sorted(lines), Sorted(expected));
  // In the order of Files, each in lower case.
  QStringList filesLowered;
  for (const QString& file : FilesOf(*rummage)) filesLowered << AsciiLower(file);
  QCOMPARE(lines, filesLowered);
  QCOMPARE(OverrideCursorShape(), -1);
}

void TWindowTest::secondSearchReplacesFirst() {
  Search("*.txt", FTree->path(), true);
  const QStringList first = ShownLines(*FListBox1);
  QCOMPARE(first.size(), 4);
  Search("*.txt", FTree->path(), true);
  // The same search again must give four lines, not eight. The "*.dat" search that follows finds
  // fewer files, which would reveal lines left over from before.
  QCOMPARE(ShownLines(*FListBox1), first);
  QCOMPARE(FPanel1->text(), QString("4 files found"));
  Search("*.dat", FTree->path(), true);
  QCOMPARE(ShownLines(*FListBox1), QStringList{AsciiLower(FTree->filePath("notes.dat"))});
  QCOMPARE(FPanel1->text(), QString("1 files found"));
}

void TWindowTest::searchingState_data() {
  QTest::addColumn<bool>("queueClick");  // a click waits in the queue when the handler begins
  // Button1Click is called again, bypassing the held input, while the helper thread searches
  // (a click held as real input is shown to start a search afterwards in the end-to-end run).
  QTest::addColumn<bool>("clickDuring");
  QTest::addColumn<bool>("closeDuring");  // a close is asked for while the helper searches
  QTest::newRow("click queued before the search") << true << false << false;
  QTest::newRow("a direct re-entry is ignored") << false << true << false;
  QTest::newRow("close during the search") << false << false << true;
}

// Holds a search open on the helper thread while a timer on the window's thread looks at the
// window. The click that starts it does not return until the search is over, so the observations
// can come only from events handled during that wait; they are stored in seen and compared
// afterwards.
void TWindowTest::searchingState() {
  QFETCH(bool, queueClick);
  QFETCH(bool, clickDuring);
  QFETCH(bool, closeDuring);
  Search("*.txt", FTree->path(), true);
  // The list must hold lines beforehand, or finding it empty during the search would prove
  // nothing.
  QCOMPARE(FListBox1->model()->rowCount(), 4);

  // The search waits on the helper thread until the window has been observed.
  std::atomic<int> searches = 0;
  std::atomic<bool> searching = false;
  // Starts at 0, so the runner blocks until the observer releases it. The wait there ends after
  // five seconds in any case, so a missing observation becomes a failed check and not a hang.
  std::binary_semaphore release(0);
  FForm->SetSearchRunner([&](TRummage& ARummage) {
    ++searches;
    searching = true;
    (void)release.try_acquire_for(std::chrono::seconds(5));
    ARummage.Execute();
  });
  struct {
    bool Done = false;
    QString Status;
    // -1 is neither a possible row count nor a cursor shape, so a value that was never filled in
    // cannot pass for a real one.
    int Lines = -1;
    int Cursor = -1;
    bool VisibleAfterClose = false;
  } seen;
  QTimer observer;
  connect(&observer, &QTimer::timeout, [&] {
    if (!searching || seen.Done) return;
    // Set before anything else, because the click or close below may handle events and the timer
    // could fire again inside this very call.
    seen.Done = true;
    seen.Status = FPanel1->text();
    seen.Lines = FListBox1->model()->rowCount();
    seen.Cursor = OverrideCursorShape();
    if (clickDuring) QTest::mouseClick(FButton1, Qt::LeftButton);
    if (closeDuring) {
      FWindow->close();
      // Read straight after the close request: the window has to stay until the search has ended,
      // and the check at the end of the test then waits for it to go.
      seen.VisibleAfterClose = FWindow->isVisible();
    }
    // Comes last, so that the search is still held during every observation above.
    release.release();
  });
  observer.start(1);
  if (queueClick) {
    const QPointF centre = FButton1->rect().center();
    const QPointF global = FButton1->mapToGlobal(centre);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      // Posted, not sent, so that the events are still in the queue when the direct click below
      // starts the handler. Qt takes ownership of a posted event and deletes it. The press reports
      // the left button as held, the release reports no button.
      QCoreApplication::postEvent(
          FButton1,
          new QMouseEvent(type, centre, global, Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier));
    }
  }
  QTest::mouseClick(FButton1, Qt::LeftButton);

  // Checked first, since the values below mean something only if the observer ran.
  QVERIFY(seen.Done);
  QCOMPARE(seen.Status, QString("Searching..."));
  QCOMPARE(seen.Lines, 0);
  QCOMPARE(seen.Cursor, int(Qt::WaitCursor));
  // One search, its result once.
  QCOMPARE(searches.load(), 1);
  QCOMPARE(FListBox1->model()->rowCount(), 4);
  QCOMPARE(FPanel1->text(), QString("4 files found"));
  QCOMPARE(OverrideCursorShape(), -1);
  if (closeDuring) {
    QVERIFY(seen.VisibleAfterClose);
    QTRY_VERIFY(!FWindow->isVisible());
  } else {
    // Gives events still in the queue time to arrive; the count that follows shows that none of
    // them started another search.
    QTest::qWait(10);
    QCOMPARE(searches.load(), 1);
    QVERIFY(FWindow->isVisible());
  }
}

void TWindowTest::searchError() {
  // Files refuses its second entry: the search raises EListError.
  FForm->Rummage1->Files()->SetCapacityLimit(1);
  {
    TDialogWatcher watcher;
    Search("*.txt", FTree->path(), false);
    QCOMPARE(watcher.Shown().size(), 1);
    QCOMPARE(watcher.Shown().first().Text, QString("List index out of bounds"));
    QCOMPARE(watcher.Shown().first().Icon, QMessageBox::Critical);
    QCOMPARE(watcher.Shown().first().Buttons, QStringList{"&OK"});
  }
  QVERIFY(FWindow->isVisible());
  QCOMPARE(OverrideCursorShape(), -1);
  // Neither "Searching..." nor a count may remain after a failed search.
  QVERIFY(FPanel1->text().isEmpty());

  // The window goes on working: a later search succeeds.
  FForm->Rummage1->Files()->SetCapacityLimit(std::numeric_limits<int32_t>::max());
  // The first watcher has gone with its block, so this one starts with no dialogs recorded.
  TDialogWatcher watcher;
  Search("*.txt", FTree->path(), false);
  QVERIFY(watcher.Shown().isEmpty());
  QCOMPARE(FPanel1->text(), QString("3 files found"));
  QCOMPARE(FListBox1->model()->rowCount(), 3);
}

// Keys and modifiers are kept as int and turned back into Qt's types when the key is sent. The
// keypad's Enter is a key of its own, distinct from Return, so both are tried.
void TWindowTest::keyboard_data() {
  QTest::addColumn<QString>("focus");
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<bool>("searches");
  QTest::newRow("Alt+S in Edit1") << "Edit1" << int(Qt::Key_S) << int(Qt::AltModifier) << true;
  QTest::newRow("Alt+S on the check box")
      << "CheckBox1" << int(Qt::Key_S) << int(Qt::AltModifier) << true;
  QTest::newRow("Space on the button") << "Button1" << int(Qt::Key_Space) << 0 << true;
  QTest::newRow("Return on the button") << "Button1" << int(Qt::Key_Return) << 0 << true;
  QTest::newRow("Enter on the button")
      << "Button1" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
  QTest::newRow("Return in Edit1") << "Edit1" << int(Qt::Key_Return) << 0 << false;
  QTest::newRow("Enter in Edit2") << "Edit2" << int(Qt::Key_Enter) << int(Qt::KeypadModifier)
                                  << false;
}

void TWindowTest::keyboard() {
  QFETCH(QString, focus);
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(bool, searches);
  std::atomic<int> searchCount = 0;
  FForm->SetSearchRunner([&](TRummage& ARummage) {
    // Counted before the search runs, so a count of 1 does not yet mean a result; the panel's text
    // is therefore awaited separately.
    ++searchCount;
    ARummage.Execute();
  });
  FEdit1->setText("*.txt");
  FEdit2->setText(FTree->path());
  auto* target = FWindow->findChild<QWidget*>(focus);
  target->setFocus();
  QSignalSpy pressed(FButton1, &QAbstractButton::pressed);
  QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
  if (searches) {
    // A button set off by its shortcut can stay pressed for a moment before it counts as clicked,
    // so the outcome is polled.
    QTRY_COMPARE(searchCount.load(), 1);
    QTRY_COMPARE(FPanel1->text(), QString("3 files found"));
  } else {
    QCoreApplication::processEvents();
    // A press shows up here even if the click it leads to is still to come, which the search count
    // alone would miss.
    QCOMPARE(pressed.count(), 0);
    QCOMPARE(searchCount.load(), 0);
    QVERIFY(FPanel1->text().isEmpty());
  }
}

void TWindowTest::exactPathShownAndCopied_data() {
  QTest::addColumn<QByteArray>("name");
  QTest::newRow("mixed case") << QByteArray("MiXeD-1.TXT");
  // The byte 0xFF never occurs in valid UTF-8. The column holds bytes, not a QString, which could
  // not carry this name unchanged. The blank also ends the hexadecimal escape.
  QTest::newRow("not UTF-8, with a blank") << QByteArray("Bad\xff name.txt");
}

void TWindowTest::exactPathShownAndCopied() {
  QFETCH(QByteArray, name);
  // A folder of its own makes the new file the single result, so row 0 is known to be it.
  QVERIFY(QDir().mkpath(FTree->filePath("Only")));
  const QByteArray exact = QFile::encodeName(FTree->filePath("Only")) + "/" + name;
  { std::ofstream(exact.toStdString()).put('x'); }
  // The fixture folder cannot remove a name that is not UTF-8: removed here.
  struct TRemover {
    QByteArray Path;
    // Runs also when a failing comparison returns early from the test.
    ~TRemover() { std::remove(Path.constData()); }
  } remover{exact};
  Search("*", FTree->filePath("Only"), false);
  const QString decoded = QString::fromUtf8(exact);
  const QModelIndex first = FListBox1->model()->index(0, 0);
  // One row carries three forms of the path. For "MiXeD-1.TXT" the line ends in "mixed-1.txt", the
  // tool tip keeps the capitals, and the exact role gives the bytes from the file system, which
  // for the second name cannot be recovered from the decoded text.
  QCOMPARE(first.data(Qt::DisplayRole).toString(), AsciiLower(decoded));
  QCOMPARE(first.data(Qt::ToolTipRole).toString(), decoded);
  QCOMPARE(first.data(TPathListModel::kExactPathRole).toByteArray(), exact);
  QCOMPARE(FListBox1->visualRect(first).height(), Scaled(13));

  // Emptied first, so that whatever is found later must come from the copy.
  QApplication::clipboard()->clear();
  // visualRect is given in the viewport's coordinates, so the click goes to the viewport and not
  // to the list itself.
  QTest::mouseClick(FListBox1->viewport(), Qt::LeftButton, {},
                    FListBox1->visualRect(first).center());
  QVERIFY(FListBox1->selectionModel()->isSelected(first));
  QTest::keyClick(FListBox1, Qt::Key_C, Qt::ControlModifier);
  const QMimeData* copied = QApplication::clipboard()->mimeData();
  QVERIFY(copied != nullptr);
  QCOMPARE(copied->text(), decoded);
  // The exact bytes, for a program that takes files: a file URI of the absolute path.
  const QByteArray uri = QByteArray("file://") + exact.toPercentEncoding("/") + "\r\n";
  // Slashes stay as they are, while other special bytes are percent-encoded: the second name ends
  // in "Bad%FF%20name.txt". Each entry of this format ends with a carriage return and a line feed.
  QCOMPARE(copied->data("text/uri-list"), uri);
}

namespace {

// An object whose event handling raises AError.
class TFailingObject : public QObject {
 public:
  explicit TFailingObject(std::exception_ptr AError) : FError(std::move(AError)) {}
  // rethrow_exception does not return, so no result is needed. FError keeps the exception, and it
  // can be raised again for a further event.
  bool event(QEvent*) override { std::rethrow_exception(FError); }

 private:
  std::exception_ptr FError;  // what every event raises
};

}  // namespace

void TWindowTest::errorInAnyEventHandler_data() {
  QTest::addColumn<std::exception_ptr>("error");
  QTest::addColumn<QString>("text");
  QTest::newRow("runtime error") << std::make_exception_ptr(std::runtime_error("Disk on fire"))
                                 << "Disk on fire";
  // Here the dialog shows a fixed text of its own, whereas a runtime error is shown with the
  // message it carries.
  QTest::newRow("memory exhausted") << std::make_exception_ptr(std::bad_alloc()) << "Out of memory";
}

void TWindowTest::errorInAnyEventHandler() {
  QFETCH(std::exception_ptr, error);
  QFETCH(QString, text);
  // Stands in for the cursor of a search in progress; the final check expects the error handling
  // to have removed it.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  TFailingObject failing(error);
  TDialogWatcher watcher;
  QEvent event(QEvent::User);
  // The exception must not leave sendEvent. It has to arrive here as the result false, with the
  // error already shown in a dialog.
  QVERIFY(!QCoreApplication::sendEvent(&failing, &event));
  QCOMPARE(watcher.Shown().size(), 1);
  QCOMPARE(watcher.Shown().first().Text, text);
  QCOMPARE(watcher.Shown().first().Title, QString("Error"));
  QCOMPARE(OverrideCursorShape(), -1);
}

RUMMAGE_APP_TEST_MAIN(TWindowTest)
#include "WindowTest.moc"
