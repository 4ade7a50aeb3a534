/*
 * Reads and writes list files of image paths. Loading resolves each line to a full path, checks
 * that the file can be read and appends it to the caller's rows, stopping at the first problem
 * with a message; saving writes the rows back one per line through an atomic file write.
 */
#include "image/image_list.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/file_reader.h"
#include "platform/file_writer.h"
#include "sources/text_file.h"

namespace panelcast {

bool LoadImageList(const std::string& listPath, std::vector<std::string>& rows, Ui* ui, size_t rowsBefore) {
    TextFile file;
    if (!file.Open(listPath)) {
        ShowError(ui, file.Error(), listPath);
        return false;
    }
    // The list file's folder: the current directory when the path has no slash, the root for
    // "/name", otherwise everything before the last slash.
    const size_t slash = listPath.find_last_of('/');
    std::filesystem::path folder = slash == std::string::npos ? std::filesystem::current_path()
                                   : slash == 0               ? std::filesystem::path("/")
                                                              : std::filesystem::path(listPath.substr(0, slash));
    std::error_code ec;
    folder = std::filesystem::absolute(folder, ec);

    std::string line;
    size_t lineNumber = 0;
    while (file.ReadLine(line)) {
        ++lineNumber;
        // rowsBefore counts rows the caller already holds, so the limit covers them too; it is
        // tested as each line is read, so only a line beyond the limit fails.
        if (rowsBefore + rows.size() >= kMaxImageRows) {
            ShowError(ui,
                      "Too many images and fonts: the directory holds at most " + std::to_string(kMaxImageRows) +
                          " of them.\nAborting list load",
                      listPath);
            return false;
        }
        const std::string name(UpToNul(line));
        // Absolute names stay as written; relative ones are joined to the folder and normalised,
        // so "../a.bmp" in "/x/y/list.lst" becomes "/x/a.bmp".
        const std::filesystem::path full =
            (!name.empty() && name[0] == '/') ? std::filesystem::path(name) : (folder / name).lexically_normal();
        const int err = name.empty() ? ENOENT : ReadableError(full.string());
        if (err != 0) {
            // The system's text, then which line named which file: the list
            // itself was read.
            const std::string where = listPath + ":" + std::to_string(lineNumber) + ": ";
            const std::string cause = name.empty() ? where + "an empty line names no image"
                                                   : where + full.string() + ": " + std::strerror(err);
            ShowError(ui, std::string(std::strerror(err)) + "\nAborting list load\n" + cause, listPath);
            return false;
        }
        rows.push_back(full.string());
    }
    // End of file and a read error both end the loop; Failed tells them apart.
    if (file.Failed()) {
        ShowError(ui, file.Error() + "\nAborting list load", listPath);
        return false;
    }
    return true;
}

bool SaveImageList(const std::string& listPath, const std::vector<std::string>& rows, std::string* error) {
    std::string text;
    // Every row, the last included, ends in a line feed; no rows give an empty file.
    for (const auto& row : rows) text += row + "\n";
    return WriteFileAtomically(listPath, text, error);
}

}  // namespace panelcast
