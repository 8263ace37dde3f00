#pragma once

// The Qt application the skin code expects (fonts, images), made once per fuzzer
// process on the offscreen platform.

#include <QGuiApplication>
#include <cstdlib>

inline void EnsureFuzzApplication() {
  static int argc = 1;
  static char name[] = "fuzzer";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
}
