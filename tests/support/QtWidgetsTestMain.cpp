// Test entry for code with widgets: a QApplication (offscreen in the test runs), its event loop
// for queued signals, timers and modal dialogs answered by a timer.
#include "QtLeakSuppressions.h"

#include <QApplication>

#include <gtest/gtest.h>

extern "C" const char* __lsan_default_suppressions() { return qtLeakSuppressions(); }

int main(int argc, char** argv)
{
    // Tests never need a display, also when listed at build time.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
