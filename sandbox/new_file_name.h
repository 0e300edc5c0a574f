// Names for files the program writes on request (screenshots, recordings).
#pragma once

#include <string>

// tumbler-YYYYMMDD-HHMMSS.EXTENSION in the current folder, local time, with
// -2, -3, ... appended when that name is taken.
std::string newFileName(const char* extension);
