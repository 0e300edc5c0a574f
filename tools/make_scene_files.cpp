// Writes the scene files of the seven built-in scenes into scene-files/
// (run from the source folder): every body of each builder, in the builder's
// order, with its exact values, so that a file builds the same scene to the
// bit. The builders stay the definition; a test holds the files to them.
#include <cctype>
#include <cstdio>
#include <string>

#include "scenes/scene_file.h"
#include "scenes/scenes.h"

int main() {
    int failures = 0;
    for (int i = 0; i < BuiltInSceneCount; ++i) {
        std::string name = BuiltInScenes[i].name;
        for (char& c : name)
            if (c == ' ') c = '-';
        const std::string path = "scene-files/" + std::to_string(i + 1) + "-" + name + ".json";
        const std::string text = sceneFileText(BuiltInScenes[i].describe());
        FILE* file = std::fopen(path.c_str(), "w");
        if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0) {
            std::fprintf(stderr, "make_scene_files: cannot write %s\n", path.c_str());
            ++failures;
            continue;
        }
        std::printf("%s: %zu bytes\n", path.c_str(), text.size());
    }
    return failures == 0 ? 0 : 1;
}
