/*
 * Wraps another SerialIo, passing every call through and turning the traffic into timestamped
 * lines for a sink. Received bytes collect in received_ until a carriage return, a read time-out,
 * a failure, a write or a close ends the line. Writes are split at their carriage returns, port
 * events and failures become "--" lines, and the destructor flushes any partial line.
 */
#include "device/serial_trace.h"

#include <cstdio>

#include "core/escaped_line.h"

namespace panelcast {

std::string TraceLine(uint32_t elapsedMs, const char* direction, const std::string& text) {
    char stamp[32];
    // Seconds are padded to six places and milliseconds to three, so 12345 ms gives "    12.345 ".
    std::snprintf(stamp, sizeof stamp, "%6u.%03u ", elapsedMs / 1000, elapsedMs % 1000);
    return stamp + std::string(direction) + " " + text;
}

SerialTrace::SerialTrace(SerialIo& port, Clock& clock, std::function<void(const std::string&)> sink)
    : port_(port), clock_(clock), sink_(std::move(sink)), startMs_(clock.TickMs()) {}

SerialTrace::~SerialTrace() { FlushReceived(); }

void SerialTrace::Emit(const char* direction, const std::string& text) {
    // Times are relative to the tick read at construction. A null sink traces nothing while the
    // port still works.
    if (sink_) sink_(TraceLine(clock_.TickMs() - startMs_, direction, text));
}

void SerialTrace::FlushReceived() {
    if (received_.empty()) return;
    Emit("<", EscapedLine(received_));
    received_.clear();
}

bool SerialTrace::Open(const std::string& path) {
    const bool ok = port_.Open(path);
    Emit("--", ok ? "open " + path : "cannot open " + path + ": " + port_.ErrorText());
    return ok;
}

bool SerialTrace::ApplyMode(const std::string& mode) {
    const bool ok = port_.ApplyMode(mode);
    Emit("--", (ok ? "mode " : "mode refused: ") + mode);
    return ok;
}

SerialRead SerialTrace::ReadByte(uint8_t& out) {
    const SerialRead r = port_.ReadByte(out);
    switch (r) {
        case SerialRead::Byte:
            // The carriage return ends the line and is not stored, while line feeds are kept and
            // shown escaped.
            if (out == '\r')
                FlushReceived();
            else
                received_.push_back(static_cast<char>(out));
            break;
        case SerialRead::Timeout:
            // A line without its carriage return (a prompt) ends with the silence.
            FlushReceived();
            break;
        case SerialRead::Failed:
            FlushReceived();
            Emit("--", "read failed: " + port_.ErrorText());
            break;
    }
    return r;
}

bool SerialTrace::Write(const uint8_t* data, size_t length) {
    // Whatever came before a command is its own line.
    FlushReceived();
    const bool ok = port_.Write(data, length);
    // Each carriage return ends one sent line, so "vers\n\r" is one line, and any bytes after the
    // last one still form a final line. The lines are traced even when the write failed, and the
    // failure line comes after them.
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        if (data[i] != '\r') continue;
        Emit(">", EscapedLine(std::string(reinterpret_cast<const char*>(data) + start, i - start)));
        start = i + 1;
    }
    if (start < length)
        Emit(">", EscapedLine(std::string(reinterpret_cast<const char*>(data) + start, length - start)));
    if (!ok) Emit("--", "write failed: " + port_.ErrorText());
    return ok;
}

void SerialTrace::Close() {
    FlushReceived();
    // "closed" is traced only when the port was open.
    if (port_.IsOpen()) {
        port_.Close();
        Emit("--", "closed");
    }
}

}  // namespace panelcast
