#include "app/FormFont.h"

#include <QStringList>

namespace {

// The face the window was designed with, then the one used where it is missing: at 11 pixels
// bold it has the same 13-pixel text height, and every caption fits its control.
const QStringList kFamilies = {QStringLiteral("MS Sans Serif"), QStringLiteral("Cantarell")};

constexpr int kCharacterPixels = 11;  // character height of the design font (8 points at 96 dpi)

}  // namespace

QFont FormFont(bool ABold) {
  QFont font;
  font.setFamilies(kFamilies);
  font.setPixelSize(kCharacterPixels);
  font.setBold(ABold);
  return font;
}

int ScaleToTextHeight(int AValue, int ATextHeight) {
  // Floor division keeps "halves up" right for negative values too.
  const long long twice = 2LL * AValue * ATextHeight + kDesignTextHeight;
  const long long divisor = 2LL * kDesignTextHeight;
  long long quotient = twice / divisor;
  if (twice % divisor != 0 && twice < 0) --quotient;
  return static_cast<int>(quotient);
}

QRect ScaleToTextHeight(const QRect& ARect, int ATextHeight) {
  return QRect(ScaleToTextHeight(ARect.x(), ATextHeight), ScaleToTextHeight(ARect.y(), ATextHeight),
               ScaleToTextHeight(ARect.width(), ATextHeight),
               ScaleToTextHeight(ARect.height(), ATextHeight));
}
