// The --trace file on Windows: appended to, taken only when it is a disk
// file or the console, so a pipe or a device cannot hold the program.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/log_file.h"
#include "platform/win32_text.h"

namespace panelcast {

std::FILE* OpenLogFile(const std::string& path, std::string& error) {
    const std::wstring name = WideFromUtf8(path);
    const HANDLE file = CreateFileW(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = SystemErrorText(GetLastError());
        return nullptr;
    }
    const DWORD type = GetFileType(file);
    if (type != FILE_TYPE_DISK && type != FILE_TYPE_CHAR) {
        CloseHandle(file);
        error = "not a regular file or a console";
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_APPEND | _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        error = "the file could not be opened for appending";
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, "ab");
    if (!stream) {
        _close(fd);
        error = "the file could not be opened for appending";
    }
    return stream;
}

}  // namespace panelcast
