// SPDX-License-Identifier: GPL-2.0-or-later
// frei0r's interface. Its header has no extern "C" guard of its own, and
// the entry points must keep their C names. They are the only symbols the
// plug-in exports; everything else is built hidden.
#pragma once

extern "C" {
#pragma GCC visibility push(default)
#include <frei0r.h>
#pragma GCC visibility pop
}
