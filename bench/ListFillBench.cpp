// The window's list after a search of a real tree: the time from the moment Execute returns in
// Button1Click to the window painted with the list filled, and the memory the filled list
// holds. Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
//
//   rummage_listfill_bench DIR [RUNS]   searches DIR and the directories below for "*" RUNS
//                                       times (default 5)
//
// Prints its figures one a line, a name and a number: the lines of the list and the bytes of
// their paths, the runs and the median, fastest and slowest times in seconds, the bytes the
// list's lines hold and the growth of the heap meanwhile, the paint events of the last run.
// Exits 1 when the search found nothing or the list was never painted.

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/Application.h"
#include "app/Unit1.h"
#include "app/qt/PathListView.h"
#include "app/qt/QtWidgetSet.h"
#include "bench/HeapInUse.h"
#include "search/Rummage.h"

namespace {

using TClock = std::chrono::steady_clock;

// Counts the paint events of the object it watches.
class TPaintCounter : public QObject {
 public:
  int Count = 0;  // paint events seen

 protected:
  bool eventFilter(QObject*, QEvent* AEvent) override {
    if (AEvent->type() == QEvent::Paint) ++Count;
    return false;
  }
};

}  // namespace

int main(int AArgc, char** AArgv) {
  if (AArgc < 2 || AArgc > 3) {
    std::fputs("usage: rummage_listfill_bench DIR [RUNS]\n", stderr);
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(AArgv[1]);
  const int runs = AArgc == 3 ? std::max(1, std::atoi(AArgv[2])) : 5;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

  TQtWidgetSet widgets;
  TApplication application(widgets);
  TScreen screen(widgets);
  Application = &application;
  Screen = &screen;
  TForm1 form(nullptr);
  Form1 = &form;
  form.Show();
  QWidget* window = QtWindow(form);
  auto* list = window->findChild<TPathListView*>(QStringLiteral("ListBox1"));
  QCoreApplication::processEvents();
  form.Edit1->SetText("*");
  form.Edit2->SetText(dir.toStdString());
  form.CheckBox1->SetChecked(true);

  TClock::time_point executed;
  std::size_t heapExecuted = 0;
  form.SetSearchRunner([&](TRummage& ARummage) {
    ARummage.Execute();
    heapExecuted = HeapInUse();
    executed = TClock::now();
  });
  TPaintCounter paints;
  list->viewport()->installEventFilter(&paints);

  std::vector<double> seconds;
  std::size_t heapGrowth = 0;
  for (int run = 0; run < runs; ++run) {
    paints.Count = 0;
    form.Button1Click(nullptr);
    window->repaint();
    const TClock::time_point painted = TClock::now();
    heapGrowth = HeapInUse() - heapExecuted;
    seconds.push_back(std::chrono::duration<double>(painted - executed).count());
  }
  Form1 = nullptr;
  Screen = nullptr;
  Application = nullptr;

  const TPathListModel& model = *list->Model();
  const std::size_t lines = static_cast<std::size_t>(model.rowCount());
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < lines; ++i) bytes += model.Path(static_cast<int>(i)).size();
  std::sort(seconds.begin(), seconds.end());
  std::printf("lines %zu\npath_bytes %zu\nruns %d\n", lines, bytes, runs);
  std::printf("median_s %.6f\nfastest_s %.6f\nslowest_s %.6f\n", seconds[seconds.size() / 2],
              seconds.front(), seconds.back());
  std::printf("list_bytes %zu\nheap_growth_bytes %zu\npaints %d\n", model.MemoryBytes(), heapGrowth,
              paints.Count);
  return lines > 0 && paints.Count > 0 ? 0 : 1;
}
