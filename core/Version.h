#pragma once

// The version comes from the build (project() in CMakeLists.txt), generated
// into BuildConfig.h; this header stays for the code that names it.

// lib
#include "BuildConfig.h"
