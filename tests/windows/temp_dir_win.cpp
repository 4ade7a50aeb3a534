// TempDir on Windows: a new folder under the temporary folder.
#include <windows.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace panelcast::testing {

// Tries up to 1000 names built from the process id, the tick count modulo 100000 and the attempt
// number. create_directory returns false when the name already exists, so each retry differs at
// least by its counter. If every attempt fails, construction throws and no folder is owned.
TempDir::TempDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        const std::filesystem::path p =
            base / ("panelcast-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(GetTickCount64() % 100000) + "-" + std::to_string(attempt));
        if (std::filesystem::create_directory(p)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

// Uses the error_code overload, so a folder that is still in use or already gone does not throw
// out of the destructor.
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// Subfolders named in `name` are created before the file is opened. The stream truncates any
// existing file and writes the bytes unchanged. The result is File(name), so callers get the same
// form of path as File gives.
std::string TempDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::filesystem::path p = path_ / PathFromUtf8(name);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return File(name);
}

std::string TempDir::WriteText(const std::string& name, const std::string& text) const {
    return Write(name, std::vector<uint8_t>(text.begin(), text.end()));
}

// Opens the UTF-8 path in binary mode. A file that cannot be opened yields an empty vector, the
// same as an empty file.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace panelcast::testing
