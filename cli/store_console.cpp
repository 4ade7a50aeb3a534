#include "cli/store_console.h"

#include <algorithm>
#include <cmath>

#include "cli/console_ui.h"
#include "core/text.h"
#include "platform/console.h"

namespace panelcast::cli {
namespace {

std::string Duration(double seconds) {
    const long s = std::lround(seconds);
    if (s < 60) return Format("%ld s", s);
    if (s < 3600) return Format("%ld min %02ld s", s / 60, s % 60);
    return Format("%ld h %02ld min", s / 3600, (s / 60) % 60);
}

int TerminalWidth(std::FILE* f) {
    const int columns = TerminalColumns(f);
    return columns > 10 ? columns : 80;
}

}  // namespace

std::string TransferRate(uint64_t bytes, double seconds) {
    return Format("%.1fKB/s", seconds > 0.0 ? bytes / seconds / 1000.0 : 0.0);
}

bool IsStoreResult(const std::string& status) {
    return status.rfind("Programmed ", 0) == 0 || status.rfind("CRC value check failed after programming ", 0) == 0 ||
           status.rfind("The controller already holds this image", 0) == 0;
}

std::string ProgressText(ProgressStage stage, uint64_t done, uint64_t total, double seconds) {
    const bool transfer = stage == ProgressStage::Transfer;
    const int percent = total ? static_cast<int>(done * 100 / total) : 100;
    std::string text =
        Format("%s %3d%% %llu/%llu %s", transfer ? "transfer" : "erase", percent, static_cast<unsigned long long>(done),
               static_cast<unsigned long long>(total), transfer ? "bytes" : "blocks");
    // While the data goes out, its rate so far; the rate of the whole
    // transfer is the store's summary's alone.
    if (seconds > 0.0 && done > 0 && done < total) {
        const double perSecond = done / seconds;
        if (transfer) text += "  " + TransferRate(done, seconds);
        text.append("  ");
        text.append(Duration((total - done) / perSecond));
        text.append(" left");
    }
    return text;
}

std::string ProgressBar(ProgressStage stage, uint64_t done, uint64_t total, double seconds, int width) {
    const std::string text = ProgressText(stage, done, total, seconds);
    // A bar of fixed width (room left for the longest text), so it does not
    // jump as the figures change.
    const int barWidth = std::clamp(width - 64, 0, 40);
    std::string line;
    if (barWidth >= 10) {
        const int filled = total ? static_cast<int>(done * static_cast<uint64_t>(barWidth) / total) : barWidth;
        line.push_back('[');
        line.append(static_cast<size_t>(filled), '#');
        line.append(static_cast<size_t>(barWidth - filled), '.');
        line.append("] ");
    }
    line += text;
    if (static_cast<int>(line.size()) > width - 1) line.resize(static_cast<size_t>(std::max(width - 1, 0)));
    return line;
}

StoreConsole::StoreConsole(std::FILE* err, LineDrawing drawing, MsgAnswer questionAnswer, bool quiet)
    : err_(err),
      drawing_(drawing),
      terminal_(drawing != LineDrawing::None),
      questionAnswer_(questionAnswer),
      quiet_(quiet) {}

double StoreConsole::StageSeconds() const { return std::chrono::duration<double>(Clock::now() - stageStart_).count(); }

// The bar's line, cleared: by the terminal's code, or by spaces over what
// the bar wrote where the terminal has no codes.
void StoreConsole::ClearBar() {
    if (!barShown_) return;
    if (drawing_ == LineDrawing::Escapes) {
        WriteText(err_, "\r\033[K");
    } else {
        std::string blank(barLength_ + 2, ' ');
        blank.front() = blank.back() = '\r';
        WriteText(err_, blank);
    }
    barShown_ = false;
    barLength_ = 0;
}

void StoreConsole::DrawBar() {
    const std::string bar = ProgressBar(stage_, done_, total_, StageSeconds(), TerminalWidth(err_));
    std::string line = "\r";
    line += bar;
    if (drawing_ == LineDrawing::Escapes)
        line += "\033[K";
    else if (barLength_ > bar.size())
        line.append(barLength_ - bar.size(), ' ');  // spaces over the end of a longer bar drawn before
    WriteText(err_, line);
    std::fflush(err_);
    barShown_ = true;
    barLength_ = std::max(bar.size(), barLength_);
    lastDraw_ = Clock::now();
}

void StoreConsole::PrintLine(const std::string& line) {
    const bool redraw = barShown_;
    ClearBar();
    WriteText(err_, line + "\n");
    std::fflush(err_);
    if (redraw) DrawBar();
}

void StoreConsole::EndStage() {
    if (!inStage_) return;
    inStage_ = false;
    if (barShown_) {
        // Keep the last state of the bar as a line of its own.
        WriteText(err_, "\n");
        barShown_ = false;
        barLength_ = 0;
    }
    if (!heldStatus_.empty()) PrintLine(heldStatus_);
    heldStatus_.clear();
}

MsgAnswer StoreConsole::MessageBox(const std::string& text, const std::string& caption, MsgIcon, MsgButtons buttons) {
    // A box during a stage means the stage has ended.
    EndStage();
    PrintLine(caption + ": " + text);
    return buttons == MsgButtons::Ok ? MsgAnswer::Ok : questionAnswer_;
}

void StoreConsole::SetStatus(const std::string& text) {
    lastStatus_ = text;
    // The result is the command's line on stdout, not a status; an emptied
    // Status field or the controller's bare prompt says nothing.
    if (quiet_ || IsStoreResult(text) || text.empty() || text == ">") return;
    // During the erase and the transfer the progress tells the same: the
    // transfer's counts and rate are the bar's; the erase's last text (the
    // controller's own progress) follows when the stage ends.
    if (inStage_) {
        if (stage_ == ProgressStage::Erase) heldStatus_ = text;
        return;
    }
    PrintLine(text);
}

bool StoreConsole::Pump() { return !Interrupted(); }

void StoreConsole::Progress(ProgressStage stage, uint64_t done, uint64_t total) {
    if (quiet_) return;
    const auto now = Clock::now();
    if (!inStage_ || stage != stage_ || done == 0) {
        inStage_ = true;
        stage_ = stage;
        stageStart_ = now;
        lastLine_ = now;
        heldStatus_.clear();
    }
    done_ = done;
    total_ = total;
    const bool end = done >= total;
    if (terminal_) {
        if (end || !barShown_ || now - lastDraw_ >= std::chrono::milliseconds(100)) DrawBar();
    } else if (end || now - lastLine_ >= std::chrono::seconds(1)) {
        PrintLine(ProgressText(stage, done, total, StageSeconds()));
        lastLine_ = now;
    }
    if (end) EndStage();
}

}  // namespace panelcast::cli
