// The scenes the scene picker offers: the built-in scenes and every scene
// file found beside the program, in the installed data folder, in the
// current folder and in the folders opened before (sandbox/folder_list.h),
// grouped by where they were found, each with its description. Home and End
// go to the previous and next entry of this list.
//
// The list is made once at the program's start (and again for a folder
// opened in the picker) by reading every file; what it holds differs from
// machine to machine, so nothing a tick does may depend on it but through a
// scene request (sandbox/scene_request.h), which records the scene chosen,
// not its place in the list.
#pragma once

#include <string>
#include <vector>

// A scene to load: a built-in by index (0-6), or a scene file by path.
struct SceneChoice {
    int builtIn = -1;
    std::string file;  // when builtIn < 0
};

struct SceneEntry {
    SceneChoice choice;
    int group = 0;            // into SceneCatalog::groups
    std::string name;         // the scene's name, or the file's name where it does not load
    std::string description;  // its description, or why it does not load
    bool loads = true;
};

struct SceneCatalog {
    // Files a folder may add to the list; the rest are left out with a note.
    static constexpr size_t MaxFilesPerFolder = 500;

    std::vector<std::string> groups;   // "built-in scenes", "data folder /usr/share/tumbler/scene-files", ...
    std::vector<std::string> folders;  // each group's folder, as scanned ("" for the built-ins)
    std::vector<SceneEntry> entries;   // by group, each folder's files by name
    std::vector<std::string> openedBefore;  // the folder list as read or last written
    std::string listFile;                   // where it is kept ("" for nowhere)
    std::string problem;                    // the last problem with the list or a folder, for the picker

    // The built-in scenes alone.
    void addBuiltIns();
    // The scene files (*.json) of folder, as a group titled title; a folder
    // already in the list (the same real path) is not added twice. False
    // with problem set when the folder cannot be read (quietly: a folder
    // that may well not exist, such as the installed data folder of a
    // program run from its build folder).
    bool addFolder(const std::string& folder, const std::string& title, bool quietly = false);
    // The entry whose choice is the session's current scene, or -1.
    int find(int builtIn, const std::string& file) const;
};

// Every place the program looks: the built-ins; scene-files/ beside the
// program and in the installed data folder; the current folder; the
// folders the list at listFile names (a list that cannot be read leaves
// them out, with problem set).
void findScenes(SceneCatalog& catalog, const std::string& listFile);

// Opens a folder from the picker: its scenes join the list and it goes
// first in the folder list, which is written; false with catalog.problem
// set when the folder cannot be read or the list written.
bool openSceneFolder(SceneCatalog& catalog, const std::string& folder);

// Whether an entry matches what was typed into the picker's search: every
// word of it (split at spaces) in its name, description, file name or
// group, ignoring case.
bool entryMatches(const SceneCatalog& catalog, const SceneEntry& entry, const std::string& search);
