// The one way the program opens a data file: mesh files today, scene files
// and recordings too. Every such file is untrusted input. A path may name
// anything (a device that never ends, a FIFO without a writer, a directory, a
// file of gigabytes), so a data file is opened without blocking, must be a
// regular file (a symbolic link to one is fine) no larger than the limit of
// its kind, and is read once into one buffer that the reader parses in place.
//
// Messages quote file text and paths only through quoted(), so nothing a
// file holds can reach the terminal as control bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DataFileKind {
    const char* name;   // "mesh file", as messages say it
    uint64_t maxBytes;  // larger files are refused before any byte is read
};

// Meshes: the sphere, the largest shipped mesh, is 17 kB; a mesh of a million
// triangles in this text format is about 60 MB and is beyond what the
// renderer's display lists draw at frame rate. 64 MiB leaves room for any
// mesh worth drawing and bounds what a hostile path can make the program read.
constexpr DataFileKind MeshFileKind{"mesh file", 64ull << 20};

// Reads the whole file at path into contents. On failure returns false with
// error set to a whole sentence naming the file and the problem, for example
//   cannot open mesh file "meshes/cube.msh": No such file or directory
//   mesh file "meshes/cube.msh" is a FIFO, not a regular file
//   mesh file "big.msh" is 3221225472 bytes, more than the 67108864 allowed
bool readDataFile(const char* path, const DataFileKind& kind, std::string& contents, std::string& error);

// The program's own data (meshes/, scene-files/) is looked for in the
// current folder, then beside the executable, then in the installed data
// folder as found from the executable's (<prefix>/bin/../share/tumbler,
// whatever the prefix): the first of these that holds a meshes/ folder
// serves the whole run. A program finds it once at its start and hands it
// to what reads data.
std::vector<std::string> dataFolderCandidates();
// The index of the first candidate that holds a meshes/ folder, or -1.
int firstDataFolder(const std::vector<std::string>& candidates);

struct DataFolder {
    std::string base;      // "" for the current folder, otherwise ending in '/'
    bool missing = false;  // no candidate holds meshes/ (base is then "")
    std::string tried;     // the places looked in, quoted, for the message

    // The search over the candidates.
    static DataFolder find();
    // relative ("meshes/cube.msh") in the data folder; where none was found,
    // relative as it is.
    std::string path(const char* relative) const { return base + relative; }
    // "no meshes folder found (looked in ...)", for a folder that is missing.
    std::string missingMessage() const { return "no meshes folder found (looked in " + tried + ")"; }
};

// text[0 .. size) in double quotes, safe to print: printable ASCII as it is,
// a quote or backslash escaped with a backslash, every other byte as \xHH;
// cut after maxChars characters of the text with "..." after the quote.
std::string quoted(const char* text, size_t size, size_t maxChars = 40);
std::string quoted(const std::string& text, size_t maxChars = 40);
