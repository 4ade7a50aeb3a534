#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <csignal>

#include "platform/console.h"

namespace panelcast {
namespace {

void (*gStopHandler)(int) = nullptr;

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

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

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
    // The texts are UTF-8; so is what the console shows.
    SetConsoleOutputCP(CP_UTF8);
    // Bytes as they are: a .BIN or PNG written to stdout, and "\n" line ends
    // as on the other systems.
    _setmode(_fileno(stdout), _O_BINARY);
}

int OutputError() { return 0; }

int BrokenPipeStatus() { return 128 + 13; }

}  // namespace panelcast
