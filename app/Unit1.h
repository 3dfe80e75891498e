#pragma once

#include <QWidget>

#include <functional>

#include "platform/Component.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TListBox;
class TRummage;

// The main window, "TRummage Component Demo": it takes a file specification and a start
// directory, has Rummage1 search for them, in the directories below too when CheckBox1 is
// checked, and lists every path found in lower case with their number in the status bar
// Panel1. Built from its form description (Unit1.ui, and Unit1.rummage for Rummage1).
class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // Runs a search on the component; called on a helper thread while the window waits.
  using TSearchRunner = std::function<void(TRummage&)>;

  // Builds the window and its controls and Rummage1 from the form description. Raises
  // EReadError when the component description cannot be read.
  explicit TForm1(QWidget* AParent = nullptr);
  ~TForm1() override;

  // The window's controls and component, in their declared order; all owned by the window.
  TRummage* Rummage1;    // the file search component
  QLabel* Label1;        // caption of the file specification box
  QLineEdit* Edit1;      // file specification
  QLabel* Label2;        // caption of the start directory box
  QLineEdit* Edit2;      // start directory
  TListBox* ListBox1;    // the paths found
  QLabel* Label3;        // caption of the list
  QPushButton* Button1;  // starts a search
  QLabel* Panel1;        // status bar
  QCheckBox* CheckBox1;  // whether subdirectories are searched

  // The click handler of Button1: checks the input, runs the search and shows the result.
  // Exceptions from the search or from filling the list are not caught. Ignored while it runs
  // already. ASender is not used.
  void Button1Click(QObject* ASender);

  // Replaces how Button1Click runs the search; the default calls Execute. Lets a caller wrap
  // the search, to watch or slow it.
  void SetSearchRunner(TSearchRunner ARunner);

 protected:
  void closeEvent(QCloseEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;

 private:
  friend class TClickScope;

  TComponent FComponents;       // owner of the window's components (Rummage1)
  TSearchRunner FSearchRunner;  // runs Execute on Rummage1
  int FPanelHeight;             // height of the status bar docked at the bottom
  bool FInClick;                // Button1Click is running
  bool FCloseRequested;         // a close was asked for while Button1Click ran
};

// The main window, once the program has created it.
extern TForm1* Form1;
