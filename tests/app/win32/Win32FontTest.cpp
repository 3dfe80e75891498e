// The choice of the face a font of the window is made in, with the system's fonts: a bold font
// keeps its face wherever the font realised for it renders bold, and takes a fallback face that
// does where it does not.
#include "app/win32/Win32Font.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>

#include "app/win32/Win32WidgetSet.h"

namespace {

// The name of the face the system realises for AFace at 11 pixels.
std::wstring RealisedFace(const std::wstring& AFace) {
  std::wstring realised;
  RendersBold(AFace, 11, &realised);
  return realised;
}

bool IsFallback(const std::wstring& AFace) {
  for (const wchar_t* face : kBoldFallbackFaces) {
    if (AFace == face) return true;
  }
  return false;
}

TEST(Win32Font, ABoldFaceIsKeptWhereItRendersBoldAndReplacedByOneThatDoesElsewhere) {
  // The form's face, a face the system lacks (realised as another), and the Linux window's face,
  // which Wine draws no bolder than its regular without antialiasing.
  for (const std::string name : {"MS Sans Serif", "No Such Face", "Cantarell"}) {
    SCOPED_TRACE(name);
    const TFontValue bold{name, 11, true, TFontColor::Black};
    const std::wstring asked = WideText(name);
    const std::wstring chosen = ChosenFace(bold);
    std::printf("\"%s\" (realised as \"%ls\"): made in \"%ls\"\n", name.c_str(),
                RealisedFace(asked).c_str(), chosen.c_str());
    if (RendersBold(asked, 11)) {
      EXPECT_EQ(chosen, asked);
      continue;
    }
    bool anyRendersBold = false;
    for (const wchar_t* face : kBoldFallbackFaces) {
      anyRendersBold = anyRendersBold || (RendersBold(face, 11) && RealisedFace(face) == face);
    }
    if (!anyRendersBold) {
      EXPECT_EQ(chosen, asked);  // nothing better to take
      continue;
    }
    EXPECT_TRUE(IsFallback(chosen));
    EXPECT_TRUE(RendersBold(chosen, 11));
    EXPECT_EQ(RealisedFace(chosen), chosen);
  }
}

TEST(Win32Font, ARegularFontKeepsItsFaceAndEveryFontItsCharacterHeight) {
  for (const bool bold : {false, true}) {
    SCOPED_TRACE(bold ? "bold" : "regular");
    const TFontValue font{"Cantarell", 11, bold, TFontColor::Black};
    if (!bold) {
      EXPECT_EQ(ChosenFace(font), L"Cantarell");
    }
    HFONT made = MakeFont(font);
    ASSERT_NE(made, nullptr);
    LOGFONTW asked{};
    ASSERT_NE(GetObjectW(made, sizeof(asked), &asked), 0);
    EXPECT_EQ(asked.lfHeight, -11);  // a character height, without the leading
    EXPECT_EQ(asked.lfWeight, bold ? FW_BOLD : FW_NORMAL);
    EXPECT_EQ(asked.lfQuality, NONANTIALIASED_QUALITY);
    DeleteObject(made);
  }
}

}  // namespace
