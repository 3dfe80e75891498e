/*
 * Stands in for a real window system: the peers keep each control's state in plain members and
 * report focus, showing and closing to the widget set, which they refer to and which must outlive
 * them. Test actions and posted closes share one first-in, first-out queue, drained by Run and
 * ProcessMessages. CallHoldingInput alone treats its entries differently, running those that are
 * not input and keeping the rest.
 */
#include "tests/app/FakeWidgetSet.h"

#include <exception>
#include <thread>

#include "app/Controls.h"
#include "app/Form.h"
#include "platform/Exceptions.h"
#include "platform/StringList.h"

namespace {

class TFakeText : public TTextPeer {
 public:
  explicit TFakeText(std::string AText) : FText(std::move(AText)) {}
  std::string Text() const override { return FText; }
  void SetText(const std::string& AText) override { FText = AText; }

 private:
  std::string FText;  // what the control shows
};

class TFakeEdit : public TEditPeer {
 public:
  TFakeEdit(TFakeWidgetSet& AWidgets, std::string AName, std::string AText)
      : FWidgets(AWidgets), FName(std::move(AName)), FText(std::move(AText)) {}
  std::string Text() const override { return FText; }
  void SetText(const std::string& AText) override { FText = AText; }
  void SetFocus() override {
    FWidgets.FocusGiven.push_back(FName);
    FWidgets.Focused = FName;
  }

 private:
  TFakeWidgetSet& FWidgets;  // where the focus is recorded
  std::string FName;         // the control's name
  std::string FText;         // what the edit box holds
};

class TFakeCheckBox : public TCheckBoxPeer {
 public:
  explicit TFakeCheckBox(bool AChecked) : FChecked(AChecked) {}
  bool Checked() const override { return FChecked; }
  void SetChecked(bool AValue) override { FChecked = AValue; }

 private:
  bool FChecked;  // the box's state
};

// Lines added one by one, so that a refused line leaves those before it.
class TFakeListBox : public TListBoxPeer {
 public:
  explicit TFakeListBox(const TFakeWidgetSet& AWidgets) : FWidgets(AWidgets) {}
  void Clear() override { FLines.clear(); }
  void AddFiles(const TStringList& AFiles, int32_t ACount) override {
    for (int32_t i = 0; i < ACount; ++i) {
      // The limit counts lines already held, not those of this call: with ListRefusesAfter 2 and
      // five files, two lines stay and the third throws.
      if (FWidgets.ListRefusesAfter >= 0 &&
          static_cast<int32_t>(FLines.size()) >= FWidgets.ListRefusesAfter) {
        throw EListError("list refuses");
      }
      FLines.emplace_back(AFiles.Strings(i));
    }
  }
  int32_t Count() const override { return static_cast<int32_t>(FLines.size()); }
  // The view points into the stored line, so it is good only until the list is cleared or added
  // to. AIndex is not checked.
  std::string_view Path(int32_t AIndex) const override {
    return FLines[static_cast<std::size_t>(AIndex)];
  }
  std::size_t MemoryBytes() const override { return 0; }

 private:
  const TFakeWidgetSet& FWidgets;   // where the refusal is set
  std::vector<std::string> FLines;  // the exact paths
};

class TFakeForm : public TFormPeer {
 public:
  explicit TFakeForm(TFakeWidgetSet& AWidgets) : FWidgets(AWidgets) {}
  void Show() override { FWidgets.Shown = true; }
  void PostClose() override {
    ++FWidgets.ClosesPosted;
    // Queued as non-input, so a close posted before or during a search takes effect when the
    // search ends instead of waiting with the user's input. It sets Closed directly, without
    // asking CloseQuery.
    FWidgets.Queue({[this] { FWidgets.Closed = true; }, false});
  }

 private:
  TFakeWidgetSet& FWidgets;  // where the close is recorded
};

}  // namespace

// Each peer starts from the value its control has stored, so what was set before the window
// existed carries over.
std::unique_ptr<TFormPeer> TFakeWidgetSet::CreateFormPeer(TForm& AForm) {
  for (int32_t i = 0; i < AForm.ComponentCount(); ++i) {
    TComponent* component = AForm.Components(i);
    if (auto* edit = dynamic_cast<TEdit*>(component)) {
      edit->SetPeer(std::make_unique<TFakeEdit>(*this, edit->Name(), edit->StoredText()));
    } else if (auto* list = dynamic_cast<TListBox*>(component)) {
      list->SetPeer(std::make_unique<TFakeListBox>(*this));
    } else if (auto* box = dynamic_cast<TCheckBox*>(component)) {
      // A check box needs two peers, one for its state and one for its caption, so it has a branch
      // of its own ahead of the general captioned controls.
      box->SetPeer(std::make_unique<TFakeCheckBox>(box->StoredChecked()));
      box->SetTextPeer(std::make_unique<TFakeText>(box->Caption()));
    } else if (auto* captioned = dynamic_cast<TCaptionedControl*>(component)) {
      captioned->SetTextPeer(std::make_unique<TFakeText>(captioned->Caption()));
    }
  }
  return std::make_unique<TFakeForm>(*this);
}

int TFakeWidgetSet::TextHeight(const TFontValue&) { return ReportedTextHeight; }

void TFakeWidgetSet::Run(TForm& AMainForm) {
  AMainForm.Show();
  while (!Closed) {
    // With nothing left to deliver, the user is taken to close the window, which lets a test's
    // loop end without queuing a close. If the form refuses, the loop asks again.
    if (FQueue.empty()) UserClose(AMainForm);
    DeliverQueued();
  }
}

void TFakeWidgetSet::ProcessMessages() {
  ++ProcessMessagesCalls;
  DeliverQueued();
}

void TFakeWidgetSet::CallHoldingInput(const std::function<void()>& AWork) {
  ++Searches;
  std::exception_ptr error;
  std::thread helper([&] {
    try {
      AWork();
    } catch (...) {
      // An exception leaving the thread's function would end the program, so it is carried over
      // and rethrown on the caller's thread.
      error = std::current_exception();
    }
  });
  if (DuringSearch) DuringSearch();
  // After the join AWork has finished, so the actions below never run alongside it, and error can
  // be read without a lock.
  helper.join();
  // What is not input is handled meanwhile; input stays queued.
  std::vector<TAction> held;
  std::vector<TAction> queued;
  // The queue is emptied into a local first because an action may call Queue, which would
  // otherwise change the vector being looped over.
  queued.swap(FQueue);
  for (TAction& action : queued) {
    if (action.Input) {
      held.push_back(std::move(action));
    } else {
      action.Run();
    }
  }
  // Anything queued by those actions goes behind the held input, keeping arrival order.
  for (TAction& action : FQueue) held.push_back(std::move(action));
  FQueue.swap(held);
  if (error) std::rethrow_exception(error);
}

void TFakeWidgetSet::SetCursor(TCursor ACursor) { Cursors.push_back(ACursor); }

void TFakeWidgetSet::ShowError(const std::string& AText) {
  Errors.push_back(AText);
  // Saved before the focus is cleared, so a test can tell whether the logic moved the focus before
  // or after the message.
  FocusAtError = Focused;
  Focused.clear();  // the dialog has the focus until it closes
}

void TFakeWidgetSet::DeliverQueued() {
  while (!FQueue.empty()) {
    TAction action = std::move(FQueue.front());
    // Removed before it runs: the action may queue more or call ProcessMessages, and a nested
    // delivery must not run it twice.
    FQueue.erase(FQueue.begin());
    action.Run();
  }
}

bool TFakeWidgetSet::UserClose(TForm& AForm) {
  if (!AForm.CloseQuery()) return false;
  Closed = true;
  return true;
}
