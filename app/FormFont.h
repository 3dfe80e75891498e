#pragma once

#include <QFont>
#include <QRect>

// The window was laid out for a font whose text height (QFontMetrics::height()) is this many
// pixels; with any other height every position and size is scaled by the ratio.
constexpr int kDesignTextHeight = 13;

// The window's font: "MS Sans Serif" where it is installed, otherwise the plain sans-serif face
// that the project installs; characters 11 pixels high, bold when ABold is set.
QFont FormFont(bool ABold);

// AValue, laid out for kDesignTextHeight, scaled to a text height of ATextHeight:
// round(AValue * ATextHeight / kDesignTextHeight), halves rounded up.
int ScaleToTextHeight(int AValue, int ATextHeight);

// ARect with its position and size scaled as ScaleToTextHeight does.
QRect ScaleToTextHeight(const QRect& ARect, int ATextHeight);
