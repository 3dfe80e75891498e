// The found-files list on its own: the shown text of a line and its exact path, filling and
// emptying, Ctrl+C and the keys that do nothing; and the scaling of the window's layout.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <string>
#include <vector>

#include "AppTestMain.h"
#include "app/Form.h"
#include "app/TooltipText.h"
#include "app/qt/PathListView.h"
#include "platform/Exceptions.h"
#include "platform/StringList.h"

namespace {

// A string list holding AEntries.
void Fill(TStringList& AList, const std::vector<std::string>& AEntries) {
  for (const std::string& entry : AEntries) AList.Add(entry);
}

// The exact paths of the model's lines.
std::vector<std::string> PathsOf(const TPathListModel& AModel) {
  // The paths are copied into strings, so the result stays valid when the model changes.
  std::vector<std::string> paths;
  for (int row = 0; row < AModel.rowCount(); ++row) paths.emplace_back(AModel.Path(row));
  return paths;
}

}  // namespace

class TPathListTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs the slots in this order. It calls shownText and scaling once for each row that
  // the slot with the added _data has set up.
  void shownText_data();
  void shownText();
  void appendAndClear();
  void appendErrorKeepsLinesAppendedBefore();
  void relativePathsCopiedAsAbsoluteUris();
  void longPathTooltip();
  void copyAndKeys();
  void scaling_data();
  void scaling();
};

void TPathListTest::shownText_data() {
  // The exact path is a byte array because it need not be valid UTF-8. The other two columns are
  // decoded text.
  QTest::addColumn<QByteArray>("exact");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<QString>("tooltip");
  QTest::newRow("A to Z lowered") << QByteArray("C:\\WINDOWS\\WIN.INI") << "c:\\windows\\win.ini"
                                  << "C:\\WINDOWS\\WIN.INI";
  QTest::newRow("digits and punctuation")
      << QByteArray("/DATA/Rep-2024_v1.0 (Final)!~.TXT") << "/data/rep-2024_v1.0 (final)!~.txt"
      << "/DATA/Rep-2024_v1.0 (Final)!~.TXT";
  QTest::newRow("accented and other letters unchanged")
      << QByteArray("/ÄRGER/Église/ДОК.TXT") << QString::fromUtf8("/Ärger/Église/ДОК.txt")
      << QString::fromUtf8("/ÄRGER/Église/ДОК.TXT");
  // The byte FF cannot be decoded, so the shown text and the tooltip have U+FFFD, written here as
  // EF BF BD, while the exact path keeps FF.
  QTest::newRow("invalid byte as the replacement character")
      << QByteArray("/BAD\xffNAME") << QString::fromUtf8("/bad\xef\xbf\xbdname")
      << QString::fromUtf8("/BAD\xef\xbf\xbdNAME");
}

void TPathListTest::shownText() {
  QFETCH(QByteArray, exact);
  QFETCH(QString, shown);
  QFETCH(QString, tooltip);
  TStringList files;
  // The path under test is the second line, so a model that ignores the row would fail.
  Fill(files, {"/first", exact.toStdString()});
  TPathListModel model;
  model.Append(files, files.Count());
  const QModelIndex line = model.index(1, 0);
  QCOMPARE(line.data(Qt::DisplayRole).toString(), shown);
  QCOMPARE(line.data(Qt::ToolTipRole).toString(), tooltip);
  QCOMPARE(line.data(TPathListModel::kExactPathRole).toByteArray(), exact);
  QCOMPARE(std::string(model.Path(1)), exact.toStdString());
}

void TPathListTest::appendAndClear() {
  TStringList files;
  Fill(files, {"/a/ONE", "/a/two", "/b/THREE"});
  TPathListModel model;
  model.Append(files, 0);
  QCOMPARE(model.rowCount(), 0);
  model.Append(files, 2);
  QCOMPARE(PathsOf(model), (std::vector<std::string>{"/a/ONE", "/a/two"}));
  // Nothing refers into the string list: the lines outlive its changes.
  files.Clear();
  Fill(files, {"/c/FOUR"});
  model.Append(files, 1);
  QCOMPARE(PathsOf(model), (std::vector<std::string>{"/a/ONE", "/a/two", "/c/FOUR"}));
  model.Clear();
  QCOMPARE(model.rowCount(), 0);
  QCOMPARE(model.MemoryBytes(), std::size_t(0));
}

void TPathListTest::appendErrorKeepsLinesAppendedBefore() {
  TStringList files;
  Fill(files, {"/x/KEPT", "/x/two", "/x/three"});
  TPathListModel model;
  model.Append(files, 1);
  // The spy is made after the first append, so it counts just the reset sent by the failing one.
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  // Two entries more than Files holds: the three it has are appended, then it refuses.
  QVERIFY_THROWS_EXCEPTION(EListError, model.Append(files, 5));
  // An append starts at the first entry of the source, so KEPT appears twice: one line from the
  // first call and three from the second.
  QCOMPARE(PathsOf(model), (std::vector<std::string>{"/x/KEPT", "/x/KEPT", "/x/two", "/x/three"}));
  QCOMPARE(model.rowCount(), 4);
  QCOMPARE(reset.count(), 1);  // the view has been told of them
}

void TPathListTest::relativePathsCopiedAsAbsoluteUris() {
  TStringList files;
  Fill(files, {"sub/A b.txt", "/abs/\xe9t\xe9#1"});
  TPathListModel model;
  model.Append(files, files.Count());
  // The bytes of the current folder are encoded with the slashes left alone, so the expectation
  // also holds where the folder name has blanks or accents.
  const QByteArray here = QFile::encodeName(QDir::currentPath());
  QCOMPARE(QByteArray::fromStdString(model.Uri(0)),
           "file://" + here.toPercentEncoding("/") + "/sub/A%20b.txt");
  // An absolute path does not use the current folder. Its byte E9 becomes %E9 as it stands,
  // without a detour through UTF-8.
  QCOMPARE(model.Uri(1), std::string("file:///abs/%E9t%E9%231"));
}

void TPathListTest::longPathTooltip() {
  TStringList files;
  const std::string longPath = "/" + std::string(19999, 'W');
  Fill(files, {"/short/Path", longPath});
  TPathListView list;
  list.AddFiles(files, files.Count());
  list.resize(300, 100);
  list.show();
  QVERIFY(QTest::qWaitForWindowExposed(&list));
  // A path that fits on one line keeps its capitals and gets no break.
  QCOMPARE(list.TooltipText(0), QString("/short/Path"));

  const QStringList lines = list.TooltipText(1).split(QLatin1Char('\n'));
  QCOMPARE(lines.size(), kTooltipLines);
  QVERIFY(lines.last().endsWith(QChar(0x2026)));
  const int screenWidth = list.screen()->availableGeometry().width();
  const QFontMetrics metrics(QToolTip::font());
  for (const QString& line : lines) QVERIFY(metrics.horizontalAdvance(line) < screenWidth);
  // Without the breaks and the final ellipsis the lines must be the beginning of the path. If they
  // join to n characters, the first n - 1 are compared.
  QCOMPARE(lines.join(QString()).chopped(1),
           DecodedPath(longPath).left(lines.join(QString()).size() - 1));

  // Shown over the line, the tooltip fits the screen.
  const QPoint at = list.visualRect(list.model()->index(1, 0)).center();
  // Sending the help event directly avoids moving the mouse and waiting for the tooltip delay.
  QHelpEvent help(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
  QCoreApplication::sendEvent(list.viewport(), &help);
  QTRY_VERIFY(QToolTip::isVisible());
  QWidget* tip = nullptr;
  // Qt does not offer its tooltip window through a public class, so it is looked up by class name
  // among the top-level widgets.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->inherits("QTipLabel") && widget->isVisible()) tip = widget;
  }
  QVERIFY(tip != nullptr);
  QVERIFY(tip->frameGeometry().width() <= screenWidth);
  // Ten line heights leave room for the margins around kTooltipLines lines, but not for a text
  // that is wrapped much further.
  QVERIFY(tip->frameGeometry().height() < 10 * metrics.height());
  // Hidden again so that it does not stay open into the next test.
  QToolTip::hideText();
}

void TPathListTest::copyAndKeys() {
  TStringList files;
  Fill(files, {"/Top/ALPHA", "/Top/Bravo\xff", "/Top/charlie"});
  TPathListView list;
  list.AddFiles(files, files.Count());
  list.show();
  QVERIFY(QTest::qWaitForWindowExposed(&list));
  // A known text on the clipboard makes an unwanted copy visible.
  QApplication::clipboard()->setText("before");
  // Nothing selected: Ctrl+C copies nothing.
  QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(QApplication::clipboard()->text(), QString("before"));

  list.setCurrentIndex(list.model()->index(1, 0));
  QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
  // The copied text has the capitals of the exact path, not the lowered form, and FF is decoded to
  // the replacement character.
  QCOMPARE(QApplication::clipboard()->text(), QString::fromUtf8("/Top/Bravo\xef\xbf\xbd"));
  // Typing a letter does not jump to a line that starts with it.
  QTest::keyClicks(&list, "/top/c");
  QCOMPARE(list.currentIndex().row(), 1);
  // Rows have the set height, all of them.
  list.SetRowHeight(17);
  // Retried because the view may lay out its rows later, from the event loop.
  QTRY_COMPARE(list.visualRect(list.model()->index(2, 0)).height(), 17);
  // The third row begins at 34, which holds only if the two rows above it together take 2 * 17
  // pixels.
  QCOMPARE(list.visualRect(list.model()->index(2, 0)).top(), 2 * 17);
}

// The design height is 13, so the expected result is value * textHeight / 13, rounded to the
// nearest whole number.
void TPathListTest::scaling_data() {
  QTest::addColumn<int>("value");
  QTest::addColumn<int>("textHeight");
  QTest::addColumn<int>("scaled");
  QTest::newRow("design height unchanged") << 427 << 13 << 427;
  QTest::newRow("smaller font, up") << 58 << 12 << 54;    // 53.54
  QTest::newRow("smaller font, down") << 63 << 12 << 58;  // 58.15
  QTest::newRow("larger font") << 427 << 16 << 526;       // 525.54
  QTest::newRow("just below a half") << 1 << 6 << 0;      // 0.46
  QTest::newRow("just above a half") << 1 << 7 << 1;      // 0.54
  QTest::newRow("zero") << 0 << 20 << 0;
  QTest::newRow("negative") << -20 << 14 << -22;  // -21.54
}

void TPathListTest::scaling() {
  QFETCH(int, value);
  QFETCH(int, textHeight);
  QFETCH(int, scaled);
  QCOMPARE(ScaleToTextHeight(value, textHeight), scaled);
}

// Expands to main, which creates a TPathListTest, so it must follow the class. The .moc file
// included after it holds the meta-object code that Q_OBJECT needs for a class defined in a source
// file.
RUMMAGE_APP_TEST_MAIN(TPathListTest)
#include "PathListTest.moc"
