// The window's logic, which knows no toolkit, against the fake backend: the window as its
// description builds it, the checks on the input, searches on a small fixture tree, the state
// while a search runs, the guard against a second search, a close during a search, errors, and
// start-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/Unit1.h"
#include "platform/Exceptions.h"
#include "search/Rummage.h"
#include "tests/app/FakeWidgetSet.h"
#include "tests/app/TestProgram.h"
#include "tests/support/TempTree.h"

namespace {

using TLines = std::vector<std::string>;

// The lines the list shows: each path with A to Z in lower case.
TLines ShownLines(const TListBox& AList) {
  // The list hands out exact paths, so the lowering is applied here.
  TLines lines;
  for (int32_t i = 0; i < AList.Count(); ++i) lines.push_back(ShownPath(AList.Path(i)));
  return lines;
}

// Works on a copy, so the caller's lines keep their order.
TLines Sorted(TLines ALines) {
  std::sort(ALines.begin(), ALines.end());
  return ALines;
}

// The application and screen objects over a fake backend, and the window made by them.
class WindowLogic : public ::testing::Test {
 protected:
  // Types the input and clicks Button1; returns when Button1Click has returned.
  void Search(const std::string& ASpec, const std::string& ADirectory, bool ASubDirs) {
    // The click comes last because the search takes its specification, folder and subfolder choice
    // from the controls at that moment.
    form->Edit1->SetText(ASpec);
    form->Edit2->SetText(ADirectory);
    form->CheckBox1->SetChecked(ASubDirs);
    form->Button1->Click();
  }

  // The order of these members matters: program is built over widgets and is destroyed before it,
  // and form reads Form1, which is set once program has been constructed.
  TFakeWidgetSet widgets;
  TTestProgram program{widgets};
  TApplication& application = program.App();
  const TTempTree& tree = program.Tree();
  TForm1* form = Form1;
};

TEST_F(WindowLogic, StartsEmptyWithItsFieldsInDeclaredOrderOwnedByTheWindow) {
  EXPECT_EQ(form->Owner(), &application);
  EXPECT_EQ(application.MainForm(), form);
  EXPECT_EQ(form->Name(), "Form1");
  const std::vector<std::pair<TComponent*, std::string>> fields = {
      {form->Label1, "Label1"},    {form->Label2, "Label2"}, {form->Label3, "Label3"},
      {form->Edit1, "Edit1"},      {form->Edit2, "Edit2"},   {form->ListBox1, "ListBox1"},
      {form->Button1, "Button1"},  {form->Panel1, "Panel1"}, {form->CheckBox1, "CheckBox1"},
      {form->Rummage1, "Rummage1"}};
  // Created in the order the description lists them, Rummage1 after the controls.
  ASSERT_EQ(form->ComponentCount(), static_cast<int32_t>(fields.size()));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(form->Components(static_cast<int32_t>(i)), fields[i].first) << fields[i].second;
    EXPECT_EQ(fields[i].first->Name(), fields[i].second);
    EXPECT_EQ(fields[i].first->Owner(), form);
  }
  EXPECT_EQ(form->Edit1->Text(), "");
  EXPECT_EQ(form->Edit2->Text(), "");
  EXPECT_EQ(form->ListBox1->Count(), 0);
  EXPECT_EQ(form->Panel1->Caption(), "");
  EXPECT_FALSE(form->CheckBox1->Checked());
  EXPECT_FALSE(form->Rummage1->Sort());
  // The component starts with true while the check box starts clear. They differ until a valid
  // click copies the state of the box.
  EXPECT_TRUE(form->Rummage1->SearchSubDirs());
  EXPECT_EQ(form->Rummage1->FileName(), "");
  EXPECT_EQ(form->Rummage1->SearchDrive(), "");
  // Building the window has set no cursor and shown no error.
  EXPECT_TRUE(widgets.Cursors.empty());
  EXPECT_TRUE(widgets.Errors.empty());
}

TEST_F(WindowLogic, TheDescriptionGivesTheWindowItsSettings) {
  EXPECT_EQ(form->Caption(), "TRummage Component Demo");
  EXPECT_EQ(form->Left(), 114);
  EXPECT_EQ(form->Top(), 91);
  EXPECT_EQ(form->ClientWidth(), 427);
  EXPECT_EQ(form->ClientHeight(), 273);
  const TFontValue bold{"MS Sans Serif", 11, true, TFontColor::Black};
  EXPECT_EQ(form->Font(), bold);
  const struct {
    TControl* Control;
    int32_t Left, Top, Width, Height;
    std::string Caption;
    // Labels report -1. Panel1 has place 4 in the order and still is no tab stop, so order and
    // stop are checked separately.
    int32_t TabOrder;
    bool TabStop;
  } controls[] = {
      {form->Label1, 59, 43, 58, 13, "File Spec:", -1, false},
      {form->Label2, 53, 72, 63, 13, "Start From:", -1, false},
      {form->Label3, 121, 92, 78, 13, "Files Found...", -1, false},
      {form->Edit1, 121, 41, 121, 20, "", 0, true},
      {form->Edit2, 122, 69, 121, 20, "", 1, true},
      {form->ListBox1, 121, 109, 205, 97, "", 2, true},
      {form->Button1, 254, 29, 89, 33, "&Start Search", 3, true},
      {form->Panel1, 0, 253, 427, 20, "", 4, false},
      {form->CheckBox1, 255, 71, 156, 17, "Search Subdirectories", 5, true},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.Control->Name());
    EXPECT_EQ(c.Control->Left(), c.Left);
    EXPECT_EQ(c.Control->Top(), c.Top);
    EXPECT_EQ(c.Control->Width(), c.Width);
    EXPECT_EQ(c.Control->Height(), c.Height);
    EXPECT_EQ(c.Control->TabOrder(), c.TabOrder);
    EXPECT_EQ(c.Control->TabStop(), c.TabStop);
    // A control without a caption gives null here, so its Caption entry in the table is not looked
    // at.
    if (const auto* captioned = dynamic_cast<TCaptionedControl*>(c.Control)) {
      EXPECT_EQ(captioned->Caption(), c.Caption);
    }
    // Every control uses the window's font but Panel1, which is not bold.
    TFontValue font = bold;
    font.Bold = c.Control != form->Panel1;
    EXPECT_EQ(c.Control->Font(), font);
    // Panel1 alone is docked. Its top of 253 plus its height of 20 gives the client height of 273,
    // and it spans the full client width of 427.
    EXPECT_EQ(c.Control->Align(), c.Control == form->Panel1 ? TAlign::Bottom : TAlign::None);
  }
  // The link is held as the name of a control, not as a pointer to it.
  EXPECT_EQ(form->Label1->FocusControl(), "Edit1");
  EXPECT_EQ(form->Label2->FocusControl(), "Edit2");
  EXPECT_EQ(form->Label3->FocusControl(), "ListBox1");
  EXPECT_EQ(form->ListBox1->ItemHeight(), 13);
  EXPECT_FALSE(form->Button1->Default());
  EXPECT_EQ(form->Panel1->BevelInner(), TBevelCut::Lowered);
  EXPECT_EQ(form->Panel1->BevelOuter(), TBevelCut::None);
  EXPECT_EQ(form->Panel1->Alignment(), TAlignment::LeftJustify);
}

TEST(WindowLogicScaling, PositionsAndSizesFollowTheTextHeightOfTheWindowsFont) {
  TFakeWidgetSet widgets;
  // Positions and sizes are multiplied by this height over 13, so a height of 13 would leave the
  // numbers of the description unchanged.
  widgets.ReportedTextHeight = 16;
  TApplication application(widgets);
  TScreen screen(widgets);
  Application = &application;
  Screen = &screen;
  // Without an owner the form belongs to this scope, and it is destroyed before screen and
  // application because it is declared after them.
  TForm1 form(nullptr);
  Application = nullptr;
  Screen = nullptr;
  // round(x * 16 / 13), halves up.
  EXPECT_EQ(form.Label1->Left(), 73);    // 72.6
  EXPECT_EQ(form.Label1->Width(), 71);   // 71.4
  EXPECT_EQ(form.Panel1->Top(), 311);    // 311.4
  EXPECT_EQ(form.Panel1->Width(), 526);  // 525.5
  // 13 * 16 / 13 is exactly 16, so the rows of the list scale along with the controls.
  EXPECT_EQ(form.ListBox1->ItemHeight(), 16);
  EXPECT_EQ(form.ClientWidth(), 526);
  EXPECT_EQ(form.ClientHeight(), 336);  // 336.0
  // The outer position does not scale.
  EXPECT_EQ(form.Left(), 114);
  EXPECT_EQ(form.Top(), 91);
}

TEST(WindowLogicScaling, HalvesRoundUp) {
  const struct {
    int Value, TextHeight, Scaled;
  } cases[] = {{427, 13, 427}, {58, 12, 54}, {63, 12, 58}, {427, 16, 526},
               {1, 6, 0},      {1, 7, 1},    {0, 20, 0},   {-20, 14, -22}};
  // Division by 13 cannot give an exact half. The nearest cases are 1 * 6 / 13 = 0.46, which goes
  // to 0, and 1 * 7 / 13 = 0.54, which goes to 1.
  for (const auto& c : cases) EXPECT_EQ(ScaleToTextHeight(c.Value, c.TextHeight), c.Scaled);
}

TEST_F(WindowLogic, MissingInputShowsOneMessageAndFocusesItsBoxChangingNothingElse) {
  const struct {
    std::string Spec;
    // In the first row both boxes are empty and the message is about the file specification, so
    // that check must come before the one on the folder.
    bool WithDirectory;
    std::string Message;
    std::string Focus;
  } cases[] = {
      {"", false, "Please enter a file search specification", "Edit1"},
      {"", true, "Please enter a file search specification", "Edit1"},
      {"*.txt", false, "Please enter the search path", "Edit2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message + " / " + c.Spec);
    // A valid search comes first in every round, so that there is a list and a status text which
    // the rejected click could disturb.
    Search("*.txt", tree.Root(), false);
    const TLines previous = ShownLines(*form->ListBox1);
    ASSERT_EQ(form->Panel1->Caption(), "3 files found");
    const int searches = widgets.Searches;
    widgets.Errors.clear();
    // Focus is put on a control that no row expects, so a move to Edit1 or Edit2 can be told from
    // no move at all.
    widgets.Focused = "CheckBox1";
    Search(c.Spec, c.WithDirectory ? tree.Root() : "", true);
    EXPECT_EQ(widgets.Errors, std::vector<std::string>{c.Message});
    EXPECT_EQ(widgets.FocusAtError, "CheckBox1");  // the focus moves once the box is closed
    EXPECT_EQ(widgets.Focused, c.Focus);
    EXPECT_EQ(widgets.Searches, searches);
    EXPECT_EQ(ShownLines(*form->ListBox1), previous);
    EXPECT_EQ(form->Panel1->Caption(), "3 files found");
    // The rejected click was made with the box ticked, yet the component keeps false from the
    // search before. The input is thus checked before the settings are copied.
    EXPECT_FALSE(form->Rummage1->SearchSubDirs());
  }
}

TEST_F(WindowLogic, SearchesListLowerCasedPathsInTheOrderOfFilesWithTheirNumber) {
  const std::string root = tree.Root();
  // Path("x") is the root, a separator and the name, so the character at index root.size() is the
  // separator of the platform.
  const std::string sep(1, tree.Path("x").at(root.size()));
  const TLines top = {root + sep + "UPPER.TXT", root + sep + "lower.txt",
                      root + sep + "\xC3\x84rger.Txt"};
  const struct {
    std::string Spec;
    std::string Directory;
    bool SubDirs;
    TLines Found;
  } cases[] = {
      {"UPPER.TXT", root, false, {root + sep + "UPPER.TXT"}},
      {"*.none", root, false, {}},
      // The stored True is not used: the check box decides.
      {"*.txt", root, false, top},
      {"*.TXT", root, true, {top[0], top[1], top[2], tree.Path("Sub/DEEP.TXT")}},
      {"*.txt", tree.Path("missing"), true, {}},
      {"   ", root, false, {}},
      {std::string(300, 'x'), root, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Spec.substr(0, 20) + " in " + c.Directory);
    Search(c.Spec, c.Directory, c.SubDirs);
    EXPECT_EQ(form->Rummage1->FileName(), c.Spec);  // whole: no length limit, blanks kept
    EXPECT_EQ(form->Rummage1->SearchDrive(), c.Directory);
    EXPECT_EQ(form->Rummage1->SearchSubDirs(), c.SubDirs);
    EXPECT_EQ(form->Panel1->Caption(), std::to_string(c.Found.size()) + " files found");
    TLines expected;
    for (const std::string& path : c.Found) expected.push_back(ShownPath(path));
    // Both sides are sorted because the table cannot know in which order the search meets the
    // files of a folder. The order itself is compared with Files below.
    EXPECT_EQ(Sorted(ShownLines(*form->ListBox1)), Sorted(expected));
    // In the order of Files, A to Z alone lowered (the "Ä" stays).
    TLines files;
    for (int32_t i = 0; i < form->Rummage1->Files()->Count(); ++i) {
      files.push_back(ShownPath(form->Rummage1->Files()->Strings(i)));
    }
    EXPECT_EQ(ShownLines(*form->ListBox1), files);
    // The hourglass must be gone after a search without results as well as after a successful one.
    EXPECT_EQ(widgets.Cursors.back(), TCursor::Default);
  }
  EXPECT_EQ(ShownPath("C:\\WINDOWS\\WIN.INI \xC3\x84-1!"), "c:\\windows\\win.ini \xC3\x84-1!");
}

TEST_F(WindowLogic, ASecondSearchReplacesTheFirst) {
  Search("*.txt", tree.Root(), true);
  const TLines first = ShownLines(*form->ListBox1);
  EXPECT_EQ(first.size(), 4u);
  // The same search again must give four lines, not eight, which shows that the old lines are
  // removed first.
  Search("*.txt", tree.Root(), true);
  EXPECT_EQ(ShownLines(*form->ListBox1), first);
  EXPECT_EQ(form->Panel1->Caption(), "4 files found");
  Search("*.dat", tree.Root(), true);
  EXPECT_EQ(ShownLines(*form->ListBox1), TLines{ShownPath(tree.Path("notes.dat"))});
  // The wording does not change for a single file.
  EXPECT_EQ(form->Panel1->Caption(), "1 files found");
}

TEST_F(WindowLogic, WhileASearchRunsTheWindowShowsSearchingAndAClickQueuedThenIsIgnored) {
  // Leaves four lines in the list, so that the count of 0 seen during the next search proves that
  // the list was emptied before the search began.
  Search("*.txt", tree.Root(), true);
  std::binary_semaphore release(0);
  std::atomic<int> searches = 0;
  // Holds the search back until DuringSearch has looked at the window. The wait ends after five
  // seconds in any case, so a failure cannot hang the test. The counter is atomic because the
  // runner need not be called on the thread of the test.
  form->SetSearchRunner([&](TRummage& ARummage) {
    ++searches;
    (void)release.try_acquire_for(std::chrono::seconds(5));
    ARummage.Execute();
  });
  struct {
    std::string Status;
    // Starts at -1 so that a DuringSearch which was not called cannot pass for an empty list.
    int32_t Lines = -1;
    TCursor Cursor = TCursor::Default;
    int ProcessMessagesCalls = 0;
  } seen;
  // The state is recorded here and compared after the click has returned. Releasing the semaphore
  // comes last, as the search may finish from then on.
  widgets.DuringSearch = [&] {
    seen.Status = form->Panel1->Caption();
    seen.Lines = form->ListBox1->Count();
    seen.Cursor = widgets.Cursors.back();
    seen.ProcessMessagesCalls = widgets.ProcessMessagesCalls;
    release.release();
  };
  // A click already queued when the handler begins is handled at its step 8: a direct
  // re-entry, which is ignored.
  widgets.Queue({[this] { form->Button1->Click(); }, true});
  const int callsBefore = widgets.ProcessMessagesCalls;
  form->Button1->Click();
  EXPECT_EQ(seen.Status, "Searching...");
  EXPECT_EQ(seen.Lines, 0);
  EXPECT_EQ(seen.Cursor, TCursor::HourGlass);
  // Exactly one call falls between the click and the running search. It lets the window show its
  // new state, and it is also where the queued click is delivered.
  EXPECT_EQ(seen.ProcessMessagesCalls, callsBefore + 1);
  EXPECT_EQ(searches.load(), 1);
  EXPECT_EQ(form->ListBox1->Count(), 4);
  EXPECT_EQ(form->Panel1->Caption(), "4 files found");
  EXPECT_EQ(widgets.Cursors.back(), TCursor::Default);
}

TEST_F(WindowLogic, AClickHeldDuringASearchStartsItsOwnSearchAfterwards) {
  std::atomic<int> searches = 0;
  form->SetSearchRunner([&](TRummage& ARummage) {
    ++searches;
    ARummage.Execute();
  });
  // DuringSearch stays set for the second search too. Without this flag that search would queue a
  // further click.
  bool clicked = false;
  widgets.DuringSearch = [&] {
    if (clicked) return;
    clicked = true;
    // This click arrives after the handler has processed its messages, so it waits in the queue
    // and is not dropped as a re-entry.
    widgets.Queue({[this] { form->Button1->Click(); }, true});
  };
  Search("*.txt", tree.Root(), false);
  EXPECT_EQ(searches.load(), 1);  // held while the first search ran
  widgets.DeliverQueued();
  EXPECT_EQ(searches.load(), 2);
  EXPECT_EQ(form->ListBox1->Count(), 3);  // its result once
  EXPECT_EQ(form->Panel1->Caption(), "3 files found");
}

TEST_F(WindowLogic, ACloseDuringASearchTakesEffectOnceItHasEnded) {
  // Starts as true, so the test fails both when the close is allowed and when DuringSearch is not
  // called.
  bool closedDuring = true;
  widgets.DuringSearch = [&] { closedDuring = widgets.UserClose(*form); };
  Search("*.txt", tree.Root(), false);
  EXPECT_FALSE(closedDuring);
  // The refused close is not lost: one new close is posted, and the window closes when the queue
  // is delivered.
  EXPECT_EQ(widgets.ClosesPosted, 1);
  EXPECT_EQ(form->Panel1->Caption(), "3 files found");
  widgets.DeliverQueued();
  EXPECT_TRUE(widgets.Closed);
  // Without a search running the window closes at once.
  widgets.Closed = false;
  EXPECT_TRUE(widgets.UserClose(*form));
}

TEST_F(WindowLogic, AnErrorDuringTheSearchReachesTheHandlerAndTheWindowGoesOn) {
  // The folder holds three matches, so a limit of one entry makes the search itself fail, before
  // the list is filled.
  form->Rummage1->Files()->SetCapacityLimit(1);
  Search("*.txt", tree.Root(), false);
  EXPECT_EQ(widgets.Errors, std::vector<std::string>{"List index out of bounds"});
  EXPECT_EQ(widgets.Cursors.back(), TCursor::Default);
  // The text "Searching..." must not stay behind after the failure.
  EXPECT_EQ(form->Panel1->Caption(), "");
  EXPECT_EQ(form->ListBox1->Count(), 0);

  // The same window searches again with the limit lifted, which shows that the failed search did
  // not leave it marked as busy.
  form->Rummage1->Files()->SetCapacityLimit(std::numeric_limits<int32_t>::max());
  widgets.Errors.clear();
  Search("*.txt", tree.Root(), false);
  EXPECT_TRUE(widgets.Errors.empty());
  EXPECT_EQ(form->Panel1->Caption(), "3 files found");
}

TEST_F(WindowLogic, AnErrorWhileTheListIsFilledKeepsTheLinesAppendedBeforeIt) {
  // Here the search succeeds with three files and the list fails after taking two of them, so the
  // error comes from the filling.
  widgets.ListRefusesAfter = 2;
  Search("*.txt", tree.Root(), false);
  EXPECT_EQ(widgets.Errors, std::vector<std::string>{"list refuses"});
  EXPECT_EQ(form->ListBox1->Count(), 2);
  // The number of files is not shown, because the filling did not finish.
  EXPECT_EQ(form->Panel1->Caption(), "");
  EXPECT_EQ(widgets.Cursors.back(), TCursor::Default);
}

TEST(WindowLogicErrors, TheHandlerShowsTheErrorsTextAndSetsTheDefaultCursor) {
  const struct {
    // An exception_ptr lets one table hold errors of unrelated types, even an int, which has no
    // text of its own.
    std::exception_ptr Error;
    std::string Text;
  } cases[] = {
      {std::make_exception_ptr(std::runtime_error("Disk on fire")), "Disk on fire"},
      {std::make_exception_ptr(EListError("List index out of bounds")), "List index out of bounds"},
      {std::make_exception_ptr(std::bad_alloc()), "Out of memory"},
      {std::make_exception_ptr(42), "Unknown error"},
  };
  for (const auto& c : cases) {
    TFakeWidgetSet widgets;
    TApplication application(widgets);
    TScreen screen(widgets);
    Application = &application;
    Screen = &screen;
    // Begins with the hourglass, so that the default cursor expected below must have been set by
    // the error handling.
    screen.SetCursor(TCursor::HourGlass);
    // The error ends inside CallEventHandler. If it came through, the test would fail here.
    CallEventHandler([&] { std::rethrow_exception(c.Error); });
    // Both globals point to locals of this round and would dangle once it ends.
    Application = nullptr;
    Screen = nullptr;
    EXPECT_EQ(widgets.Errors, std::vector<std::string>{c.Text});
    EXPECT_EQ(screen.Cursor(), TCursor::Default);
  }
}

TEST(WindowLogicStartUp, TheProgramShowsItsWindowRunsUntilItClosesAndEndsWithZero) {
  TFakeWidgetSet widgets;
  EXPECT_EQ(RunProgram(widgets), 0);
  EXPECT_TRUE(widgets.Shown);
  EXPECT_TRUE(widgets.Closed);
  // The globals are null again, so no pointer to the objects of the finished run is left.
  EXPECT_EQ(Form1, nullptr);
  EXPECT_EQ(Application, nullptr);
}

}  // namespace
