// The Windows FileWatch: the portable poll of each file's state, four times a
// second, which sees a file replaced by rename as inotify does on Linux.
#include "platform/file_watch.h"

namespace panelcast {

std::unique_ptr<FileWatch> MakeFileWatch(std::string& /*error*/) { return MakePollingFileWatch(); }

}  // namespace panelcast
