// lib
#include "Application.h"

// GoogleTest
#include <gtest/gtest.h>

// The window tests need one application object for the whole run.
int main(int argc, char **argv)
{
    // The window tests never need a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests fork without starting afresh, so the child sees the
    // parent's settings folder and window.
    GTEST_FLAG_SET(death_test_style, "fast");
    orvane::OrvaneApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
