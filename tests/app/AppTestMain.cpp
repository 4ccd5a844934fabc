// lib
#include "Application.h"

// Qt
#include <QDir>
#include <QFile>

// GoogleTest
#include <gtest/gtest.h>

namespace {

// Settings, the runtime folder and the processor caches go to the build
// tree: a test run must not read or change what the user has at home.
void KeepAwayFromHome()
{
    const QString home = QStringLiteral(ORVANE_APP_TEST_HOME);
    const struct {
        const char *variable;
        const char *folder;
    } places[] = {{"XDG_CONFIG_HOME", "config-home"},
                  {"XDG_RUNTIME_DIR", "runtime"},
                  {"XDG_CACHE_HOME", "cache"}};
    for (const auto &place : places) {
        const QString path = home + QLatin1Char('/') + QLatin1String(place.folder);
        // A death test's child starts afresh with what its test set.
        if (!qEnvironmentVariableIsEmpty(place.variable)) {
            continue;
        }
        QDir().mkpath(path);
        qputenv(place.variable, QFile::encodeName(path));
    }
    // The runtime folder must be the user's alone, or Qt complains.
    QFile::setPermissions(home + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

// The window tests need one application object for the whole run.
int main(int argc, char **argv)
{
    // The window tests never need a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    KeepAwayFromHome();
    ::testing::InitGoogleTest(&argc, argv);
    // A child that forks without starting afresh would inherit the display
    // connection and its threads, and can hang.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    orvane::OrvaneApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
