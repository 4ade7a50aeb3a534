// The command line's Ui for a store: status texts and boxes on stderr, and
// the progress of the erase and the transfer, as a bar redrawn in place on a
// terminal or as plain lines at most once a second otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/ui.h"
#include "platform/console.h"

namespace panelcast::cli {

// "12.3KB/s": bytes over seconds, in the unit and rounding of the store's
// "Programmed ..." summary, so that every rate shown is read alike.
std::string TransferRate(uint64_t bytes, double seconds);

// The status texts that are a store's result ("Programmed ...", the
// controller already holding the image): the command prints them once, on
// stdout, so the console does not show them as status lines.
bool IsStoreResult(const std::string& status);

// "transfer  45% 123456/274000 bytes  21.3KB/s  7 s left" (erase counts
// blocks). `seconds` is the time since the stage began; the rate and the
// time left appear while the stage runs, once there is a rate to tell.
std::string ProgressText(ProgressStage stage, uint64_t done, uint64_t total, double seconds);

// The bar for a terminal `width` columns wide: the text above after a bar
// of '#' and '.', cut to fit.
std::string ProgressBar(ProgressStage stage, uint64_t done, uint64_t total, double seconds, int width);

class StoreConsole : public Ui {
public:
    // `drawing`: how `err` redraws a line; a terminal (any drawing) gets the
    // bar, a pipe or a file a line every second.
    // Questions (a build's per-image problems) get `questionAnswer`.
    // `quiet`: no status texts and no progress; the boxes still show.
    StoreConsole(std::FILE* err, LineDrawing drawing, MsgAnswer questionAnswer, bool quiet = false);

    MsgAnswer MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                         MsgButtons buttons) override;
    void SetStatus(const std::string& text) override;
    bool Pump() override;
    void Progress(ProgressStage stage, uint64_t done, uint64_t total) override;

    const std::string& LastStatus() const { return lastStatus_; }
    // Ends a stage cut short (the store stopped): the bar stays as a line,
    // the held status text follows.
    void EndStage();

private:
    using Clock = std::chrono::steady_clock;
    void PrintLine(const std::string& line);
    void ClearBar();
    void DrawBar();
    double StageSeconds() const;

    std::FILE* err_;
    LineDrawing drawing_;
    bool terminal_;
    MsgAnswer questionAnswer_;
    bool quiet_;
    std::string lastStatus_;
    // The stage in progress, if any.
    bool inStage_ = false;
    ProgressStage stage_ = ProgressStage::Erase;
    uint64_t done_ = 0, total_ = 0;
    Clock::time_point stageStart_{};
    Clock::time_point lastDraw_{};
    Clock::time_point lastLine_{};
    bool barShown_ = false;
    size_t barLength_ = 0;  // the bar's characters on the line, to overwrite
    // A status text held back during a stage, shown when the stage ends.
    std::string heldStatus_;
};

}  // namespace panelcast::cli
