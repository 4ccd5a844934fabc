// lib
#include "CommandLine.h"

// Std
#include <cstdio>

int main(int argc, char **argv)
{
    // No locale is set: every output, the listing header's date too, is the
    // same whatever the user's locale, and reading the locale's files would
    // be a good part of a short run.
    return orvane::RunCommandLine(argc, argv, stdout, stderr);
}
