#pragma once

#include <functional>

#include "app/Controls.h"
#include "app/Form.h"

class TRummage;

// The main window, "TRummage Component Demo": it takes a file specification and a start
// directory, has Rummage1 search for them, in the directories below too when CheckBox1 is
// checked, and lists every path found in lower case with their number in the status bar
// Panel1. Built from its form description, Unit1.form, which is built into the program; knows
// no toolkit: the application's TWidgetSet makes its native window.
class TForm1 : public TForm {
 public:
  // Runs a search on the component; called on a helper thread while the window waits.
  using TSearchRunner = std::function<void(TRummage&)>;

  // Builds the window, its controls and Rummage1 from the form description, owned by AOwner,
  // and its native window through Application's widget set. Raises EReadError when the
  // description cannot be read.
  explicit TForm1(TComponent* AOwner);

  // The window's controls and component, in their declared order; all owned by the window.
  TRummage* Rummage1 = nullptr;    // the file search component
  TLabel* Label1 = nullptr;        // caption of the file specification box
  TEdit* Edit1 = nullptr;          // file specification
  TLabel* Label2 = nullptr;        // caption of the start directory box
  TEdit* Edit2 = nullptr;          // start directory
  TListBox* ListBox1 = nullptr;    // the paths found
  TLabel* Label3 = nullptr;        // caption of the list
  TButton* Button1 = nullptr;      // starts a search
  TPanel* Panel1 = nullptr;        // status bar
  TCheckBox* CheckBox1 = nullptr;  // whether subdirectories are searched

  // The click handler of Button1: checks the input, runs the search on a helper thread while
  // the window handles all but user input, and shows the result. Exceptions from the search or
  // from filling the list are not caught. Ignored while it runs already. ASender is not used.
  void Button1Click(TComponent* ASender);

  // Replaces how Button1Click runs the search; the default calls Execute. Lets a caller wrap
  // the search, to watch or slow it.
  void SetSearchRunner(TSearchRunner ARunner);

  // No while Button1Click runs: the close is then carried out once it has returned.
  bool CloseQuery() override;

  // "TForm1": TForm's properties; it may hold TForm's controls and a TRummage.
  static const TClassInfo& ClassInfo();

 private:
  friend class TClickScope;

  TSearchRunner FSearchRunner;   // runs Execute on Rummage1
  bool FInClick = false;         // Button1Click is running
  bool FCloseRequested = false;  // a close was asked for while Button1Click ran
};

// The main window, once the program has made it.
extern TForm1* Form1;

// The form description of TForm1 (the text of Unit1.form).
extern const char* const kUnit1Form;
