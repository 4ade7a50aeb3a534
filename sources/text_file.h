// Reading the user's text files (image lists, macro files, font lists) the
// way the system always has: bytes unchanged, a carriage return directly
// before a line feed dropped (so CR LF files behave exactly as LF files), lines
// read either in fixed-size pieces or whole. A UTF-8 byte-order mark at the
// start is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_reader.h"

namespace panelcast {

class TextFile {
public:
    TextFile() = default;
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // Opens a regular file for reading. On failure Error() holds the
    // system's description of it. Opening never blocks, and anything but a
    // regular file (a FIFO, a device, a folder) is refused: its reading
    // might never end.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return file_.IsOpen(); }

    // Reads the next piece of a line: characters up to and including the next
    // line feed, but at most maxChars of them; the rest of a longer line comes
    // with the next call. Returns false at the end of the file (nothing read)
    // or after a read error.
    bool ReadPiece(std::string& out, size_t maxChars);

    // Reads the next whole line without its line feed. Returns false at the end
    // of the file (nothing read), after a read error, or at a line longer than
    // kMaxLineChars (a failure: no list line or font line is nearly so long).
    bool ReadLine(std::string& out);
    static constexpr size_t kMaxLineChars = 65536;

    // True once a read failed; Error() then describes the failure.
    bool Failed() const { return failed_; }
    const std::string& Error() const { return error_; }

private:
    int Get();   // next character with CR LF turned into LF; -1 at the end
    int Peek();  // next raw byte without consuming it; -1 at the end
    bool Fill();

    FileReader file_;
    bool eof_ = false;
    bool failed_ = false;
    std::string error_;
    uint8_t buffer_[16384];
    size_t pos_ = 0;
    size_t len_ = 0;
};

// The text of a line as C string handling sees it: everything before its
// first NUL byte.
std::string_view UpToNul(std::string_view line);

}  // namespace panelcast
