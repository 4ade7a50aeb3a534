// The files the programs append lines to as they go (the --trace file, the
// simulator's --log), opened so that no name can hold the program before it
// starts its work.
#pragma once

#include <cstdio>
#include <string>

namespace panelcast {

// Opens `path` for appending, creating a regular file when there is none.
// Opened without waiting: a FIFO that no program reads is refused at once
// instead of blocking the open forever. Only a regular file, a terminal or
// the program's own standard error (/dev/stderr) is taken; anything else (a
// FIFO, a device, a socket) is refused, as a write to it could block or go
// nowhere. Nothing, with the reason in `error`, when refused.
std::FILE* OpenLogFile(const std::string& path, std::string& error);

}  // namespace panelcast
