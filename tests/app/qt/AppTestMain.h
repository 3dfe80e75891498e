#pragma once

#include <QTest>

#include "app/Application.h"
#include "app/qt/QtApplication.h"
#include "app/qt/QtWidgetSet.h"

// main() of a window test: runs the test class ATestClass with the program's own application
// and screen objects over the Qt backend, whose toolkit application stays running when a window
// closes.
#define RUMMAGE_APP_TEST_MAIN(ATestClass)                     \
  int main(int argc, char** argv) {                           \
    TQtWidgetSet widgets;                                     \
    widgets.QtApplication().setQuitOnLastWindowClosed(false); \
    TApplication application(widgets);                        \
    TScreen screen(widgets);                                  \
    Application = &application;                               \
    Screen = &screen;                                         \
    ATestClass test;                                          \
    const int status = QTest::qExec(&test, argc, argv);       \
    Screen = nullptr;                                         \
    Application = nullptr;                                    \
    return status;                                            \
  }
