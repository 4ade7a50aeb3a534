/*
 * Reads and writes list files of image paths. Both readers resolve each line the same way, against
 * the list's folder made absolute; LoadImageList also checks that every named file opens and stops
 * at the first that does not or at the row limit, while ListedImagePaths checks nothing.
 * SaveImageList writes the rows back one per line.
 */
#include "pictures/image_list.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/path_text.h"
#include "platform/file_reader.h"
#include "platform/file_writer.h"
#include "sources/text_file.h"

namespace panelcast {
namespace {

// The folder relative lines resolve against: the list's own, made absolute.
std::filesystem::path ListFolder(const std::string& listPath) {
    const std::filesystem::path folder = PathFromUtf8(listPath).parent_path();
    std::error_code ec;
    // A list named without a folder resolves against the current directory; the error_code
    // overloads do not throw, giving an empty path on failure.
    return folder.empty() ? std::filesystem::current_path(ec) : std::filesystem::absolute(folder, ec);
}

// An absolute line stays as it is written; a relative one is taken from the
// list's folder.
std::filesystem::path ResolveListLine(const std::filesystem::path& folder, const std::string& name) {
    const std::filesystem::path line = PathFromUtf8(name);
    // lexically_normal drops "." and ".." by text alone: folder /a/lists and line ../img/x.bmp
    // give /a/img/x.bmp.
    return line.is_absolute() ? line : (folder / line).lexically_normal();
}

}  // namespace

bool LoadImageList(const std::string& listPath, std::vector<std::string>& rows, Ui* ui, size_t rowsBefore) {
    TextFile file;
    if (!file.Open(listPath)) {
        ShowError(ui, file.Error(), listPath);
        return false;
    }
    const std::filesystem::path folder = ListFolder(listPath);

    std::string line;
    size_t lineNumber = 0;
    while (file.ReadLine(line)) {
        ++lineNumber;
        // Checked before each line is added, so with rowsBefore 65530 four rows are kept and the
        // fifth line stops the load.
        if (rowsBefore + rows.size() >= kMaxImageRows) {
            ShowError(ui,
                      "Too many images and fonts: the directory holds at most " + std::to_string(kMaxImageRows) +
                          " of them.\nAborting list load",
                      listPath);
            return false;
        }
        const std::string name(UpToNul(line));
        const std::filesystem::path full = ResolveListLine(folder, name);
        // An empty name is given ENOENT without trying to open anything.
        const int err = name.empty() ? ENOENT : ReadableError(Utf8FromPath(full));
        if (err != 0) {
            // The system's text, then which line named which file: the list
            // itself was read.
            const std::string where = listPath + ":" + std::to_string(lineNumber) + ": ";
            const std::string cause = name.empty() ? where + "an empty line names no image"
                                                   : where + Utf8FromPath(full) + ": " + std::strerror(err);
            ShowError(ui, std::string(std::strerror(err)) + "\nAborting list load\n" + cause, listPath);
            return false;
        }
        rows.push_back(Utf8FromPath(full));
    }
    if (file.Failed()) {
        ShowError(ui, file.Error() + "\nAborting list load", listPath);
        return false;
    }
    return true;
}

std::vector<std::string> ListedImagePaths(const std::string& listPath) {
    std::vector<std::string> paths;
    TextFile file;
    if (!file.Open(listPath)) return paths;
    const std::filesystem::path folder = ListFolder(listPath);
    std::string line;
    // The limit is tested first, so no line past it is read; empty lines take no place.
    while (paths.size() < kMaxImageRows && file.ReadLine(line)) {
        const std::string name(UpToNul(line));
        if (!name.empty()) paths.push_back(Utf8FromPath(ResolveListLine(folder, name)));
    }
    return paths;
}

bool SaveImageList(const std::string& listPath, const std::vector<std::string>& rows, std::string* error) {
    std::string text;
    // No rows give an empty file.
    for (const auto& row : rows) text += row + "\n";
    return WriteFileAtomically(listPath, text, error);
}

}  // namespace panelcast
