/*
 * Builds a time-stamped name in the current folder and counts up from 2 until access finds no file
 * of that name; it creates nothing itself.
 */
#include "sandbox/new_file_name.h"

#include <unistd.h>

#include <ctime>

std::string newFileName(const char* extension) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = std::string("tumbler-") + stamp;
    std::string name = base + "." + extension;
    for (int n = 2; ::access(name.c_str(), F_OK) == 0; ++n) name = base + "-" + std::to_string(n) + "." + extension;
    return name;
}
