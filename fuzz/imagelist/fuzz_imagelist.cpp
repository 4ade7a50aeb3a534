// Feeds arbitrary bytes to the image list reader as a list file beside a few
// real files: it either accepts the list with one absolute path per line or
// refuses it with one box, and what it saves reads back the same.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_input_file.h"
#include "fuzz/fuzz_support.h"
#include "pictures/image_list.h"

namespace {

using namespace panelcast;
using fuzz::CountingUi;
using fuzz::Require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Files the list may name: a.bmp and b.gif beside it.
    static const bool made = [] {
        const uint8_t none = 0;
        return !fuzz::WriteInputFile("a.bmp", &none, 0).empty() && !fuzz::WriteInputFile("b.gif", &none, 0).empty();
    }();
    Require(made);
    const std::string path = fuzz::WriteInputFile("input.lst", data, size);
    if (path.empty()) return 0;

    std::vector<std::string> rows;
    CountingUi ui;
    const bool ok = LoadImageList(path, rows, &ui);
    Require(ok == (ui.boxes == 0));
    // The list loader only tells, it never asks, and always says something.
    Require(ui.questions == 0 && ui.emptyTexts == 0);
    if (!ok) return 0;
    for (const auto& row : rows) {
        Require(!row.empty() && row[0] == '/');
        Require(row.find('\n') == std::string::npos && row.find('\0') == std::string::npos);
    }
    // Saved and loaded again, the rows are the same.
    const std::string again = fuzz::WriteInputFile("again.lst", data, 0);
    std::string error;
    Require(SaveImageList(again, rows, &error));
    std::vector<std::string> reread;
    Require(LoadImageList(again, reread, &ui));
    Require(reread == rows);
    return 0;
}
