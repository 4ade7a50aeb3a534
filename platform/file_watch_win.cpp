// The Windows FileWatch: the portable poll of each file's state, four times a
// second, which sees a file replaced by rename, and a folder deleted, renamed
// away or replaced, as inotify does on Linux: it looks at every file by its
// path each time.
#include "platform/file_watch.h"

namespace panelcast {

std::unique_ptr<FileWatch> MakeFileWatch(std::string& /*error*/) { return MakePollingFileWatch(); }

}  // namespace panelcast
