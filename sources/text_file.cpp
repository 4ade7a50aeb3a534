/*
 * Reads a file in 16 KiB blocks through FileReader. Fill loads a block, Peek and Get hand out
 * bytes with CR LF folded to LF, and ReadPiece and ReadLine build lines from Get. A failed read
 * sets failed_ and the error text, after which both line readers return false. Any end of data, a
 * zero read or an error, sets eof_ so that Fill does not read again.
 */
#include "sources/text_file.h"

namespace panelcast {

TextFile::~TextFile() { Close(); }

bool TextFile::Open(const std::string& path) {
    Close();
    // Everything is reset, so one TextFile can be opened again on another file.
    eof_ = failed_ = false;
    error_.clear();
    pos_ = len_ = 0;
    if (!file_.Open(path)) {
        error_ = file_.Error();
        return false;
    }
    // A UTF-8 byte-order mark, as some Windows editors begin a file with,
    // is no part of the first line.
    if (Fill() && len_ >= 3 && buffer_[0] == 0xEF && buffer_[1] == 0xBB && buffer_[2] == 0xBF) pos_ = 3;
    return true;
}

void TextFile::Close() { file_.Close(); }

bool TextFile::Fill() {
    // Once eof_ is set, nothing more is read until Open clears it.
    if (eof_ || !file_.IsOpen()) return false;
    // A read that would wait counts as the end: reading a user's file must
    // never wait.
    const ssize_t n = file_.ReadSome(buffer_, sizeof buffer_);
    // A count of 0 means the end of the file; a negative count is an error.
    if (n > 0) {
        pos_ = 0;
        len_ = static_cast<size_t>(n);
        return true;
    }
    if (n < 0) {
        failed_ = true;
        error_ = file_.Error();
    }
    eof_ = true;
    return false;
}

int TextFile::Peek() {
    if (pos_ >= len_ && !Fill()) return -1;
    return buffer_[pos_];
}

int TextFile::Get() {
    int c = Peek();
    if (c < 0) return -1;
    ++pos_;
    // Peek may refill the buffer, so a CR LF pair split across two blocks still folds; a lone CR
    // is returned unchanged.
    if (c == '\r' && Peek() == '\n') {
        ++pos_;
        return '\n';
    }
    return c;
}

bool TextFile::ReadPiece(std::string& out, size_t maxChars) {
    out.clear();
    if (failed_) return false;
    // With maxChars 4 and the line "abcdef\n", the first call gives "abcd" and the next gives
    // "ef\n".
    while (out.size() < maxChars) {
        int c = Get();
        if (c < 0) break;
        out.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    // A failure in the middle of a piece returns false even though out holds characters.
    return !out.empty() && !failed_;
}

bool TextFile::ReadLine(std::string& out) {
    out.clear();
    if (failed_) return false;
    bool any = false;
    for (;;) {
        int c = Get();
        if (c < 0) break;
        any = true;
        if (c == '\n') break;
        // The check comes before the push, so a line of exactly kMaxLineChars characters passes
        // and the next character fails.
        if (out.size() == kMaxLineChars) {
            failed_ = true;
            error_ = "A line is longer than " + std::to_string(kMaxLineChars) + " characters.";
            return false;
        }
        out.push_back(static_cast<char>(c));
    }
    return any && !failed_;
}

std::string_view UpToNul(std::string_view line) {
    size_t nul = line.find('\0');
    return nul == std::string_view::npos ? line : line.substr(0, nul);
}

}  // namespace panelcast
