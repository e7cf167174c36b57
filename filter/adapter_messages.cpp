// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/adapter_messages.h"

#include <mutex>

namespace filter {
namespace {

// Holds one process-wide destination and name, guarded by a mutex so that messages from several
// threads stay whole.
std::mutex messagesMutex;
std::FILE* messageStream = nullptr;  // stderr
const char* messageName = "fft";

}  // namespace

void SetMessages(std::FILE* stream, const char* name) {
    const std::lock_guard lock(messagesMutex);
    messageStream = stream;
    // Only the pointer is kept, so the string must outlive every later SayMessage.
    messageName = name;
}

void SayMessage(const std::string& text) {
    const std::lock_guard lock(messagesMutex);
    std::fprintf(messageStream != nullptr ? messageStream : stderr, "%s: %s\n", messageName,
                 text.c_str());
}

}  // namespace filter
