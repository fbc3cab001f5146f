#pragma once

// Qt names Windows' MSG without its definition, and a QMetaType of wavrel::Json asks
// whether JSON converts to it, which needs the whole type: the tests that keep JSON in
// their data tables see Windows' definition first.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// Windows' annotations of parameters, which would take these names from the tests.
#undef IN
#undef OUT
