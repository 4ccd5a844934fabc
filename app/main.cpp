// lib
#include "AboutForm.h"
#include "Application.h"
#include "Mainform.h"

// Std
#include <exception>

int main(int argc, char *argv[])
{
    orvane::OrvaneApplication application(argc, argv);
    try {
        orvane::TPicForm PicForm;
        PicForm.move(192, 107);
        orvane::TAboutBox AboutBox(&PicForm);
        PicForm.SetAboutBox(&AboutBox);
        PicForm.show();
        application.exec();
    } catch (const std::exception &e) {
        application.showException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        application.showException(QString());
    }
    return 0;
}
