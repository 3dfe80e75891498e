#pragma once

#include <QFont>

#include "platform/PublishedProperty.h"

// AFont as a Qt font: its face where it is installed, otherwise the plain sans-serif face that
// the project installs (Cantarell: at 11 pixels bold it has the same 13-pixel text height, and
// every caption fits its control); its character height in pixels; bold or not.
QFont QtFont(const TFontValue& AFont);
