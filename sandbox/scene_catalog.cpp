/*
 * Builds the list of scenes to pick from and searches it. findScenes puts the built-ins first,
 * then a group for each folder it can add; addFolder reads and parses the scene files there, so an
 * entry already carries its title or the reason it does not load. groups and folders grow together
 * and an entry's group indexes both, so neither may be extended alone. A failure lands in problem,
 * where a later one replaces it.
 */
#include "sandbox/scene_catalog.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

#include "base/data_file.h"
#include "sandbox/folder_list.h"
#include "scenes/scene_file.h"
#include "scenes/scenes.h"

namespace {

// Gives the empty string when the path does not resolve, which addFolder and openSceneFolder take
// as a failure.
std::string realFolder(const std::string& folder) {
    char resolved[PATH_MAX];
    return ::realpath(folder.c_str(), resolved) ? std::string(resolved) : std::string();
}

bool endsWith(const std::string& text, const char* tail) {
    const size_t n = std::char_traits<char>::length(tail);
    // The size test comes first: the unsigned subtraction would wrap for a text shorter than the
    // tail.
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

void SceneCatalog::addBuiltIns() {
    groups.push_back("built-in scenes");
    // Keeps folders in step with groups; addFolder passes over the empty name when it looks for
    // duplicates.
    folders.push_back("");
    const int group = static_cast<int>(groups.size()) - 1;
    for (int i = 0; i < BuiltInSceneCount; ++i) {
        SceneEntry e;
        e.choice.builtIn = i;
        e.group = group;
        e.name = std::to_string(i + 1) + " " + BuiltInScenes[i].name;
        e.description = BuiltInScenes[i].describe().description;
        entries.push_back(e);
    }
}

bool SceneCatalog::addFolder(const std::string& folder, const std::string& title, bool quietly) {
    const std::string real = realFolder(folder);
    if (real.empty()) {
        // quietly silences only a path that does not resolve; a folder that resolves but cannot be
        // opened sets problem either way.
        if (!quietly) problem = "cannot open the folder " + quoted(folder, 200);
        return false;
    }
    // Both sides are resolved, so a link to a listed folder counts as listed: the call succeeds
    // and the group found first stays.
    for (const std::string& f : folders)
        if (!f.empty() && realFolder(f) == real) return true;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        problem = "cannot open the folder " + quoted(folder, 200);
        return false;
    }
    std::vector<std::string> names;
    size_t skipped = 0;
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name[0] == '.' || !endsWith(name, ".json")) continue;
        if (names.size() == MaxFilesPerFolder) {
            ++skipped;
            continue;
        }
        names.push_back(name);
    }
    ::closedir(dir);
    // Numbered names by their numbers (2-... before 10-...), then the others
    // by name.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const bool na = std::isdigit(static_cast<unsigned char>(a[0])) != 0;
        const bool nb = std::isdigit(static_cast<unsigned char>(b[0])) != 0;
        if (na != nb) return na;
        // 2-a.json gives 2 and 10-b.json gives 10, so 2 comes first although "10" is the smaller
        // text. Equal numbers, as in 2-a and 02-b, are ordered by the text.
        const long ia = na ? std::atol(a.c_str()) : 0, ib = nb ? std::atol(b.c_str()) : 0;
        return ia != ib ? ia < ib : a < b;
    });
    if (skipped > 0)
        problem = quoted(folder, 200) + " holds more than " + std::to_string(MaxFilesPerFolder) +
                  " scene files; the first " + std::to_string(MaxFilesPerFolder) + " are listed";
    groups.push_back(title);
    folders.push_back(folder);
    const int group = static_cast<int>(groups.size()) - 1;
    const std::string prefix = folder == "." ? "" : folder + (endsWith(folder, "/") ? "" : "/");
    for (const std::string& name : names) {
        SceneEntry e;
        e.choice.file = prefix + name;
        e.group = group;
        struct stat status {};
        // stat follows links, so a link to a regular file is kept; a directory with a .json name
        // is left out.
        if (::stat(e.choice.file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        std::string text, error;
        SceneDescription scene;
        // Parsing runs only if reading succeeded. A file failing either step still gets an entry,
        // under its file name and with the error as description.
        e.loads = readDataFile(e.choice.file.c_str(), SceneFileKind, text, error) &&
                  parseSceneFileText(e.choice.file.c_str(), text, scene, error);
        e.name = e.loads && !scene.name.empty() ? scene.name : name;
        e.description = e.loads ? scene.description : error;
        entries.push_back(e);
    }
    return true;
}

int SceneCatalog::find(int builtIn, const std::string& file) const {
    for (size_t i = 0; i < entries.size(); ++i) {
        const SceneChoice& c = entries[i].choice;
        // A built-in is matched by index alone, a file by the exact text of its path, so another
        // spelling of the same path is not found.
        if (builtIn >= 0 ? c.builtIn == builtIn : c.builtIn < 0 && c.file == file) return static_cast<int>(i);
    }
    return -1;
}

void findScenes(SceneCatalog& catalog, const std::string& listFile) {
    catalog.addBuiltIns();
    const std::vector<std::string> candidates = dataFolderCandidates();
    if (candidates.size() > 1) catalog.addFolder(candidates[1] + "/scene-files", "beside the program", true);
    if (candidates.size() > 2) catalog.addFolder(candidates[2] + "/scene-files", "installed data folder", true);
    catalog.addFolder(".", "current folder", true);
    catalog.listFile = listFile;
    std::string error;
    if (!readFolderList(listFile, catalog.openedBefore, error)) catalog.problem = error;
    for (const std::string& folder : catalog.openedBefore) catalog.addFolder(folder, "opened before");
}

bool openSceneFolder(SceneCatalog& catalog, const std::string& folder) {
    const std::string real = realFolder(folder);
    if (real.empty()) {
        catalog.problem = "cannot open the folder " + quoted(folder, 200);
        return false;
    }
    // An already listed folder passes here too, and so is still remembered. If the write below
    // fails, the scenes stay in the list although the result is false.
    if (!catalog.addFolder(real, "opened")) return false;
    rememberFolder(catalog.openedBefore, real);
    std::string error;
    if (!writeFolderList(catalog.listFile, catalog.openedBefore, error)) {
        catalog.problem = error;
        return false;
    }
    return true;
}

bool entryMatches(const SceneCatalog& catalog, const SceneEntry& entry, const std::string& search) {
    const std::string haystack = lower(entry.name + " " + entry.description + " " + entry.choice.file + " " +
                                       catalog.groups[static_cast<size_t>(entry.group)]);
    const std::string wanted = lower(search);
    for (size_t at = 0; at < wanted.size();) {
        // min turns "no more spaces" into the end of the text. For "box  top" the words are "box",
        // an empty one at 4 that is skipped, and "top"; an empty search matches every entry.
        const size_t space = std::min(wanted.find(' ', at), wanted.size());
        if (space > at && haystack.find(wanted.substr(at, space - at)) == std::string::npos) return false;
        at = space + 1;
    }
    return true;
}
