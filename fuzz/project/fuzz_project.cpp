// Feeds arbitrary bytes to the project file reader as the text of a file in
// a fixed folder. Reading must end with a project or a reason, never both;
// the nesting and size bounds hold before the parser runs; and a project
// that was read writes back to text that reads as the same project.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "ops/project.h"

namespace {

using namespace panelcast;
using fuzz::Require;

// Where the project file would be: never touched, paths only resolve
// against it.
constexpr const char* kFolder = "/nonexistent/panelcast-fuzz/project";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Project project;
    std::string error;
    const bool ok = ProjectFromText(text, kFolder, project, error);
    Require(ok == error.empty());
    if (!ok) return 0;

    // A file the reader took is a few levels deep at most.
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    Require(deepest <= 32);

    // What was read is written back and read again unchanged.
    std::string written;
    Require(ProjectToText(project, kFolder, written, error));
    Project again;
    Require(ProjectFromText(written, kFolder, again, error));
    Require(SameProject(project, again));
    Require(again.header.fromProjectFile == !again.header.path.empty());
    return 0;
}
