#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/WidgetSet.h"
#include "platform/Component.h"
#include "platform/PublishedProperty.h"

// A top-level window as its logic sees it, whatever the toolkit: its published settings (caption,
// outer position, client size, font), the controls it owns, and its native side once built.
class TForm : public TComponent {
 public:
  explicit TForm(TComponent* AOwner) : TComponent(AOwner) {}
  // Frees the controls while the native window still exists, then the window.
  ~TForm() override;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(std::string AValue) { FCaption = std::move(AValue); }
  // The outer position on the screen, in pixels.
  int32_t Left() const { return FLeft; }
  void SetLeft(int32_t AValue) { FLeft = AValue; }
  int32_t Top() const { return FTop; }
  void SetTop(int32_t AValue) { FTop = AValue; }
  // The size of the client area, in pixels; the outer size is what the system's frame adds.
  int32_t ClientWidth() const { return FClientWidth; }
  void SetClientWidth(int32_t AValue) { FClientWidth = AValue; }
  int32_t ClientHeight() const { return FClientHeight; }
  void SetClientHeight(int32_t AValue) { FClientHeight = AValue; }
  const TFontValue& Font() const { return FFont; }
  void SetFont(TFontValue AValue) { FFont = std::move(AValue); }

  // Builds the native window through AWidgetSet from the settings read: when the window's font
  // renders at another text height than kDesignTextHeight, every control's position and size,
  // the list's row height and the client size are scaled by the ratio first; controls with
  // ParentFont take the window's font.
  void BuildWindow(TWidgetSet& AWidgetSet);

  // The native window; null before BuildWindow.
  TFormPeer* Peer() const { return FPeer.get(); }

  // Shows the window.
  void Show();
  // Asks for the window to close once the running handler has returned (see TFormPeer).
  void Close();

  // Asked by the backend before the window closes: whether it may close now. The default says
  // yes.
  virtual bool CloseQuery() { return true; }

  // "TForm" with Caption, Left, Top, ClientWidth, ClientHeight and Font; it may hold the
  // controls of Controls.h.
  static const TClassInfo& ClassInfo();

 private:
  std::string FCaption;              // behind Caption
  int32_t FLeft = 0;                 // behind Left
  int32_t FTop = 0;                  // behind Top
  int32_t FClientWidth = 0;          // behind ClientWidth
  int32_t FClientHeight = 0;         // behind ClientHeight
  TFontValue FFont;                  // behind Font
  std::unique_ptr<TFormPeer> FPeer;  // the native window
};

// The window was laid out for a font whose text height is this many pixels; with any other
// height every position and size is scaled by the ratio.
constexpr int kDesignTextHeight = 13;

// AValue, laid out for kDesignTextHeight, scaled to a text height of ATextHeight:
// round(AValue * ATextHeight / kDesignTextHeight), halves rounded up.
int ScaleToTextHeight(int AValue, int ATextHeight);
