// libFuzzer target for the folder list of the scene picker
// (sandbox/folder_list.h): each input is read as the list's text.
//
// Beyond what the sanitizers catch, it checks what the reader promises: a
// rejected input comes with one printable line naming it and leaves no
// folders; an accepted one gives at most MaxListedFolders absolute paths of
// printable bytes, each at most MaxFolderPath long, written back and read
// again to the same list.
#include <cstdint>
#include <string>
#include <vector>

#include "sandbox/folder_list.h"
#include "tests/fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> folders;
    std::string message;
    if (!parseFolderList(reinterpret_cast<const char*>(data), size, "scene-folders", folders, message)) {
        checkMessage(message, "scene-folders");
        if (!folders.empty()) broken("folders kept from a rejected list");
        return 0;
    }
    if (folders.size() > MaxListedFolders) broken("more folders than allowed");
    std::string text;
    for (const std::string& f : folders) {
        if (f.empty() || f[0] != '/' || f.size() > MaxFolderPath) broken("a folder that breaks the rules");
        for (char c : f)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) broken("a control byte in a folder");
        text += f + "\n";
    }
    std::vector<std::string> again;
    if (!parseFolderList(text.data(), text.size(), "again", again, message) || again != folders)
        broken("the list written back does not read to the same folders");
    return 0;
}
