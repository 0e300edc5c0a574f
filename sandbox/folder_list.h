// The folders of scene files opened before in the scene picker: a small
// text file the program reads at its start and writes when a folder is
// opened, so that the picker lists their scenes again next time.
//
// The file is $XDG_STATE_HOME/tumbler/scene-folders (by default
// ~/.local/state/tumbler/scene-folders): one absolute folder path a line,
// the folder opened last first; empty lines and lines starting with '#' are
// skipped. Like every file the program reads it is untrusted: a file that
// breaks a rule is refused whole with the file, line and problem named.
#pragma once

#include <string>
#include <vector>

#include "base/data_file.h"

// 64 folders of at most MaxFolderPath bytes fit in far less.
constexpr DataFileKind FolderListKind{"folder list", 256u << 10};
constexpr size_t MaxFolderPath = 4096;
constexpr size_t MaxListedFolders = 64;

// Where the list lives: XDG_STATE_HOME, else HOME/.local/state, then
// tumbler/scene-folders; "" when neither variable is set (nothing is kept).
std::string folderListPath();

// The folders of a list's text; name is the file as messages name it. False
// with error set ("scene-folders:3: not an absolute path: \"scenes\"") for
// a text that breaks a rule; folders is then empty.
bool parseFolderList(const char* text, size_t size, const char* name, std::vector<std::string>& folders,
                     std::string& error);
// Reads the list at path; a missing file is an empty list, not an error.
bool readFolderList(const std::string& path, std::vector<std::string>& folders, std::string& error);
// folder first, the others after it without it, at most MaxListedFolders.
void rememberFolder(std::vector<std::string>& folders, const std::string& folder);
// Writes the list (its folder made if missing) through a file beside it
// renamed over it, so that a reader never sees half a list.
bool writeFolderList(const std::string& path, const std::vector<std::string>& folders, std::string& error);
