#pragma once

// The window's fonts as GDI fonts, drawn without antialiasing, as the bitmap face the form names
// ("MS Sans Serif") is drawn on Windows. A font is made in the face its description names, at its
// character height, wherever the font the system realises for it renders as asked; a bold font
// whose realised face does not render bold is made in the first of a few plain sans-serif faces
// that the system has and that does, at the same character height. (Debian's Wine does not find
// its own fonts and realises "MS Sans Serif" as Liberation Sans, whose bold at 11 pixels renders
// bold without antialiasing and no darker than its regular with it.)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "platform/PublishedProperty.h"

// The faces tried, in order, for a bold font whose own face does not render bold: the outline
// successor of "MS Sans Serif", the system's dialog face, and the faces of the same metrics and
// of the Linux desktop that Wine finds on Linux.
inline constexpr const wchar_t* kBoldFallbackFaces[] = {L"Microsoft Sans Serif", L"Tahoma",
                                                        L"Liberation Sans", L"DejaVu Sans"};

// A caption drawn in a bold font must be at least this many times as dark as in the regular
// weight of the same face for the bold to count as rendered (measured under Wine at 11 pixels:
// 1.04 for a bold drawn as dark as its regular, 1.6 to 1.7 for the faces that render bold).
inline constexpr double kBoldInkRatio = 1.3;

// The face AFont is made in: its own name, or for a bold font whose face does not render bold,
// the first of kBoldFallbackFaces that the system has (it realises that very face) and that
// renders bold; its own name again when none does.
std::wstring ChosenFace(const TFontValue& AFont);

// A new GDI font for AFont in ChosenFace(AFont); the caller deletes it.
HFONT MakeFont(const TFontValue& AFont);

// Whether the font realised for the face AFace at the character height AHeight renders bold: the
// system gives it a weight of at least FW_SEMIBOLD and a caption drawn in it is at least
// kBoldInkRatio times as dark as in the regular weight. When ARealisedFace is given, it receives
// the name of the face the system realised.
bool RendersBold(const std::wstring& AFace, int AHeight, std::wstring* ARealisedFace = nullptr);

// The weight the system gives AFont once it realises it; when AFace is given, it receives the name
// of the realised face.
LONG RealisedWeight(HFONT AFont, std::wstring* AFace = nullptr);

// The darkness of ACaption drawn in AFont, black on white, in pixels' worth of black (the sum
// over the pixels of 1 - luminance); with it a test compares a control's caption on the screen.
double CaptionInk(HFONT AFont, const std::wstring& ACaption);
