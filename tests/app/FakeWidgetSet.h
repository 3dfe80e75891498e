#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/FoundLines.h"
#include "app/WidgetSet.h"

class TForm;

// A backend that keeps everything in memory, for the window's logic on its own: it records what
// the logic asks (messages shown, cursors set, focus given, closes posted), and lets a test act
// as the user and the system would, through queued actions. Input queued during a search waits,
// as a real backend holds it, until the test delivers it once the handler has returned.
class TFakeWidgetSet : public TWidgetSet {
 public:
  // An action of the user or the system, and whether it is user input (held during a search).
  struct TAction {
    std::function<void()> Run;
    bool Input = true;
  };

  std::unique_ptr<TFormPeer> CreateFormPeer(TForm& AForm) override;
  int TextHeight(const TFontValue& AFont) override;
  void Run(TForm& AMainForm) override;
  void ProcessMessages() override;
  void CallHoldingInput(const std::function<void()>& AWork) override;
  void SetCursor(TCursor ACursor) override;
  void ShowError(const std::string& AText) override;

  // Queues AAction, as if it arrived now.
  void Queue(TAction AAction) { FQueue.push_back(std::move(AAction)); }
  // Runs every queued action, as the message loop does between handlers.
  void DeliverQueued();
  // The user closes AForm's window: it closes when the form agrees. Returns whether it did.
  bool UserClose(TForm& AForm);

  // The text height the backend reports for every font.
  int ReportedTextHeight = 13;
  // Called on the window's thread while a search runs on the helper thread, before the
  // non-input actions queued meanwhile are handled.
  std::function<void()> DuringSearch;
  // The list refuses the line after this many (EListError "list refuses"); -1: never.
  int32_t ListRefusesAfter = -1;

  // What was recorded.
  std::vector<std::string> Errors;      // the texts of the messages shown, in order
  std::vector<TCursor> Cursors;         // the cursors set, in order
  std::vector<std::string> FocusGiven;  // the controls given the focus, in order
  int ProcessMessagesCalls = 0;         // how often pending messages were handled
  int Searches = 0;                     // how many searches ran on a helper thread
  int ClosesPosted = 0;                 // closes posted by the logic
  bool Closed = false;                  // the main window has been closed
  bool Shown = false;                   // the main window has been shown
  std::string FocusAtError;             // the focused control when the last message showed
  std::string Focused;                  // the control with the focus now

 private:
  std::vector<TAction> FQueue;  // actions not yet handled
};
