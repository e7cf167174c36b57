// SPDX-License-Identifier: GPL-2.0-or-later
// What the adapters' core has to say to the person running the program (a
// setting of the environment it cannot read), and where it goes. The
// exported module says nothing.
#pragma once

#include <cstdio>
#include <string>

namespace filter {

// Where the messages go, and the program's name each starts with (stderr
// and "fft" unless set; an adapter sets them once, before its first frame).
void SetMessages(std::FILE* stream, const char* name);

// "NAME: text" and a line break, one message at a time.
void SayMessage(const std::string& text);

}  // namespace filter
