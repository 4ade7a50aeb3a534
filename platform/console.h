// The console the command line runs in: whether a stream is a terminal, its
// width, the stop requests (Ctrl-C, a closed terminal, a termination
// request) and the standard output's write errors.
#pragma once

#include <cstdio>
#include <string_view>

namespace panelcast {

bool IsTerminal(std::FILE* stream);

// How a line already written to `stream` can be drawn again: not at all (a
// pipe or a file, which get whole lines only), by going back to its start and
// overwriting it (spaces clear what is left), or with the terminal's escape
// codes (clear to the end of the line, cursor up).
enum class LineDrawing { None, Overwrite, Escapes };
LineDrawing LineDrawingOf(std::FILE* stream);

// Writes UTF-8 text to `stream`. On a Windows console it goes through the
// console's own wide-character output, which shows every character; pipes
// and files get the bytes. Lines end with "\n" here, and with the platform's
// line ending in what is written (the C runtime's text mode on Windows).
void WriteText(std::FILE* stream, std::string_view text);
// printf into WriteText. MinGW's printf is the C99 one (%zu and %lld), which
// the compiler checks as gnu_printf.
#ifdef __MINGW32__
void Print(std::FILE* stream, const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));
#else
void Print(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
#endif

// The width in columns of the terminal `stream` writes to; 0 when unknown.
int TerminalColumns(std::FILE* stream);

// Calls `handler` with the signal's number on SIGINT, SIGTERM and SIGHUP
// (on Windows: Ctrl-C, Ctrl-Break, a closed console, log-off and shutdown,
// all given as SIGINT). The handler runs as a signal handler does.
void InstallStopHandler(void (*handler)(int signal));

// Ends the process at once from a stop handler: writes `message` to stderr
// and exits with `status`, running no destructor and no atexit function.
// Safe to call from a signal handler.
[[noreturn]] void EndProcessNow(int status, const char* message);

// Stop requests for an event loop: InstallStopHandler's signals are written,
// one byte each, to a pipe whose read end is returned (-1 when none can be
// made, or where the platform has no such pipe). The loop watches that end
// and calls ReadStopRequest, which gives the signal's number (0: none). A
// second signal ends the process at once with 128 + its number, removing the
// temporary file of a write in progress.
int InstallStopPipe();
int ReadStopRequest(int fd);

// Whether the program runs in a console window of its own, which closes as
// soon as it ends: on Windows, started by a double click in Explorer rather
// than from a command prompt. Never on other systems.
bool ConsoleClosesAtExit();
// Waits until a key is pressed on the console.
void WaitForKey();

// Sends stdout through a stream that remembers why a write failed: stdio
// keeps only an error flag, and the reason is gone by the time the program
// ends. Buffered as stdout would be (by lines on a terminal). On Windows it
// also sets the consoles of stdout and stderr up for UTF-8 text and, where
// the console has them, escape codes.
void RememberOutputErrors();
// The errno of the first failed write to stdout since then; 0: none known.
int OutputError();
// The exit status of a program whose reader closed the pipe (128 + SIGPIPE).
int BrokenPipeStatus();

}  // namespace panelcast
