#include "cli/multi_store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "builder/macro_section.h"
#include "cli/console_ui.h"
#include "cli/listing.h"
#include "cli/serial_link.h"
#include "cli/store_console.h"
#include "core/text.h"
#include "format/crc.h"
#include "ops/store.h"
#include "ops/workspace.h"
#include "platform/console.h"
#include "platform/system_clock.h"

namespace panelcast::cli {

std::string StoreResultLine(const StoreResult& result, ControllerType selected, const std::string& openFailure,
                            double wallSeconds) {
    std::string line = StoreEndLine(result, selected, openFailure);
    if (result.outcome == StoreOutcome::Programmed)
        line += result.checksumMismatch
                    ? Format("; the whole store took %.1f s", wallSeconds)
                    : Format("; the seconds count the data transfer, the whole store took %.1f s", wallSeconds);
    return line;
}

nlohmann::ordered_json VerifyJson(const std::string& port, const VerifyResult& r, const std::string& endLine) {
    nlohmann::ordered_json doc;
    doc["port"] = port;
    doc["controller"] = r.answered == ControllerAnswer::Unknown ? nlohmann::ordered_json(nullptr)
                                                                : nlohmann::ordered_json(AnswerName(r.answered));
    const auto number = [](const std::string& text) {
        const auto value = ChecksumValue(text);
        return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
    };
    doc["expected"] = number(r.expectedChecksumText);
    doc["reported"] = number(r.reportedChecksumText);
    doc["matches"] = r.Matches();
    // No comparison was made: why not.
    if (r.outcome != VerifyOutcome::Matches && r.outcome != VerifyOutcome::Differs) doc["error"] = endLine;
    return doc;
}

namespace {

using SteadyClock = std::chrono::steady_clock;

double SecondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// The progress of every port on stderr, written by the ports' threads under
// one lock. Each port has a line: its name, the stage (the store's own status
// text) and, during the erase and the transfer, the percentage and the rate.
// The lines are redrawn in place on a terminal that reads escape codes (the
// cursor goes up over them); elsewhere each stage gets a line when it ends.
class PortBoard {
public:
    PortBoard(const std::vector<std::string>& ports, bool terminal, bool quiet)
        : terminal_(terminal), quiet_(quiet), lines_(ports.size()) {
        size_t width = 0;
        for (const std::string& p : ports) width = std::max(width, p.size());
        for (size_t i = 0; i < ports.size(); ++i) {
            lines_[i].name = ports[i] + std::string(width - ports[i].size(), ' ');
            lines_[i].stage = "waiting";
        }
    }

    void Status(size_t i, const std::string& text) {
        // The result goes in the table; the bare prompt and an emptied
        // Status field say nothing.
        if (IsStoreResult(text) || text.empty() || text == ">") return;
        const std::lock_guard<std::mutex> lock(mutex_);
        Line& line = lines_[i];
        // During the erase and the transfer the figures tell the same.
        if (line.inProgress && line.done < line.total) return;
        // "Programming." then "Programming..": one stage, its text grown.
        const bool sameStage = !line.inProgress && text.rfind(line.stage, 0) == 0;
        if (!sameStage) EndStage(line);
        line.stage = text;
        line.inProgress = false;
        Show(true);
    }

    void Progress(size_t i, ProgressStage stage, uint64_t done, uint64_t total) {
        const std::lock_guard<std::mutex> lock(mutex_);
        Line& line = lines_[i];
        if (!line.inProgress || line.progressStage != stage || done == 0) {
            line.inProgress = true;
            line.progressStage = stage;
            line.progressStart = SteadyClock::now();
        }
        line.done = done;
        line.total = total;
        Show(done >= total);
    }

    // A message box of the port's, as "PORT: caption: text" above the lines,
    // each line of the text after "PORT: ".
    void Message(size_t i, const std::string& text) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (terminal_ && drawn_ && !quiet_) Print(stderr, "\033[%zuA\r\033[J", lines_.size());
        // Every line of a message of several lines names its port: the
        // ports' messages come out interleaved.
        const std::string port = Trimmed(lines_[i].name);
        size_t start = 0;
        for (;;) {
            const size_t end = text.find('\n', start);
            Print(stderr, "%s: %s\n", port.c_str(), text.substr(start, end - start).c_str());
            if (end == std::string::npos) break;
            start = end + 1;
        }
        if (terminal_ && drawn_ && !quiet_) Draw();
        std::fflush(stderr);
    }

    // The port has ended: its line says how.
    void Finish(size_t i, const std::string& result) {
        const std::lock_guard<std::mutex> lock(mutex_);
        Line& line = lines_[i];
        EndStage(line);
        line.stage = result;
        line.inProgress = false;
        Show(true);
    }

    // The lines' last state stays on the terminal.
    void Close() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (terminal_ && !quiet_) Redraw();
    }

private:
    struct Line {
        std::string name;  // padded to the longest port name
        std::string stage;
        bool inProgress = false;
        ProgressStage progressStage = ProgressStage::Erase;
        uint64_t done = 0, total = 0;
        SteadyClock::time_point progressStart{};
        bool stageShown = false;  // piped: the stage's line was written
    };

    static std::string Trimmed(const std::string& name) { return name.substr(0, name.find_last_not_of(' ') + 1); }

    std::string Text(const Line& line) const {
        std::string text = line.name + "  " + line.stage;
        if (line.inProgress)
            text += "  " + ProgressText(line.progressStage, line.done, line.total, SecondsSince(line.progressStart));
        return text;
    }

    // Piped: a stage's line is written once, when the stage ends, with its
    // last figures.
    void EndStage(Line& line) {
        if (terminal_ || quiet_ || line.stage == "waiting") return;
        Print(stderr, "%s\n", Text(line).c_str());
        std::fflush(stderr);
    }

    void Show(bool now) {
        if (!terminal_ || quiet_) return;
        const auto t = SteadyClock::now();
        if (!now && drawn_ && t - lastDraw_ < std::chrono::milliseconds(100)) return;
        Redraw();
    }

    void Redraw() {
        if (drawn_) Print(stderr, "\033[%zuA", lines_.size());
        Draw();
        std::fflush(stderr);
    }

    void Draw() {
        const int columns = TerminalColumns(stderr);
        const size_t width = columns > 10 ? static_cast<size_t>(columns - 1) : 79;
        for (const Line& line : lines_) {
            std::string text = Text(line);
            if (text.size() > width) text.resize(width);
            Print(stderr, "\r%s\033[K\n", text.c_str());
        }
        drawn_ = true;
        lastDraw_ = SteadyClock::now();
    }

    std::mutex mutex_;
    bool terminal_;
    bool quiet_;
    std::vector<Line> lines_;
    bool drawn_ = false;
    SteadyClock::time_point lastDraw_{};
};

// One port's Ui: everything goes to its line on the board.
class PortUi : public Ui {
public:
    PortUi(PortBoard& board, size_t index, MsgAnswer questionAnswer)
        : board_(board), index_(index), questionAnswer_(questionAnswer) {}

    MsgAnswer MessageBox(const std::string& text, const std::string& caption, MsgIcon, MsgButtons buttons) override {
        board_.Message(index_, caption + ": " + text);
        return buttons == MsgButtons::Ok ? MsgAnswer::Ok : questionAnswer_;
    }
    void SetStatus(const std::string& text) override {
        lastStatus_ = text;
        board_.Status(index_, text);
    }
    bool Pump() override { return !Interrupted(); }
    void Progress(ProgressStage stage, uint64_t done, uint64_t total) override {
        board_.Progress(index_, stage, done, total);
    }

    const std::string& LastStatus() const { return lastStatus_; }

private:
    PortBoard& board_;
    size_t index_;
    MsgAnswer questionAnswer_;
    std::string lastStatus_;
};

// How one port ended.
struct PortRun {
    std::string port;
    bool ok = false;
    bool kept = false;  // the controller holds the image now (stored, or held already)
    ControllerAnswer answered = ControllerAnswer::Unknown;
    std::string result;  // programmed, unchanged, matches, differs, failed, cancelled
    double seconds = 0.0;
    std::optional<double> rate;  // KB/s of the data transfer, as the summary has it
    std::string endLine;
    VerifyResult check;  // verify: what the port's check found
};

// What every port shares, read only while the ports run.
struct SharedJob {
    PortJob job;
    LinkOptions link;
    ControllerType type;
    const LoadedImage* image;
    std::string expectedChecksumText;
    ExtraSettings settings;
    MsgAnswer questionAnswer;
};

void TakeStore(PortRun& run, const StoreReport& r, ControllerType type, const std::string& openFailure) {
    run.answered = r.answered;
    run.ok = r.Succeeded();
    run.kept = r.outcome == StoreOutcome::Programmed;
    run.result = run.ok ? "programmed" : r.outcome == StoreOutcome::Interrupted ? "cancelled" : "failed";
    if (r.outcome == StoreOutcome::Programmed) run.rate = r.rate;
    run.endLine = StoreResultLine(r, type, openFailure, run.seconds);
}

PortRun RunPort(const SharedJob& shared, PortBoard& board, size_t index, const std::string& port) {
    PortRun run;
    run.port = port;
    const auto started = SteadyClock::now();
    LinkOptions options = shared.link;
    options.port = port;
    options.tracePrefix = port + " ";
    PortUi ui(board, index, shared.questionAnswer);
    SerialLink link(options);
    if (!link.Ready()) {
        run.result = "failed";
        run.endLine = "the trace file could not be opened";
        board.Finish(index, run.endLine);
        return run;
    }
    CSerial& serial = link.Serial();
    serial.SetCancelCheck(Interrupted);
    ConnectionState connection;
    StoreFields fields;
    fields.expectedChecksumText = shared.expectedChecksumText;
    StoreRequest request;
    request.portText = port;
    request.baudText = options.baud;
    request.controllerType = shared.type;
    request.loaded = shared.image;
    request.extraSettings = [&shared] { return shared.settings; };

    VerifyResult check;
    bool checked = false;
    std::optional<StoreReport> stored;
    switch (shared.job) {
        case PortJob::Store:
            stored = StoreInController(serial, connection, fields, request, link.SystemTime(), &ui);
            break;
        case PortJob::StoreIfChanged: {
            ChangedStoreReport changed =
                StoreIfChanged(serial, connection, fields, std::move(request), link.SystemTime(), &ui);
            if (changed.store) {
                stored = std::move(changed.store);
            } else if (changed.skipped) {
                run.answered = changed.check.answered;
                run.ok = run.kept = true;
                run.result = "unchanged";
                run.endLine = ui.LastStatus();
            } else {
                check = changed.check;
                checked = true;
            }
            break;
        }
        case PortJob::Verify: {
            const VerifyRequest verify{port, options.baud, shared.type, shared.image, {}};
            check = VerifyController(serial, connection, verify, &ui);
            serial.Close();
            checked = true;
            break;
        }
    }
    run.seconds = SecondsSince(started);
    if (stored) TakeStore(run, *stored, shared.type, serial.OpenFailure());
    if (checked) {
        run.answered = check.answered;
        run.endLine = VerifyEndLine(check, shared.type, serial.OpenFailure());
        if (shared.job == PortJob::Verify) {
            run.ok = check.Matches();
            run.check = check;
            run.check.image.reset();
        }
        run.result = check.Matches()                               ? "matches"
                     : check.outcome == VerifyOutcome::Differs     ? "differs"
                     : check.outcome == VerifyOutcome::Interrupted ? "cancelled"
                                                                   : "failed";
    }
    board.Finish(index, run.result + (run.ok ? "" : ": " + run.endLine));
    return run;
}

// The table on stdout: a row per port, in the order the ports were given.
// A check sends no data: its table has no RATE column.
void PrintTable(const std::vector<PortRun>& runs, bool withRate) {
    std::vector<std::vector<std::string>> rows = {{"PORT", "CONTROLLER", "RESULT", "TIME", "RATE", "FAILURE"}};
    for (const PortRun& r : runs)
        rows.push_back({r.port, r.answered == ControllerAnswer::Unknown ? "-" : AnswerName(r.answered), r.result,
                        Format("%.1f s", r.seconds), r.rate ? Format("%.1fKB/s", *r.rate) : "-",
                        r.ok ? "" : r.endLine});
    if (!withRate)
        for (auto& row : rows) row.erase(row.begin() + 4);
    std::vector<size_t> widths(rows[0].size(), 0);
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    for (const auto& row : rows) {
        std::string text;
        for (size_t c = 0; c < row.size(); ++c) {
            text += row[c];
            if (c + 1 < row.size()) text += std::string(widths[c] - row[c].size() + 2, ' ');
        }
        text.erase(text.find_last_not_of(' ') + 1);
        Print(stdout, "%s\n", text.c_str());
    }
}

}  // namespace

int RunOnEveryPort(const ImageTarget& target, PortJob job, const ExtraSettings& settings, bool json) {
    const char* command = job == PortJob::Verify ? "verify" : "store";
    DeferFirstInterrupt();
    const MsgAnswer answer = target.build.skipBadImages ? MsgAnswer::Ok : MsgAnswer::Cancel;
    StoreConsole ui(stderr, LineDrawingOf(stderr), answer, target.link.quiet);
    Workspace ws;
    if (!target.Prepare(ws, ui, command)) return 1;
    if (job == PortJob::Verify) ws.header.write = false;

    SharedJob shared{job, target.link, ws.controllerType, &ws.loaded, ws.fields.expectedChecksumText, settings, answer};
    // The image is built once, before any port opens, and every port sends
    // (or checks against) those bytes.
    LoadedImage built;
    BinaryImage header;
    if (!ws.loaded.isLoaded) {
        SystemClock clock;
        std::optional<BinaryImage> image = BuildSource(ws, clock, &ui)();
        ui.EndStage();
        if (!image) {
            Print(stderr, "%s: nothing was built; no port was opened\n", command);
            return 1;
        }
        shared.expectedChecksumText = FormatChecksum(ComputeImageCrc(image->Bytes(), image->size));
        header.headerPath = image->headerPath;
        header.headerText = std::move(image->headerText);
        header.headerPathDerived = image->headerPathDerived;
        built.size = image->size;
        built.bytes = std::move(image->data);
        built.isLoaded = true;
        shared.image = &built;
    }

    const std::vector<std::string>& ports = target.link.ports;
    PortBoard board(ports, LineDrawingOf(stderr) == LineDrawing::Escapes, target.link.quiet);
    std::vector<PortRun> runs(ports.size());
    {
        std::vector<std::thread> threads;
        threads.reserve(ports.size());
        for (size_t i = 0; i < ports.size(); ++i)
            threads.emplace_back([&, i] { runs[i] = RunPort(shared, board, i, ports[i]); });
        for (std::thread& t : threads) t.join();
    }
    board.Close();

    // The macro header file goes with a built image once a controller keeps it.
    const bool kept = std::any_of(runs.begin(), runs.end(), [](const PortRun& r) { return r.kept; });
    if (kept && !header.headerPath.empty() && job != PortJob::Verify) {
        bool inPlace = false;
        if (WriteMacroHeader(header, &ui, &inPlace) && inPlace && !target.link.quiet)
            Print(stderr, "Header %s\n", header.headerPath.c_str());
    }

    if (json && job == PortJob::Verify) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const PortRun& r : runs) array.push_back(VerifyJson(r.port, r.check, r.endLine));
        WriteText(stdout, JsonText(array));
    } else {
        PrintTable(runs, job != PortJob::Verify);
    }
    std::fflush(stdout);
    if (Interrupted())
        Print(stderr, "%s: interrupted; every open transfer was closed with \" Q\" and the ports released\n", command);
    return std::all_of(runs.begin(), runs.end(), [](const PortRun& r) { return r.ok; }) ? 0 : 1;
}

}  // namespace panelcast::cli
