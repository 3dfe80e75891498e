// The window's list after a search of a real tree: the time from the moment Execute returns in
// Button1Click to the window painted with the list filled, and the memory the filled list
// holds. Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
//
//   rummage_listfill_bench DIR [RUNS]   searches DIR and the directories below for "*" RUNS
//                                       times (default 5)
//
// Prints Markdown list items: the lines, the median time with the range, the memory. Exits 1
// when the search found nothing or the list was never painted.

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/Application.h"
#include "app/ListBox.h"
#include "app/Unit1.h"
#include "bench/HeapInUse.h"
#include "search/Rummage.h"

namespace {

using TClock = std::chrono::steady_clock;

constexpr double kGoalSeconds = 0.25;
constexpr std::size_t kGoalBytesPerLine = 48;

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

double MiB(std::size_t ABytes) { return static_cast<double>(ABytes) / (1024.0 * 1024.0); }

const char* Verdict(bool AMet) { return AMet ? "yes" : "NO"; }

}  // namespace

int main(int AArgc, char** AArgv) {
  if (AArgc < 2 || AArgc > 3) {
    std::fputs("usage: rummage_listfill_bench DIR [RUNS]\n", stderr);
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(AArgv[1]);
  const int runs = AArgc == 3 ? std::max(1, std::atoi(AArgv[2])) : 5;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

  int argc = 1;
  TApplication application(argc, AArgv);
  TForm1 form;
  Form1 = &form;
  form.show();
  QCoreApplication::processEvents();
  form.Edit1->setText(QStringLiteral("*"));
  form.Edit2->setText(dir);
  form.CheckBox1->setChecked(true);

  TClock::time_point executed;
  std::size_t heapExecuted = 0;
  form.SetSearchRunner([&](TRummage& ARummage) {
    ARummage.Execute();
    heapExecuted = HeapInUse();
    executed = TClock::now();
  });
  TPaintCounter paints;
  form.ListBox1->viewport()->installEventFilter(&paints);

  std::vector<double> seconds;
  std::size_t heapGrowth = 0;
  for (int run = 0; run < runs; ++run) {
    paints.Count = 0;
    form.Button1Click(nullptr);
    form.repaint();
    const TClock::time_point painted = TClock::now();
    heapGrowth = HeapInUse() - heapExecuted;
    seconds.push_back(std::chrono::duration<double>(painted - executed).count());
  }
  Form1 = nullptr;

  const TPathListModel& model = *form.ListBox1->Model();
  const std::size_t lines = static_cast<std::size_t>(model.rowCount());
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < lines; ++i) bytes += model.Path(static_cast<int>(i)).size();
  std::sort(seconds.begin(), seconds.end());
  const double median = seconds[seconds.size() / 2];
  const std::size_t memoryGoal = bytes + kGoalBytesPerLine * lines;
  const std::size_t held = std::max(model.MemoryBytes(), heapGrowth);

  std::printf("- %zu lines, %.0f MiB of paths (%s)\n", lines, MiB(bytes), AArgv[1]);
  std::printf(
      "- filled and painted after Execute returned: median %.3f s of %d runs (%.3f to %.3f); "
      "goal ≤ %.2f s: %s\n",
      median, runs, seconds.front(), seconds.back(), kGoalSeconds, Verdict(median <= kGoalSeconds));
  std::printf(
      "- memory of the filled list: %.1f MiB held by its lines, heap grown by %.1f MiB; goal ≤ "
      "bytes of the lines + %zu a line = %.1f MiB: %s\n",
      MiB(model.MemoryBytes()), MiB(heapGrowth), kGoalBytesPerLine, MiB(memoryGoal),
      Verdict(held <= memoryGoal));
  std::printf("- paint events of the list in the last run: %d\n", paints.Count);
  return lines > 0 && paints.Count > 0 ? 0 : 1;
}
