// SPDX-License-Identifier: MIT
// The library's release number. It comes from the build (DJSON_VERSION_TEXT,
// set from the project's version), the one place where the number is written.
#include "cjsonapi.h"

#ifndef DJSON_VERSION_TEXT
#error "DJSON_VERSION_TEXT must be set by the build"
#endif

extern "C" DJSON_API const char *djson_version(void)
{
    return DJSON_VERSION_TEXT;
}
