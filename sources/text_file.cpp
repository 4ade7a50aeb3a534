#include "sources/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/regular_file.h"

namespace panelcast {

TextFile::~TextFile() { Close(); }

bool TextFile::Open(const std::string& path) {
    Close();
    eof_ = failed_ = false;
    error_.clear();
    pos_ = len_ = 0;
    fd_ = OpenRegularFile(path, &error_);
    return fd_ >= 0;
}

void TextFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool TextFile::Fill() {
    if (eof_ || fd_ < 0) return false;
    for (;;) {
        ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
        if (n > 0) {
            pos_ = 0;
            len_ = static_cast<size_t>(n);
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        // A FIFO or terminal with nothing waiting counts as the end: reading
        // a user's file must never wait.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            failed_ = true;
            error_ = std::strerror(errno);
        }
        eof_ = true;
        return false;
    }
}

int TextFile::Peek() {
    if (pos_ >= len_ && !Fill()) return -1;
    return buffer_[pos_];
}

int TextFile::Get() {
    int c = Peek();
    if (c < 0) return -1;
    ++pos_;
    if (c == '\r' && Peek() == '\n') {
        ++pos_;
        return '\n';
    }
    return c;
}

bool TextFile::ReadPiece(std::string& out, size_t maxChars) {
    out.clear();
    if (failed_) return false;
    while (out.size() < maxChars) {
        int c = Get();
        if (c < 0) break;
        out.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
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
