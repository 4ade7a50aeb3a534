// Feeds arbitrary bytes to the font list reader as a list file. The glyph
// folder holds a valid file of each extension, a short one, a wrong one, a
// folder and a FIFO without a writer (which must not block the reader).
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_input_file.h"
#include "fuzz/fuzz_support.h"
#include "sources/font_list.h"

namespace {

using namespace panelcast;
using fuzz::Require;

// Creates or empties the file at path and writes the bytes into it. A file that cannot be opened
// ends the run through Require.
void WriteFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    Require(f != nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string gFolder;

void RemoveGlyphFolder() {
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
}

std::string MakeGlyphFolder() {
    // mkdtemp replaces the six X characters in place, so the template must be a writable array.
    // The folder is stored in gFolder before atexit is called, so RemoveGlyphFolder removes it and
    // everything inside it when the process exits.
    char templ[] = "/tmp/panelcast-fuzz-fonts-XXXXXX";
    Require(mkdtemp(templ) != nullptr);
    const std::string dir = templ;
    gFolder = dir;
    std::atexit(RemoveGlyphFolder);
    WriteFile(dir + "/a.gly", "GUIP\x05\x07");
    WriteFile(dir + "/b.GLY", "GUIP");
    WriteFile(dir + "/aa2.gly", "GUIPdata");
    WriteFile(dir + "/c.gly", "GUI");
    WriteFile(dir + "/d.gly", "GIF89a");
    WriteFile(dir + "/e.Gly", "GUIP");
    mkdir((dir + "/sub.gly").c_str(), 0700);
    WriteFile(dir + "/sub.gly/x.gly", "GUIP");
    mkfifo((dir + "/fifo.gly").c_str(), 0600);
    return dir;
}

class CheckingUi : public fuzz::SilentUi {
public:
    explicit CheckingUi(std::string path) : path_(std::move(path)) {}
    // Each box must be an error with only OK, captioned with the list's path. Its text must start
    // with "Error on line " and end with "\nAborting...", which is 12 characters. The size test
    // keeps the compare inside the text.
    MsgAnswer MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                         MsgButtons buttons) override {
        Require(icon == MsgIcon::Error && buttons == MsgButtons::Ok && caption == path_);
        Require(text.rfind("Error on line ", 0) == 0 && text.size() > 12 &&
                text.compare(text.size() - 12, 12, "\nAborting...") == 0);
        ++boxes;
        return MsgAnswer::Ok;
    }
    int boxes = 0;

private:
    std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static, so the folder is made on the first input and reused after that.
    static const std::string folder = MakeGlyphFolder();
    const std::string path = fuzz::MemoryInputFile("fonts", data, size);

    // Kept across inputs, so a failed load has to clear what an earlier input accepted; the
    // fontCount check below tests this.
    static FontList fonts;
    CheckingUi ui(path);
    // Starts outside the valid range, so the range check below proves the reader wrote a count.
    int accepted = -1;
    const bool ok = LoadFontList(path, folder, fonts, &ui, &accepted);
    // A load fails exactly when a box was shown, and it shows at most one.
    Require(ok == (ui.boxes == 0));
    Require(ui.boxes <= 1);
    Require(accepted >= 0 && accepted <= kMaxFonts);
    if (!ok) {
        Require(fonts.fontCount == 0);
        return 0;
    }
    Require(fonts.fontCount == accepted);
    for (int i = 0; i < fonts.fontCount; ++i) {
        const FontEntry& e = fonts.entries[static_cast<size_t>(i)];
        const std::string_view alias = e.Alias();
        Require(!alias.empty() && alias.size() <= kMaxAliasLength);
        // The alias view can be shorter than its array; every byte past it must be zero.
        for (size_t k = alias.size(); k < e.alias.size(); ++k) Require(e.alias[k] == '\0');
        Require(e.fontPath.size() <= kMaxFontPathLength);
        // The first folder.size()+1 characters must be the folder plus a slash. For a folder
        // "/tmp/f", that means the first 7 characters are "/tmp/f/".
        Require(e.fontPath.compare(0, folder.size() + 1, folder + "/") == 0);
        const int kind = static_cast<int>(FontKindOf(e.fontPath));
        Require(kind >= 0 && kind <= 4);
    }
    return 0;
}
