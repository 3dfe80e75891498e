#pragma once

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <commctrl.h>

#include <cstdint>
#include <string_view>

#include "app/FoundLines.h"
#include "app/WidgetSet.h"

// The list of found paths on Windows: a virtual list view (the common controls' SysListView32
// with LVS_OWNERDATA, one column, no header) over TFoundLines. The control keeps no copy of the
// lines: it asks for the text of a row when anyone asks for it (LVM_GETITEMTEXT from a screen
// reader or another program), and the answer is the row's path with A to Z in lower case. Its
// rows are drawn here (LVS_OWNERDRAWFIXED), since only then does the list view take their
// height as it is asked for (WM_MEASUREITEM, which the parent answers); left to itself it adds
// padding to the height of its font or of its images. So a million lines cost their text once and 8
// bytes each, and are shown as soon as the count is set; a LISTBOX copies every line as UTF-16 into
// an item of its own, a message per line. Measured under Wine
// (tests/app/win32/ListControlMeasure.cpp, a million paths of about 32 bytes): a LISTBOX filled
// line by line took 13.6 to 14.7 s, the virtual list view 0.6 s, at 8 bytes a line beyond the text.
// The list given the focus by the keyboard makes its first row current when none is, and the
// current row shows the focus rectangle while the list has the focus.
// A row's tooltip is its exact path, broken to the screen's width and cut with "…" after
// kTooltipLines lines; Ctrl+C puts the exact path on the clipboard as text and as a file
// (CF_HDROP), so that Explorer pastes the file itself.
class TWin32ListBox : public TListBoxPeer {
 public:
  // Makes the list view as a child of AParent with the control id AId; AParent answers its
  // WM_MEASUREITEM with the height of the rows.
  TWin32ListBox(HWND AParent, int AId);

  // Makes the one column as wide as the list's client area; called once the list has its size.
  void FitColumn();

  HWND Handle() const { return FHandle; }

  void Clear() override;
  void AddFiles(const TStringList& AFiles, int32_t ACount) override;
  int32_t Count() const override { return FLines.Count(); }
  std::string_view Path(int32_t AIndex) const override { return FLines.Path(AIndex); }
  // The list view keeps nothing per line (it asks for each row's text): the lines alone.
  std::size_t MemoryBytes() const override { return FLines.MemoryBytes(); }

  // The lines.
  const TFoundLines& Lines() const { return FLines; }

  // Handles a notification the list view sent its parent; returns its result.
  LRESULT Notify(const NMHDR& AHeader);

  // Draws the row that AItem names (WM_DRAWITEM, sent to the parent): its shown text on the
  // window's colours, or on the highlight's when it is selected.
  void Draw(const DRAWITEMSTRUCT& AItem) const;

  // Copies the exact path of the selected row to the clipboard, as Ctrl+C does; does nothing
  // when no row is selected.
  void CopySelected();

 private:
  // Makes the first row current, without selecting it, when the list has rows, none is current
  // and it was not given the focus by a click: so the focused list shows its current row by
  // the focus rectangle, as the Linux list does. An empty list shows no mark, as there.
  void MarkCurrentRow();
  // Fills AItem with the text of its row.
  void GetDisplayText(LVITEMW& AItem) const;
  // The tooltip text of row ARow into ABuffer of ASize characters.
  void GetTip(int32_t ARow, wchar_t* ABuffer, int ASize) const;

  HWND FHandle;        // the list view
  TFoundLines FLines;  // the lines
};
