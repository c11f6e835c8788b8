// The main of every test program that needs a Qt application: the one application object for all
// of its tests, made before they run, on the offscreen platform unless the environment names
// another. KV_TEST_WIDGETS picks QApplication, KV_TEST_GUI QGuiApplication (text is drawn), over
// QCoreApplication.
#include <gtest/gtest.h>

#include <cstdlib>

#if KV_TEST_WIDGETS
#include <QApplication>
using TApp = QApplication;
#elif KV_TEST_GUI
#include <QGuiApplication>
using TApp = QGuiApplication;
#else
#include <QCoreApplication>
using TApp = QCoreApplication;
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  TApp app(argc, argv);
  return RUN_ALL_TESTS();
}
