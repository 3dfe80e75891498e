// The walk. SearchDir makes two listings of every directory it searches: the first, of the file
// specification with every attribute, adds the directory's files to Files; the second, of "*.*"
// with the directory attribute alone, finds the subdirectories to enter (hidden ones are not
// admitted, and symbolic links never carry the directory attribute). Instead of calling itself
// while the second listing is still open, it reads that listing to its end, keeps the names of
// the subdirectories on an explicit stack and closes it, then enters them one by one. The order
// is unchanged (a directory's files, then each subdirectory in listing order, searched whole
// before the next), while a tree of any depth costs no machine stack and holds one listing open
// at a time. The search context, owned by the walk, keeps a bounded set of ancestor directories
// open and serves the second listing of a directory from the read its first listing made; since
// that listing acts on directories alone, the context keeps only the directories of that read.
// The context also records the directories that could not be read; when the walk ends, however
// it ends, that record becomes Failures, each path as the walk joined it (without the separator
// it appended for listing).

#include "search/Rummage.h"

#include <new>
#include <vector>

#include "platform/FindFile.h"
#include "platform/Path.h"
#include "platform/ThreadCount.h"
#include "platform/WalkContext.h"
#include "platform/WalkPlan.h"

std::string AddBackslash(std::string_view APath) {
  std::string result(APath);
  if (!result.empty() && result.back() != kPathDelim) result.push_back(kPathDelim);
  return result;
}

namespace {

// Runs AStep, which leaves everything as it was when it throws std::bad_alloc; when memory runs
// out, what the read-ahead holds is let go and AStep is run once more, so that the walk's own
// memory is the last to run short.
template <class TStep>
void Retried(TSearchContext& AContext, const TStep& AStep) {
  try {
    AStep();
  } catch (const std::bad_alloc&) {
    if (!StopReadAhead(AContext)) throw;
    AStep();
  }
}

}  // namespace

TRummage::TRummage(TComponent* AOwner)
    : TComponent(AOwner),
      FFiles(std::make_unique<TStringList>()),
      FCount(0),
      FSort(false),
      FSearchSubDirs(false),
      FThreads(DefaultThreadCount()) {}

TRummage::~TRummage() { FFiles.reset(); }

void TRummage::Execute() {
  FFiles->Clear();
  FFailures.clear();
  FFiles->SetSorted(FSort);
  SearchDir(FSearchDrive, FFileName);
  FCount = FFiles->Count();
}

void TRummage::SearchDir(std::string_view ADirectory, std::string_view AFileSpec) {
  if (!CanBePath(ADirectory) || !CanBeName(AFileSpec)) return;

  // A directory on the way down from ADirectory whose subdirectories are still being entered.
  struct TFrame {
    std::size_t PathLength;  // length of its path, separator included, in `path`
    std::size_t NamesBegin;  // where its subdirectory names start in `names`
    std::size_t NextName;    // where the next one to enter starts
    std::size_t NamesEnd;    // where they end
  };

  // With subdirectories to enter, helper threads read them ahead of the walk, inside the
  // context; the walk itself, and every change to Files, stays on this thread.
  const TWalkPlan plan(AFileSpec, FSearchSubDirs);
  TSearchContext context(TRecording::kDirectories, FSysCalls);
  StartReadAhead(context, plan, FThreads);
  // Hands the context's record of failures to FFailures as the walk ends, normally or not.
  struct THandOver {
    TSearchContext& Context;
    std::vector<TSearchFailure>& Failures;
    std::string_view Start;
    ~THandOver() {
      Failures = Context.TakeFailures();
      for (TSearchFailure& failure : Failures) {
        // The start directory keeps its own spelling; the others lose the appended separator.
        if (failure.Path != Start && !failure.Path.empty()) failure.Path.pop_back();
      }
    }
  } handOver{context, FFailures, ADirectory};
  TSearchRec rec;
  // The directory being searched, ready for a name. A listing's pattern and a found file's path
  // are this with a name appended for the moment, so that the directory is never copied for them.
  std::string path = AddBackslash(ADirectory);
  std::string names;  // subdirectory names still to enter, of every frame, each ended by a NUL
  std::vector<TFrame> frames;

  // `path` with AName appended to its first ADirLength bytes.
  auto pathTo = [&](std::size_t ADirLength, std::string_view AName) {
    Retried(context, [&] {
      path.resize(ADirLength);
      path.append(AName);
    });
  };

  // Both listings of the directory `path`; pushes its frame.
  auto searchOne = [&] {
    const std::size_t dirLength = path.size();
    pathTo(dirLength, plan.FileSpec());
    int found = FindFirst(context, path, TWalkPlan::kFilesMask, rec);
    for (; found == 0; found = FindNext(rec)) {
      if (TWalkPlan::AddsFile(rec.Attr, rec.Name)) {
        Retried(context, [&] {
          path.resize(dirLength);
          path.append(rec.Name);
          FFiles->Add(path);
        });
      }
    }
    FindClose(rec);

    const std::size_t namesBegin = names.size();
    if (plan.SubDirs()) {
      pathTo(dirLength, TWalkPlan::kDirsPattern);
      found = FindFirst(context, path, TWalkPlan::kDirsMask, rec);
      for (; found == 0; found = FindNext(rec)) {
        if (!TWalkPlan::Enters(rec.Attr, rec.Name)) continue;
        const std::size_t before = names.size();
        Retried(context, [&] {
          names.resize(before);
          names.append(rec.Name).push_back('\0');
        });
      }
      FindClose(rec);
    }
    path.resize(dirLength);
    Retried(context, [&] { frames.push_back({dirLength, namesBegin, namesBegin, names.size()}); });
  };

  searchOne();
  while (!frames.empty()) {
    TFrame& top = frames.back();
    if (top.NextName == top.NamesEnd) {
      names.resize(top.NamesBegin);
      frames.pop_back();
      continue;
    }
    const std::size_t nameEnd = names.find('\0', top.NextName);
    Retried(context, [&] {
      path.resize(top.PathLength);
      path.append(names, top.NextName, nameEnd - top.NextName).push_back(kPathDelim);
    });
    top.NextName = nameEnd + 1;
    searchOne();
  }
}

TStringList* TRummage::Files() const { return FFiles.get(); }
int32_t TRummage::Count() const { return FCount; }
const std::vector<TSearchFailure>& TRummage::Failures() const { return FFailures; }
int TRummage::Threads() const { return FThreads; }
void TRummage::SetThreads(int AValue) { FThreads = AValue < 1 ? 1 : AValue; }
bool TRummage::Sort() const { return FSort; }
void TRummage::SetSort(bool AValue) { FSort = AValue; }
const std::string& TRummage::SearchDrive() const { return FSearchDrive; }
void TRummage::SetSearchDrive(std::string AValue) { FSearchDrive = std::move(AValue); }
const std::string& TRummage::FileName() const { return FFileName; }
void TRummage::SetFileName(std::string AValue) { FFileName = std::move(AValue); }
bool TRummage::SearchSubDirs() const { return FSearchSubDirs; }
void TRummage::SetSearchSubDirs(bool AValue) { FSearchSubDirs = AValue; }

const TClassInfo& TRummage::ClassInfo() {
  static const TClassInfo info = [] {
    TClassInfo result = TComponent::ClassInfo();
    result.Name = "TRummage";
    result.Properties.push_back(
        BooleanProperty<TRummage, &TRummage::Sort, &TRummage::SetSort>("Sort"));
    result.Properties.push_back(
        StringProperty<TRummage, &TRummage::SearchDrive, &TRummage::SetSearchDrive>("SearchDrive"));
    result.Properties.push_back(
        StringProperty<TRummage, &TRummage::FileName, &TRummage::SetFileName>("FileName"));
    result.Properties.push_back(
        BooleanProperty<TRummage, &TRummage::SearchSubDirs, &TRummage::SetSearchSubDirs>(
            "SearchSubDirs"));
    return result;
  }();
  return info;
}
