#pragma once

#include "app/Application.h"
#include "app/Unit1.h"
#include "tests/support/TempTree.h"

// The program as a window test runs it: the application and screen objects over a backend,
// set as the program's own while it lives, the main window Form1 made by the application, and
// a fixture folder of five files (three .txt ones at the top, one below, one .dat).
class TTestProgram {
 public:
  explicit TTestProgram(TWidgetSet& AWidgetSet) : FApplication(AWidgetSet), FScreen(AWidgetSet) {
    for (const char* name :
         {"UPPER.TXT", "lower.txt", "\xC3\x84rger.Txt", "notes.dat", "Sub/DEEP.TXT"}) {
      FTree.File(name);
    }
    Application = &FApplication;
    Screen = &FScreen;
    FApplication.CreateForm(Form1);
  }
  ~TTestProgram() {
    delete Form1;
    Form1 = nullptr;
    Screen = nullptr;
    Application = nullptr;
  }
  TTestProgram(const TTestProgram&) = delete;
  TTestProgram& operator=(const TTestProgram&) = delete;

  TApplication& App() { return FApplication; }
  TScreen& ScreenObject() { return FScreen; }
  const TTempTree& Tree() const { return FTree; }

 private:
  TTempTree FTree;            // the fixture folder
  TApplication FApplication;  // the application object
  TScreen FScreen;            // the screen object
};
