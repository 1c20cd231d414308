// A Qt application for the chart tests (fonts need one; the offscreen
// platform is enough) and small helpers shared by the chart tests.
#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>

inline void EnsureGuiApplication()
{
  if (QGuiApplication::instance() != nullptr)
    return;
  static int argc = 1;
  static char name[] = "test_charts";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
}
