// What the fuzz targets check beyond the sanitizers: a fault ends the run
// with what was broken, and a reader's message for a rejected input names
// the input and is one line of printable text.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "fuzzer: %s\n", what);
    std::abort();
}

inline void checkMessage(const std::string& message, const char* name) {
    const size_t n = std::strlen(name);
    if (message.compare(0, n, name) != 0 || message.size() <= n || message[n] != ':')
        broken("a message that does not start with the input's name");
    for (char c : message)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            broken("a raw byte (or a line break) in the message");
}
