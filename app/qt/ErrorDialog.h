#pragma once

#include <QString>

class QWidget;

// Shows AText in a modal message box of the error kind: titled "Error", with the error icon and
// one button "&OK", which is the default; centred on the screen. Returns when the user has
// closed it. AParent (may be null) is the window the box belongs to.
void ShowErrorDialog(const QString& AText, QWidget* AParent);
