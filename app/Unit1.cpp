// The main window's logic, the same on every toolkit. Its controls and Rummage1 come from the
// form description Unit1.form, built into the program. Button1Click runs the search on a helper
// thread and meanwhile has the toolkit handle everything but user input: the window stays
// painted, while keys and clicks wait until the result is shown. The handler is guarded against
// being entered again while it runs, and a close asked for meanwhile is carried out afterwards.
#include "app/Unit1.h"

#include <exception>
#include <string>

#include "app/Application.h"
#include "platform/Exceptions.h"
#include "platform/FormDescription.h"
#include "search/Rummage.h"

TForm1* Form1 = nullptr;

namespace {

// The component of class T named AName that AForm owns; raises EReadError when there is none.
template <class T>
T* Owned(const TForm& AForm, const std::string& AName) {
  for (int32_t i = 0; i < AForm.ComponentCount(); ++i) {
    if (AForm.Components(i)->Name() == AName) {
      if (auto* found = dynamic_cast<T*>(AForm.Components(i))) return found;
    }
  }
  throw EReadError("The form description has no " + AName + " of the class it needs");
}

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
    try {
      if (std::uncaught_exceptions() > FUncaught) FForm.Panel1->SetCaption("");
      if (FForm.FCloseRequested) {
        FForm.FCloseRequested = false;
        FForm.Close();
      }
    } catch (...) {
      // Memory ran out while the handler unwinds: the error in flight is the one to report.
    }
  }
  TClickScope(const TClickScope&) = delete;
  TClickScope& operator=(const TClickScope&) = delete;

 private:
  TForm1& FForm;  // the window whose handler runs
  int FUncaught;  // exceptions in flight when the handler began
};

TForm1::TForm1(TComponent* AOwner)
    : TForm(AOwner), FSearchRunner([](TRummage& ARummage) { ARummage.Execute(); }) {
  ReadComponent(*this, ClassInfo(), kUnit1Form);
  Rummage1 = Owned<TRummage>(*this, "Rummage1");
  Label1 = Owned<TLabel>(*this, "Label1");
  Edit1 = Owned<TEdit>(*this, "Edit1");
  Label2 = Owned<TLabel>(*this, "Label2");
  Edit2 = Owned<TEdit>(*this, "Edit2");
  ListBox1 = Owned<TListBox>(*this, "ListBox1");
  Label3 = Owned<TLabel>(*this, "Label3");
  Button1 = Owned<TButton>(*this, "Button1");
  Panel1 = Owned<TPanel>(*this, "Panel1");
  CheckBox1 = Owned<TCheckBox>(*this, "CheckBox1");
  Button1->OnClick = [this] { Button1Click(Button1); };
  if (Application != nullptr) BuildWindow(Application->WidgetSet());
}

void TForm1::Button1Click(TComponent*) {
  if (FInClick) return;
  TClickScope running(*this);

  const std::string fileSpec = Edit1->Text();
  if (fileSpec.empty()) {
    Application->WidgetSet().ShowError("Please enter a file search specification");
    Edit1->SetFocus();
    return;
  }
  const std::string startDirectory = Edit2->Text();
  if (startDirectory.empty()) {
    Application->WidgetSet().ShowError("Please enter the search path");
    Edit2->SetFocus();
    return;
  }
  Rummage1->SetSearchSubDirs(CheckBox1->Checked());
  Panel1->SetCaption("Searching...");
  Rummage1->SetFileName(fileSpec);
  Rummage1->SetSearchDrive(startDirectory);
  ListBox1->Clear();
  Screen->SetCursor(TCursor::HourGlass);
  // The new status text and the emptied list are drawn here.
  Application->ProcessMessages();
  Application->WidgetSet().CallHoldingInput([this] { FSearchRunner(*Rummage1); });
  const int32_t count = Rummage1->Count();
  ListBox1->AddFiles(*Rummage1->Files(), count);
  Screen->SetCursor(TCursor::Default);
  Panel1->SetCaption(std::to_string(count) + " files found");
}

void TForm1::SetSearchRunner(TSearchRunner ARunner) { FSearchRunner = std::move(ARunner); }

bool TForm1::CloseQuery() {
  if (!FInClick) return true;
  FCloseRequested = true;
  return false;
}

const TClassInfo& TForm1::ClassInfo() {
  static const TClassInfo info = [] {
    TClassInfo result = TForm::ClassInfo();
    result.Name = "TForm1";
    result.Nested.push_back(NestedClass<TRummage>());
    return result;
  }();
  return info;
}
