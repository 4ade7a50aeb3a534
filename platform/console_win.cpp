#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <string>

#include "core/path_text.h"
#include "core/text.h"
#include "platform/console.h"

namespace panelcast {
namespace {

void (*gStopHandler)(int) = nullptr;

// What RememberOutputErrors found for stdout (1) and stderr (2): the console
// each writes to (null: a pipe, a file or nothing) and whether that console
// reads escape codes.
struct ConsoleStream {
    HANDLE console = nullptr;
    bool escapes = false;
};
ConsoleStream gStreams[3];

const ConsoleStream* StreamOf(std::FILE* stream) {
    const int fd = _fileno(stream);
    return fd == 1 || fd == 2 ? &gStreams[fd] : nullptr;
}

void SetUpConsole(int fd, DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode)) return;
    gStreams[fd].console = handle;
    // Escape codes are read once the console is asked to (Windows 10 and
    // later); an older console refuses, and lines are redrawn without them.
    gStreams[fd].escapes = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                           SetConsoleMode(handle, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            if (gStopHandler) gStopHandler(SIGINT);
            // A closed console ends the process when the handler returns:
            // give a store the time to close its transfer first.
            if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) Sleep(4000);
            return TRUE;
        default: return FALSE;
    }
}

}  // namespace

void EndProcessNow(int status, const char* message) {
    size_t length = 0;
    while (message[length] != '\0') ++length;
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), message, static_cast<DWORD>(length), &written, nullptr);
    ExitProcess(static_cast<UINT>(status));
}

// The dialog's event loop has no pipe to watch here; a closed console or
// Ctrl-C reaches the window as a close request instead.
int InstallStopPipe() { return -1; }
int ReadStopRequest(int) { return 0; }

bool IsTerminal(std::FILE* stream) {
    const ConsoleStream* s = StreamOf(stream);
    if (s && s->console) return true;
    // NUL is a character device too, but no console.
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

LineDrawing LineDrawingOf(std::FILE* stream) {
    if (!IsTerminal(stream)) return LineDrawing::None;
    const ConsoleStream* s = StreamOf(stream);
    return s && s->escapes ? LineDrawing::Escapes : LineDrawing::Overwrite;
}

void WriteText(std::FILE* stream, std::string_view text) {
    const ConsoleStream* s = StreamOf(stream);
    if (!s || !s->console) {
        std::fwrite(text.data(), 1, text.size(), stream);
        return;
    }
    // The console's wide output shows every character whatever the code
    // page; what stdio holds goes first, to keep the order.
    std::fflush(stream);
    const std::u16string wide = Utf16FromUtf8(text);
    const auto* data = reinterpret_cast<const wchar_t*>(wide.data());
    size_t done = 0;
    while (done < wide.size()) {
        const DWORD part = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 16384));
        DWORD written = 0;
        if (!WriteConsoleW(s->console, data + done, part, &written, nullptr) || written == 0) break;
        done += written;
    }
}

void Print(std::FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = VFormat(format, args);
    va_end(args);
    WriteText(stream, text);
}

int TerminalColumns(std::FILE* stream) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

void InstallStopHandler(void (*handler)(int signal)) {
    gStopHandler = handler;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    // Not the C runtime's SIGINT as well: it comes from the same console
    // event, and a second call would end the program at once.
    std::signal(SIGTERM, handler);
}

void RememberOutputErrors() {
    // The texts are UTF-8; so is what the console shows of bytes that still
    // reach it through stdio.
    SetConsoleOutputCP(CP_UTF8);
    SetUpConsole(1, STD_OUTPUT_HANDLE);
    SetUpConsole(2, STD_ERROR_HANDLE);
    // Pipes and files get Windows line endings on both streams: stdout and
    // stderr stay in the C runtime's text mode, which writes "\n" as CR LF.
    // Nothing the program writes to them is binary.
    _setmode(_fileno(stdout), _O_TEXT);
    _setmode(_fileno(stderr), _O_TEXT);
}

bool ConsoleClosesAtExit() {
    // A console that holds this process alone was made for it.
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}

void WaitForKey() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return;
    FlushConsoleInputBuffer(input);
    for (;;) {
        INPUT_RECORD record{};
        DWORD read = 0;
        if (!ReadConsoleInputW(input, &record, 1, &read) || read == 0) return;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
    }
}

int OutputError() { return 0; }

int BrokenPipeStatus() { return 128 + 13; }

}  // namespace panelcast
