/*
 * POSIX side of the console: terminal tests, a stop handler that forwards the first Ctrl-C,
 * SIGTERM or SIGHUP through a pipe and ends the process on the next, and a stdout replaced by a
 * cookie stream whose writer keeps the first write error. The console-window functions do nothing
 * here.
 */
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/console.h"
#include "platform/file_writer.h"

namespace panelcast {
namespace {

// The first error a write to the standard output met.
int gOutputError = 0;

// Writes everything, retrying after EINTR; a write of nothing counts as EIO. Only the first error
// is kept, and a partly written buffer reports the bytes that did go out.
ssize_t WriteOutput(void*, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(STDOUT_FILENO, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (gOutputError == 0) gOutputError = n < 0 ? errno : EIO;
            return done > 0 ? static_cast<ssize_t>(done) : -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(size);
}

}  // namespace

bool IsTerminal(std::FILE* stream) { return ::isatty(fileno(stream)) == 1; }

LineDrawing LineDrawingOf(std::FILE* stream) {
    if (!IsTerminal(stream)) return LineDrawing::None;
    // A terminal that declares itself dumb (or declares nothing) may not know
    // the escape codes; a carriage return it knows.
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return LineDrawing::Overwrite;
    return LineDrawing::Escapes;
}

void WriteText(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

void Print(std::FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stream, format, args);
    va_end(args);
}

int TerminalColumns(std::FILE* stream) {
    winsize ws{};
    if (::ioctl(fileno(stream), TIOCGWINSZ, &ws) == 0) return ws.ws_col;
    return 0;
}

void InstallStopHandler(void (*handler)(int signal)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls the signal interrupts carry on.
    action.sa_flags = SA_RESTART;
    // A closed terminal or ssh session (SIGHUP) is treated as Ctrl-C.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

void EndProcessNow(int status, const char* message) {
    size_t length = 0;
    while (message[length] != '\0') ++length;
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, message, length);
    ::_exit(status);
}

namespace {
int gStopPipe[2] = {-1, -1};
volatile std::sig_atomic_t gStopRequested = 0;

extern "C" void OnStopRequest(int signal) {
    // gStopRequested stays set after the first signal, so any later one removes pending temporary
    // files and exits with 128 plus its number.
    if (gStopRequested) {
        RemovePendingTempFiles();
        ::_exit(128 + signal);
    }
    gStopRequested = signal;
    const auto byte = static_cast<unsigned char>(signal);
    // Without a pipe the write goes to descriptor -1 and fails; the request is still remembered in
    // gStopRequested.
    [[maybe_unused]] const ssize_t n = ::write(gStopPipe[1], &byte, 1);
}
}  // namespace

int InstallStopPipe() {
    // The pipe is made once; non-blocking, so the handler never waits on a full pipe and a read of
    // an empty one returns at once.
    if (gStopPipe[0] < 0 && ::pipe2(gStopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    InstallStopHandler(OnStopRequest);
    return gStopPipe[0];
}

int ReadStopRequest(int fd) {
    unsigned char byte = 0;
    return ::read(fd, &byte, 1) == 1 ? byte : 0;
}

void RememberOutputErrors() {
    cookie_io_functions_t io{};
    io.write = WriteOutput;
    std::FILE* out = ::fopencookie(nullptr, "w", io);
    if (!out) return;
    std::setvbuf(out, nullptr, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, BUFSIZ);
    // What the old stdout still buffers is flushed through it before the swap, keeping the order
    // of the output.
    std::fflush(stdout);
    stdout = out;
}

bool ConsoleClosesAtExit() { return false; }

void WaitForKey() {}

int OutputError() { return gOutputError; }

int BrokenPipeStatus() { return 128 + SIGPIPE; }

}  // namespace panelcast
