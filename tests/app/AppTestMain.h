#pragma once

#include <QTest>

#include "app/Application.h"

// main() of a window test: runs the test class ATestClass under the program's own application
// object, which stays running when a window closes.
#define RUMMAGE_APP_TEST_MAIN(ATestClass)         \
  int main(int argc, char** argv) {               \
    TApplication application;                     \
    application.setQuitOnLastWindowClosed(false); \
    ATestClass test;                              \
    return QTest::qExec(&test, argc, argv);       \
  }
