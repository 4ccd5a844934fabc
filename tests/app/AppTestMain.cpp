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
    // A child that forks without starting afresh would inherit the display
    // connection and its threads, and can hang.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    orvane::OrvaneApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
