// lib
#include "CommandLine.h"

// Std
#include <clocale>
#include <cstdio>

int main(int argc, char **argv)
{
    // The listing header's date follows the user's locale.
    std::setlocale(LC_TIME, "");
    return orvane::RunCommandLine(argc, argv, stdout, stderr);
}
