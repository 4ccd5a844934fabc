// lib
#include "AboutDialog.h"
#include "Application.h"
#include "MainWindow.h"

// Std
#include <exception>

int main(int argc, char *argv[])
{
    orvane::OrvaneApplication application(argc, argv);
    try {
        orvane::MainWindow window;
        window.move(192, 107);
        orvane::AboutDialog about(&window);
        window.SetAboutDialog(&about);
        window.show();
        application.exec();
    } catch (const std::exception &e) {
        application.showException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        application.showException(QString());
    }
    return 0;
}
