/*
 * Builds Qt fonts sized in pixels, raising heights below 1 because setPixelSize rejects them.
 */
#include "app/qt/QtFont.h"

#include <QStringList>

QFont QtFont(const TFontValue& AFont) {
  QFont font;
  font.setFamilies({QString::fromStdString(AFont.Name), QStringLiteral("Cantarell")});
  font.setPixelSize(AFont.Height > 0 ? AFont.Height : 1);
  font.setBold(AFont.Bold);
  return font;
}
