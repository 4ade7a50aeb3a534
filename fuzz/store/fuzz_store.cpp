// Runs a whole Store in Controller against the simulated controller in
// virtual time, with the controller's model, faults, timings and replies to
// chosen commands taken from the input, and the front end asking to stop
// after a number of pumps from the input. A store must end within 30 virtual
// minutes, never report success unless the controller's memory holds the
// image, send no more settings lines than settings and no control byte in
// them (a value holding one stops the store before anything is sent), and
// leave the port closed when it was interrupted.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/clock.h"
#include "device/connection.h"
#include "device/serial.h"
#include "device/store.h"
#include "fuzz/fuzz_support.h"
#include "ops/store.h"
#include "sim/controller_sim.h"
#include "sim/loopback_serial.h"
#include "tests/support/sample_image.h"

namespace {

using namespace panelcast;
using fuzz::Require;

constexpr uint64_t kVirtualLimitMs = 30ull * 60 * 1000;

// The commands whose replies the input may replace. The checksum query is
// last: replacing it lets the controller vouch for memory it does not hold.
const char* const kCommands[] = {"", "vers", "xma", "*ctype", "*IS16", "xmpmax", "*LOAD", "*CEXT"};
constexpr size_t kChecksumCommand = sizeof kCommands / sizeof kCommands[0] - 1;

// Reads the input front to back; past its end every read gives zero.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t Word() { return Byte() | static_cast<uint32_t>(Byte()) << 8; }
    // Bytes up to a zero byte or the end.
    std::string Text(size_t limit) {
        std::string s;
        while (at_ < size_ && data_[at_] != 0 && s.size() < limit) s.push_back(static_cast<char>(data_[at_++]));
        if (at_ < size_) ++at_;
        return s;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Answers every box with OK and asks to stop at the chosen pump.
class StoppingUi : public fuzz::CountingUi {
public:
    explicit StoppingUi(uint32_t stopAt) : stopAt_(stopAt) {}
    bool Pump() override { return stopAt_ == 0 || ++pumps_ < stopAt_; }

private:
    uint32_t stopAt_;
    uint32_t pumps_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t shape = in.Byte();
    const sim::Model models[] = {sim::Model::K, sim::Model::L, sim::Model::M, sim::Model::MPlus};
    const ControllerType types[] = {ControllerType::KL, ControllerType::M, ControllerType::MPlus, ControllerType::M};

    sim::SimConfig config;
    config.model = models[shape & 3];
    const uint32_t faults = in.Word();
    for (int f = 0; f <= static_cast<int>(sim::Fault::GoneAfterChecksum); ++f)
        if (faults & (1u << f)) config.faults.insert(static_cast<sim::Fault>(f));
    config.blockSize = 1024u << (in.Byte() & 7);
    config.memorySize = config.maxFileSize = config.blockSize * (1 + (in.Byte() & 15));
    config.chunkSize = 1 + in.Word() % 1024;
    config.eraseMs = in.Byte();
    const uint32_t payload = in.Word() % 20000;
    const uint32_t stopAt = in.Word();
    bool checksumReplaced = false;
    const int replaced = in.Byte() % 5;
    for (int i = 0; i < replaced; ++i) {
        const size_t which = in.Byte() % (kChecksumCommand + 1);
        checksumReplaced |= which == kChecksumCommand;
        config.overrides[kCommands[which]] = in.Text(64);
    }

    const std::vector<uint8_t> image = testing::MakeImage(payload, shape);
    StoreRequest request;
    request.portText = "ttyUSB0";
    request.baudText = "460800";
    request.controllerType = types[(shape >> 2) & 3];
    request.reconnectWhenNotBack = (shape & 0x10) != 0;
    request.build = [&image] {
        BinaryImage built;
        built.data.assign(image.begin(), image.end());
        built.size = static_cast<uint32_t>(image.size());
        return std::optional<BinaryImage>(std::move(built));
    };
    // The typed settings' values come last, so replies and values can both
    // carry line breaks.
    ExtraSettings settings;
    if (shape & 0x20) {
        settings.powerOnMacro = settings.splash = settings.typematic = settings.debounce = true;
        settings.orientation = settings.controlPort = settings.auxEscape = true;
        settings.powerOnMacroText = in.Text(16);
        settings.splashText = in.Text(16);
        settings.typematicDelay = in.Text(8);
        settings.typematicRepeat = in.Text(8);
        settings.debounceText = in.Text(8);
        settings.auxEscapeText = in.Text(8);
        settings.orientationIndex = static_cast<int>(in.Byte() % 3) - 1;
        settings.controlPortIndex = static_cast<int>(in.Byte() % 5) - 1;
        request.extraSettings = [&settings] { return settings; };
    }
    // A value the controller would act on stops the store before any byte.
    const bool valueRefused = request.extraSettings && !RefusedSettingValues(settings).empty();
    size_t settingsLines = 1;  // "*prevCons" after the load
    for (const SettingsCommand& c : SettingsCommands(settings)) settingsLines += !c.command.empty();

    VirtualClock clock;
    sim::ControllerSim controller(config);
    sim::LoopbackSerial io(clock, &controller);
    CSerial serial(io, clock);
    ConnectionState connection;
    StoreFields fields;
    StoppingUi ui(stopAt % 4096);
    const StoreResult result = StoreInController(serial, connection, fields, request, clock, &ui);

    Require(clock.NowMs() < kVirtualLimitMs);
    Require(ui.emptyTexts == 0);
    Require(!StoreEndLine(result, request.controllerType).empty());
    if (result.outcome == StoreOutcome::Interrupted) Require(!io.IsOpen());
    // Each setting is one command line: no value splits into more, and
    // none carries a byte the controller's receiver acts on.
    Require(controller.Settings().size() <= settingsLines);
    for (const std::string& line : controller.Settings())
        for (const char c : line) Require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    if (valueRefused) {
        Require(result.outcome == StoreOutcome::SettingRefused);
        Require(controller.Settings().empty() && !io.IsOpen());
    }
    if (result.Succeeded() && !checksumReplaced) {
        const std::vector<uint8_t>& memory = controller.Memory();
        Require(memory.size() >= image.size());
        Require(std::equal(image.begin() + 2, image.end(), memory.begin() + 2));
    }
    return 0;
}
