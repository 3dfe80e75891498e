#include "app/win32/Win32Font.h"

#include <cwchar>

#include "app/win32/Win32WidgetSet.h"

namespace {

// The caption drawn to tell bold from regular: letters of every height, as the window's are.
constexpr wchar_t kSampleCaption[] = L"Files Found: Start Search";

HFONT MakeFace(const std::wstring& AFace, int AHeight, bool ABold) {
  LOGFONTW font{};
  font.lfHeight = -AHeight;  // a character height, without the leading
  font.lfWeight = ABold ? FW_BOLD : FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  // Without antialiasing, as the bitmap face the form names is drawn on Windows: Wine realises
  // it as an outline face whose bold, antialiased at 11 pixels, is no darker than its regular.
  font.lfQuality = NONANTIALIASED_QUALITY;
  wcsncpy(font.lfFaceName, AFace.c_str(), LF_FACESIZE - 1);
  return CreateFontIndirectW(&font);
}

}  // namespace

LONG RealisedWeight(HFONT AFont, std::wstring* AFace) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, AFont);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  if (AFace != nullptr) {
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    *AFace = face;
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  return metrics.tmWeight;
}

double CaptionInk(HFONT AFont, const std::wstring& ACaption) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ oldFont = SelectObject(dc, AFont);
  SIZE size{};
  GetTextExtentPoint32W(dc, ACaption.c_str(), static_cast<int>(ACaption.size()), &size);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  // Room around the text for overhangs.
  const int width = size.cx + 2 * metrics.tmHeight;
  const int height = 2 * metrics.tmHeight;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  double ink = 0;
  if (bitmap != nullptr && bits != nullptr) {
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    RECT all{0, 0, width, height};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    TextOutW(dc, metrics.tmHeight, metrics.tmHeight / 2, ACaption.c_str(),
             static_cast<int>(ACaption.size()));
    GdiFlush();
    const auto* pixels = static_cast<const RGBQUAD*>(bits);
    for (int i = 0; i < width * height; ++i) {
      const double luminance =
          0.30 * pixels[i].rgbRed + 0.59 * pixels[i].rgbGreen + 0.11 * pixels[i].rgbBlue;
      ink += 1.0 - luminance / 255.0;
    }
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
  }
  SelectObject(dc, oldFont);
  DeleteDC(dc);
  return ink;
}

bool RendersBold(const std::wstring& AFace, int AHeight, std::wstring* ARealisedFace) {
  HFONT bold = MakeFace(AFace, AHeight, true);
  HFONT regular = MakeFace(AFace, AHeight, false);
  std::wstring realised;
  const LONG weight = bold != nullptr ? RealisedWeight(bold, &realised) : 0;
  const bool rendered =
      bold != nullptr && regular != nullptr && weight >= FW_SEMIBOLD &&
      CaptionInk(bold, kSampleCaption) >= kBoldInkRatio * CaptionInk(regular, kSampleCaption);
  if (bold != nullptr) DeleteObject(bold);
  if (regular != nullptr) DeleteObject(regular);
  if (ARealisedFace != nullptr) *ARealisedFace = realised;
  return rendered;
}

std::wstring ChosenFace(const TFontValue& AFont) {
  const std::wstring own = WideText(AFont.Name);
  if (!AFont.Bold || RendersBold(own, AFont.Height)) return own;
  for (const wchar_t* face : kBoldFallbackFaces) {
    std::wstring realised;
    if (RendersBold(face, AFont.Height, &realised) && _wcsicmp(realised.c_str(), face) == 0) {
      return face;
    }
  }
  return own;
}

HFONT MakeFont(const TFontValue& AFont) {
  return MakeFace(ChosenFace(AFont), AFont.Height, AFont.Bold);
}
