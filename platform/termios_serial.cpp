#include "platform/termios_serial.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace panelcast {
namespace {

struct Rate {
    uint32_t baud;
    speed_t speed;
};

constexpr Rate kRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool ReadSmallFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
    return s;
}

// Whole-line transfer time at `baud` for a 256-byte chunk of random data
// (1/32 of the bytes escaped) with its carriage return and the 4-character
// prompt, in milliseconds.
double ChunkLineMs(uint32_t baud) {
    const double chars = 256.0 * 33.0 / 32.0 + 1.0 + 4.0;
    return chars * 10.0 * 1000.0 / (baud ? baud : 460800);
}

// Close waits for the output queue to empty in steps of this length.
constexpr long kDrainStepNs = 1000000;
// Time on top of the queued bytes' line time: the driver and a USB adapter
// add their own latency before the count drops.
constexpr uint64_t kDrainMarginMs = 150;
// The drain never takes longer than this. A few seconds covers every line
// this program sends last at any rate (about 2.8 KB at 9600 baud, the whole
// 4 KB kernel buffer from 19200 baud up); a longer queue at a slow rate
// means a peer that is not taking it, and is dropped.
constexpr uint64_t kDrainCapMs = 3000;
// The bytes a USB adapter's or UART's transmit FIFO may still hold once the
// kernel's queue is empty (the larger FTDI chips hold 256).
constexpr uint64_t kHardwareFifoBytes = 256;

int64_t HardwareFifoNs(uint32_t baud) {
    return static_cast<int64_t>(kHardwareFifoBytes * 10 * 1000000000 / (baud ? baud : 9600));
}

// The rate assumed when none was written to the port: a slow one, so that
// the bound errs on the long side.
constexpr uint32_t kFallbackBaud = 9600;

std::string GroupName(gid_t gid) {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->gr_name;
    return std::to_string(gid);
}

std::string UserName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->pw_name;
    return std::to_string(uid);
}

// The process has `gid` among its groups now.
bool ProcessInGroup(gid_t gid) {
    if (::getegid() == gid) return true;
    const int n = ::getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    const int got = ::getgroups(n, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// The account is a member of `gid` in the group database (possibly added
// after this session began, so the process does not have it yet).
bool AccountListedInGroup(gid_t gid) {
    std::vector<char> buffer(16384);
    passwd user{};
    passwd* foundUser = nullptr;
    if (::getpwuid_r(::getuid(), &user, buffer.data(), buffer.size(), &foundUser) != 0 || !foundUser) return false;
    if (foundUser->pw_gid == gid) return true;
    const std::string name = foundUser->pw_name;
    std::vector<char> groupBuffer(65536);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, groupBuffer.data(), groupBuffer.size(), &found) != 0 || !found) return false;
    for (char** member = found->gr_mem; member && *member; ++member)
        if (name == *member) return true;
    return false;
}

// What stands at `path` instead of a serial device.
std::string KindOfFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    if (S_ISREG(st.st_mode)) return "a regular file";
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISCHR(st.st_mode)) return "a device without serial port settings";
    return {};
}

}  // namespace

std::string PermissionHint(const std::string& path) {
    const std::string need = "(Your account needs read and write access to " + path;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return need + ".)";
    const std::string group = GroupName(st.st_gid);
    const bool groupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (!groupMayUse || st.st_gid == 0)
        return need + ", which only its owner " + UserName(st.st_uid) +
               " has; a udev rule can give a group of users access to it.)";
    if (ProcessInGroup(st.st_gid))
        return need + "; it is in the group " + group +
               " that has that access, so something else (an access list or a security module) refuses it.)";
    if (AccountListedInGroup(st.st_gid))
        return need + ", which members of the group " + group +
               " have. Your account was added to it after this session began: log in again.)";
    return need + ", which members of the group " + group + " have. Add it to that group with `sudo usermod -aG " +
           group + " $USER`, then log in again.)";
}

std::vector<std::string> PortHolders(const std::string& devicePath, const std::string& procRoot) {
    std::vector<std::string> holders;
    char* real = ::realpath(devicePath.c_str(), nullptr);
    if (!real) return holders;
    const std::string target = real;
    std::free(real);
    DIR* proc = ::opendir(procRoot.c_str());
    if (!proc) return holders;
    // A few names are enough to tell the user which program to close.
    constexpr size_t kMostHolders = 3;
    while (dirent* p = ::readdir(proc)) {
        if (p->d_name[0] < '0' || p->d_name[0] > '9') continue;
        const std::string pidDir = procRoot + "/" + p->d_name;
        DIR* fds = ::opendir((pidDir + "/fd").c_str());
        if (!fds) continue;  // another user's process, or gone
        bool holds = false;
        while (dirent* f = ::readdir(fds)) {
            if (f->d_name[0] == '.') continue;
            char link[4096];
            const ssize_t n = ::readlink((pidDir + "/fd/" + f->d_name).c_str(), link, sizeof link - 1);
            if (n > 0 && target.compare(0, std::string::npos, link, static_cast<size_t>(n)) == 0) {
                holds = true;
                break;
            }
        }
        ::closedir(fds);
        if (!holds) continue;
        std::string comm;
        ReadSmallFile(pidDir + "/comm", comm);
        comm = Trim(comm);
        holders.push_back((comm.empty() ? std::string("a program") : comm) + " (process " + p->d_name + ")");
        if (holders.size() == kMostHolders) break;
    }
    ::closedir(proc);
    return holders;
}

std::string BusyHint(const std::string& devicePath, const std::string& procRoot) {
    const std::vector<std::string> holders = PortHolders(devicePath, procRoot);
    // Without a name the system's generic hint is the right one.
    if (holders.empty()) return {};
    std::string names;
    for (size_t i = 0; i < holders.size(); ++i) names += (i ? ", " : "") + holders[i];
    return "(Port is in use by another program: " + names + ")";
}

std::string NotSerialHint(const std::string& path) {
    const std::string kind = KindOfFile(path);
    return "(" + path + " is not a serial device" + (kind.empty() ? std::string() : ": it is " + kind) + ")";
}

bool ParseModeString(const std::string& mode, speed_t& speed, uint32_t& baud) {
    std::istringstream in(mode);
    std::string token;
    bool haveBaud = false, haveParity = false, haveData = false, haveStop = false;
    while (in >> token) {
        const size_t eq = token.find('=');
        if (eq == std::string::npos) return false;
        const std::string key = Lower(token.substr(0, eq));
        const std::string value = Lower(token.substr(eq + 1));
        if (key == "baud") {
            haveBaud = false;
            for (const Rate& r : kRates) {
                if (value == std::to_string(r.baud)) {
                    speed = r.speed;
                    baud = r.baud;
                    haveBaud = true;
                }
            }
            if (!haveBaud) return false;
        } else if (key == "parity") {
            if (value != "n") return false;
            haveParity = true;
        } else if (key == "data") {
            if (value != "8") return false;
            haveData = true;
        } else if (key == "stop") {
            if (value != "1") return false;
            haveStop = true;
        } else {
            return false;
        }
    }
    return haveBaud && haveParity && haveData && haveStop;
}

std::string LatencyTimerHint(int ms, uint32_t baud, const std::string& file) {
    // Each chunk waits for the prompt that answers it, and the adapter
    // holds that prompt back for up to the timer.
    const double line = ChunkLineMs(baud);
    const double factor = (line + ms) / (line + 1.0);
    char text[160];
    std::snprintf(text, sizeof text,
                  "the USB adapter's latency timer is %d ms; a store would run about %.1f times as fast with it at "
                  "1 ms. ",
                  ms, factor);
    return text + ("Allow your account to write " + file +
                   " (for example with a udev rule) and it is lowered while the port is open.");
}

uint32_t CloseDrainBoundMs(uint64_t queuedBytes, uint32_t baud) {
    if (queuedBytes == 0) return 0;
    const uint64_t rate = baud ? baud : kFallbackBaud;
    // Far beyond the cap at any rate, and small enough not to overflow.
    const uint64_t bytes = std::min<uint64_t>(queuedBytes, UINT32_MAX);
    // 10 bits a byte: start, 8 data, stop.
    const uint64_t lineMs = (bytes * 10 * 1000 + rate - 1) / rate;
    return static_cast<uint32_t>(std::min(lineMs + kDrainMarginMs, kDrainCapMs));
}

TermiosSerial::TermiosSerial(TermiosOptions options) : options_(std::move(options)) {}

TermiosSerial::~TermiosSerial() { Close(); }

void TermiosSerial::Notice(const std::string& text) {
    if (options_.notice) {
        options_.notice(text);
    } else {
        std::fprintf(stderr, "panelcast: %s\n", text.c_str());
        std::fflush(stderr);
    }
}

bool TermiosSerial::Open(const std::string& path) {
    Close();
    path_ = path;
    lineBaud_ = 0;
    lastWriteNs_ = 0;
    foundSettingsSaved_ = false;
    settingsChanged_ = false;
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    // The lock keeps out every cooperating program, root included; the
    // terminal's exclusive mode keeps out the others (root passes it).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error_ = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return false;
    }
    ::ioctl(fd, TIOCEXCL);  // not a terminal: the settings step reports it
    fd_ = fd;
    // The settings the port had, put back on close: a port probed at other
    // rates, or one that is no controller, is left as it was found.
    foundSettingsSaved_ = ::tcgetattr(fd, &foundSettings_) == 0;
    LowerLatencyTimer(path);
    CheckModemManager();
    return true;
}

bool TermiosSerial::ReadSettings() {
    if (::tcgetattr(fd_, &settings_) != 0) {
        error_ = errno;
        return false;
    }
    return true;
}

bool TermiosSerial::ApplyMode(const std::string& mode) {
    speed_t speed = B0;
    uint32_t baud = 0;
    if (!ParseModeString(mode, speed, baud)) {
        error_ = EINVAL;
        return false;
    }
    termios t = settings_;
    ::cfmakeraw(&t);
    // cfmakeraw leaves software and hardware flow control as they were.
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | HUPCL | CSTOPB | PARENB | CSIZE);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0) {
        error_ = errno;
        return false;
    }
    settings_ = t;
    baud_ = baud;
    return true;
}

bool TermiosSerial::WriteSettings() {
    if (::tcsetattr(fd_, TCSANOW, &settings_) != 0) {
        error_ = errno;
        return false;
    }
    lineBaud_ = baud_;
    settingsChanged_ = true;
    if (stuckLatencyMs_ > 1 && !latencyHintGiven_) {
        latencyHintGiven_ = true;
        Notice(LatencyTimerHint(stuckLatencyMs_, baud_, stuckLatencyFile_));
    }
    return true;
}

bool TermiosSerial::ReadTimeouts() {
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    return true;
}

bool TermiosSerial::SetReadTimeout(uint32_t ms) {
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    readTimeoutMs_ = ms;
    return true;
}

SerialRead TermiosSerial::ReadByte(uint8_t& out) {
    if (fd_ < 0) {
        error_ = EBADF;
        return SerialRead::Failed;
    }
    const int64_t deadline = MonotonicNs() + static_cast<int64_t>(readTimeoutMs_) * 1000000;
    for (;;) {
        int64_t left = deadline - MonotonicNs();
        if (left < 0) left = 0;
        timespec wait{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
        pollfd p{fd_, POLLIN, 0};
        int r = ::ppoll(&p, 1, &wait, nullptr);
        if (r < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return SerialRead::Failed;
        }
        if (r == 0) {
            if (MonotonicNs() < deadline) continue;
            return SerialRead::Timeout;
        }
        if (p.revents & POLLIN) {
            ssize_t n = ::read(fd_, &out, 1);
            if (n == 1) return SerialRead::Byte;
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // Readable but nothing to read: the device went away.
            error_ = n < 0 ? errno : EIO;
            return SerialRead::Failed;
        }
        error_ = EIO;
        return SerialRead::Failed;
    }
}

bool TermiosSerial::Write(const uint8_t* data, size_t length) {
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    // A peer that stops draining the line must not hold the write forever.
    constexpr int kStallMs = 10000;
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::write(fd_, data + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            lastWriteNs_ = MonotonicNs();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd_, POLLOUT, 0};
            int r = ::poll(&p, 1, kStallMs);
            if (r < 0 && errno == EINTR) continue;
            if (r == 0) {
                error_ = ETIMEDOUT;
                return false;
            }
            if (r < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
                error_ = r < 0 ? errno : EIO;
                return false;
            }
            continue;
        }
        error_ = n < 0 ? errno : EIO;
        return false;
    }
    return true;
}

void TermiosSerial::Close() {
    if (fd_ < 0) return;
    RestoreLatencyTimer();
    // write() returns once the kernel holds the bytes, not once they are
    // sent: the last commands are often still queued here.
    DrainOutput();
    ::tcflush(fd_, TCIFLUSH);
    RestoreSettings();
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
    lineBaud_ = 0;
}

// Puts back the settings the port had when it was opened. The adapter's
// transmit FIFO is not counted by TIOCOUTQ: when the rate or the framing is
// to change, the last bytes written are first given the time a full FIFO
// needs at the line rate, so that they do not leave at the old settings.
void TermiosSerial::RestoreSettings() {
    if (!foundSettingsSaved_ || !settingsChanged_) return;
    foundSettingsSaved_ = false;
    settingsChanged_ = false;
    constexpr tcflag_t kFraming = CSIZE | PARENB | CSTOPB;
    const bool lineChanges = ::cfgetospeed(&foundSettings_) != ::cfgetospeed(&settings_) ||
                             (foundSettings_.c_cflag & kFraming) != (settings_.c_cflag & kFraming);
    if (lineChanges && lineBaud_ && lastWriteNs_) {
        const int64_t settled = lastWriteNs_ + HardwareFifoNs(lineBaud_);
        for (int64_t left = settled - MonotonicNs(); left > 0; left = settled - MonotonicNs()) {
            timespec wait{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
            ::nanosleep(&wait, nullptr);
        }
    }
    ::tcsetattr(fd_, TCSANOW, &foundSettings_);
}

// Waits until the kernel's output queue is empty, for at most the time the
// bytes queued now need at the line rate plus a margin. tcdrain is not used:
// it waits for as long as a flow-stopped peer holds the line. What is still
// queued after the bound (a dead or stopped peer) is dropped, so close()
// cannot wait for it either.
//
// A pseudo-terminal reports an empty queue at once: written bytes wait in
// the other side's input, and flushing this side's output would discard
// them there. So nothing is flushed while the count is zero.
void TermiosSerial::DrainOutput() {
    int queued = 0;
    if (::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
    const int64_t deadline =
        MonotonicNs() + static_cast<int64_t>(CloseDrainBoundMs(static_cast<uint64_t>(queued), lineBaud_)) * 1000000;
    while (MonotonicNs() < deadline) {
        timespec step{0, kDrainStepNs};
        ::nanosleep(&step, nullptr);
        if (::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
    }
    ::tcflush(fd_, TCOFLUSH);
}

std::string TermiosSerial::ErrorText() const { return std::strerror(error_); }

std::string TermiosSerial::FailureHint() const {
    switch (error_) {
        case ENOENT: return "(No such device: is the adapter plugged in?)";
        case ENXIO:
        case ENODEV: return "(No device answers at " + path_ + ": is the adapter plugged in?)";
        case EACCES:
        case EPERM: return PermissionHint(path_);
        case EBUSY: return BusyHint(path_, options_.procRoot);
        case ENOTTY:
        case EISDIR: return NotSerialHint(path_);
        default: return {};
    }
}

void TermiosSerial::LowerLatencyTimer(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    std::string resolved = real ? real : path;
    std::free(real);
    const std::string name = resolved.substr(resolved.find_last_of('/') + 1);
    const std::string file = options_.sysfsRoot + "/bus/usb-serial/devices/" + name + "/latency_timer";
    std::string text;
    if (name.empty() || !ReadSmallFile(file, text)) return;
    const int value = std::atoi(Trim(text).c_str());
    if (value <= 1) return;
    int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd >= 0 && ::write(fd, "1", 1) == 1) {
        latencyFile_ = file;
        oldLatency_ = Trim(text);
    } else {
        stuckLatencyMs_ = value;
        stuckLatencyFile_ = file;
    }
    if (fd >= 0) ::close(fd);
}

void TermiosSerial::RestoreLatencyTimer() {
    if (latencyFile_.empty()) return;
    int fd = ::open(latencyFile_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd >= 0) {
        if (::write(fd, oldLatency_.data(), oldLatency_.size()) < 0) {
            // Nothing more to do: the adapter may be gone already.
        }
        ::close(fd);
    }
    latencyFile_.clear();
}

void TermiosSerial::CheckModemManager() {
    if (modemManagerHintGiven_) return;
    DIR* dir = ::opendir(options_.procRoot.c_str());
    if (!dir) return;
    bool running = false;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::string comm;
        if (ReadSmallFile(options_.procRoot + "/" + e->d_name + "/comm", comm) && Trim(comm) == "ModemManager") {
            running = true;
            break;
        }
    }
    ::closedir(dir);
    if (!running) return;
    modemManagerHintGiven_ = true;
    Notice(
        "ModemManager is running: it probes serial ports and can corrupt a transfer. Stop it "
        "(systemctl stop ModemManager) or have it ignore this port (udev property ID_MM_DEVICE_IGNORE=1).");
}

}  // namespace panelcast
