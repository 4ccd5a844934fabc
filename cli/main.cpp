// lib
#include "CommandLine.h"

// Std
#include <clocale>
#include <cstdio>
#include <string_view>

int main(int argc, char **argv)
{
    // The listing header's date follows the user's locale. Only a listing
    // has a date, and reading the locale's files is a good part of a short
    // run, so the other commands leave it.
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "disassemble") {
            std::setlocale(LC_TIME, "");
            break;
        }
    }
    return orvane::RunCommandLine(argc, argv, stdout, stderr);
}
