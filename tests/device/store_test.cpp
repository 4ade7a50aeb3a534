// Store in Controller on the wire, against the simulated controller in
// virtual time: one store per way it can end, with the boxes, the last Status
// text and the lines the controller received.
#include "device/store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "format/crc.h"
#include "tests/device/store_rig.h"
#include "tests/support/label_name.h"

namespace panelcast::testing {
namespace {

using sim::Fault;

// StoreRig adds the ConnectionState and ProgramRequest that ProgramController takes. Its notice
// sink shows each box on rig.ui, where Boxes() reads them back.
struct StoreRig : StoreRigBase {
    explicit StoreRig(sim::SimConfig config = {}) : StoreRigBase(std::move(config)) {
        request.portText = "ttyUSB0";
        request.baudText = "460800";
        request.notice = ShowBoxes();
    }

    // Each call runs one complete store on the rig's serial, connection and clock, and reports
    // through rig.ui.
    StoreResult Run() { return ProgramController(serial, connection, request, clock, &ui); }

    // Stores these bytes as an image made for this store, whose checksum the
    // controller's must match.
    void Build(const std::vector<uint8_t>& bytes) {
        // The lambda holds its own copy of the bytes, so each call builds a new buffer. The
        // shared_ptr stored in owner keeps that buffer alive for as long as the StoreImage points
        // into it. The expected checksum is computed from the same bytes, so an unchanged store
        // must match.
        request.obtainImage = [bytes] {
            auto owned = std::make_shared<std::vector<uint8_t>>(bytes);
            StoreImage image;
            image.bytes = owned->data();
            image.size = static_cast<uint32_t>(owned->size());
            image.expectedChecksumText = FormatChecksum(ComputeImageCrc(owned->data(), owned->size()));
            image.owner = std::move(owned);
            return std::optional<StoreImage>(std::move(image));
        };
    }

    ConnectionState connection;
    ProgramRequest request;
};

// --------------------------------------------------------- the failure table

struct StoreCase {
    const char* label;
    // This sets the simulated controller's model, faults, reply overrides and memory sizes.
    sim::SimConfig config;
    // This is the controller type the user picked, which the store compares with the one that
    // answers.
    ControllerType selected;
    std::function<void(StoreRig&)> setUp;  // null: the image is built
    StoreOutcome outcome;
    std::vector<std::pair<std::string, std::string>> boxes;
    std::string lastStatus;
    std::vector<std::string> received;   // in this order
    std::vector<std::string> neverSent;  // line prefixes
    // This says whether the loopback port is still open when the store returns. When it is false,
    // the test also expects the connection reset to "Connect".
    bool portOpenAfter;
};

// An empty last status in the table stands for the summary (kGood).
void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.label; }

// Each kCases row becomes one test, named after its label.
class StoreEnds : public ::testing::TestWithParam<StoreCase> {};

TEST_P(StoreEnds, WithItsBoxesStatusAndLines) {
    const StoreCase& c = GetParam();
    StoreRig rig(c.config);
    rig.request.controllerType = c.selected;
    // MakeImage(kPayload) gives 3020 bytes, the size that the TooLarge box and the summary quote.
    rig.Build(MakeImage(kPayload));
    ExtraSettings settings;
    settings.splash = true;
    // With splash ticked and "4" as its value, "*SPL 4\n" marks in each row whether the settings
    // stage was reached.
    settings.splashText = "4";
    // The settings are captured by reference, so the store sees them as they are when it calls
    // this.
    rig.request.extraSettings = [&settings] { return settings; };
    if (c.setUp) c.setUp(rig);

    const StoreResult result = rig.Run();

    EXPECT_EQ(result.outcome, c.outcome) << StoreOutcomeText(result.outcome);
    EXPECT_EQ(rig.Boxes(), c.boxes);
    for (const auto& b : rig.ui.boxes) EXPECT_EQ(b.icon, MsgIcon::Error);
    // An empty lastStatus means the summary. Only its fixed start is compared, since its time
    // comes from the clock.
    if (c.lastStatus.empty()) {
        EXPECT_EQ(rig.ui.LastStatus().rfind(kGood, 0), 0u) << rig.ui.LastStatus();
    } else {
        EXPECT_EQ(rig.ui.LastStatus(), c.lastStatus);
    }
    // Received passes when the row's lines occur in this order, with any other lines between them.
    EXPECT_TRUE(rig.Received(c.received)) << ::testing::PrintToString(rig.lines);
    for (const auto& prefix : c.neverSent) EXPECT_FALSE(rig.ReceivedAny(prefix)) << prefix;
    EXPECT_EQ(rig.io.IsOpen(), c.portOpenAfter);
    // A store that closed the port must also leave the connection state disconnected.
    if (!c.portOpenAfter) {
        EXPECT_FALSE(rig.connection.connected);
        EXPECT_EQ(rig.connection.connectCaption, "Connect");
    }
}

const StoreCase kCases[] = {
    {"port that will not open",
     Config(sim::Model::M),
     ControllerType::M,
     [](StoreRig& r) { r.io.FailAt(sim::LoopbackSerial::Step::Open, "No such file or directory"); },
     StoreOutcome::PortNotOpened,
     {{"Could not open '/dev/ttyUSB0'\nNo such file or directory\n(Port may be in use by another program)",
       "CreateFile"}},
     "Error Connecting",
     {},
     {""},
     false},
    {"no controller",
     Config(sim::Model::M, {Fault::Silent}),
     ControllerType::M,
     nullptr,
     StoreOutcome::NoController,
     {{"No Valid Vistelx device found", "Failed to Connect"}},
     "Error Connecting",
     {""},
     {"xma", "*SPL"},
     true},
    {"VistelM answers while VistelK/L is selected",
     Config(sim::Model::M),
     ControllerType::KL,
     nullptr,
     StoreOutcome::WrongController,
     {{"Wrong Controller Type selected", "Controller Type"}},
     "Connected",
     {"*ctype"},
     {"xmc", "*SPL"},
     true},
    {"VistelM answers while VistelM Plus is selected",
     Config(sim::Model::M),
     ControllerType::MPlus,
     nullptr,
     StoreOutcome::WrongController,
     {{"Wrong Controller Type selected", "Controller Type"}},
     "Connected",
     {"*ctype"},
     {"xmc"},
     true},
    {"VistelM Plus answers while VistelM is selected",
     Config(sim::Model::MPlus),
     ControllerType::M,
     nullptr,
     StoreOutcome::WrongController,
     {{"Wrong Controller Type selected", "Controller Type"}},
     "Connected",
     {"*ctype"},
     {"xmc"},
     true},
    {"VistelM Plus answers while VistelK/L is selected",
     Config(sim::Model::MPlus),
     ControllerType::KL,
     nullptr,
     StoreOutcome::WrongController,
     {{"Wrong Controller Type selected", "Controller Type"}},
     "Connected",
     {"*ctype"},
     {"xmc"},
     true},
    {"VistelK answers while VistelM is selected",
     Config(sim::Model::K),
     ControllerType::M,
     nullptr,
     StoreOutcome::WrongController,
     {{"Wrong Controller Type selected", "Controller Type"}},
     "Connected",
     {"*IS16"},
     {"xmc"},
     true},
    {"VistelL answers while VistelM Plus is selected",
     Config(sim::Model::L),
     ControllerType::MPlus,
     nullptr,
     StoreOutcome::WrongController,
     {{"Wrong Controller Type selected", "Controller Type"}},
     "Connected",
     {"*IS16"},
     {"xmc"},
     true},
    {"no image",
     Config(sim::Model::M),
     ControllerType::M,
     [](StoreRig& r) { r.request.obtainImage = [] { return std::optional<StoreImage>(); }; },
     StoreOutcome::NoImage,
     {},
     "Connected",
     {"*ctype"},
     {"xmc", "*SPL"},
     true},
    {"too large",
     [] {
         auto c = Config(sim::Model::M);
         // Memory and the file limit are both 2048 bytes, below the 3020-byte image. The row
         // expects the splash setting still to go out, but no erase, no *LOAD and no *prevCons.
         c.memorySize = c.maxFileSize = 2048;
         return c;
     }(),
     ControllerType::M,
     nullptr,
     StoreOutcome::TooLarge,
     {{"Record is too large: 3020 bytes > 2048 bytes", "Record"}},
     "Error during programming.",
     {"*SPL 4\n"},
     {"xmc", "*LOAD", "*prevCons"},
     false},
    {"memory query unanswered",
     WithOverride(Config(sim::Model::M), "xma", ""),
     ControllerType::M,
     nullptr,
     StoreOutcome::MemoryUnknown,
     {{"The controller did not report its memory size.", "External Memory"}},
     "Error during programming.",
     {"*SPL 4\n"},
     {"xmc", "*LOAD", "*prevCons"},
     false},
    {"replies ending in a line feed only",
     Config(sim::Model::M, {Fault::NoCarriageReturn}),
     ControllerType::M,
     nullptr,
     StoreOutcome::Programmed,
     {},
     "",
     {"*CEXT", "*LOAD"},
     {},
     false},
    {"image exactly the size of the memory",
     [] {
         auto c = Config(sim::Model::M);
         // 3000 + 20 = 3020, so the image fits the memory exactly. This row checks that an exact
         // fit is accepted.
         c.memorySize = c.maxFileSize = kPayload + 20;
         return c;
     }(),
     ControllerType::M,
     nullptr,
     StoreOutcome::Programmed,
     {},
     "",
     {"xmc 0xFEEB 0", "*LOAD", "*SPL 4\n"},
     {},
     false},
    {"erase fails",
     [] {
         auto c = Config(sim::Model::M);
         // With a block size of 0 in the simulated controller, the row expects the erase to fail
         // before any programming line is sent.
         c.blockSize = 0;
         return c;
     }(),
     ControllerType::M,
     nullptr,
     StoreOutcome::EraseFailed,
     {{"Erase failed!", "External Memory"}},
     "Error during programming.",
     {"*SPL 4\n"},
     {"xmc", "xmp", "*LOAD"},
     false},
    {"transfer stops",
     Config(sim::Model::MPlus, {Fault::StopPrompting}),
     ControllerType::MPlus,
     nullptr,
     StoreOutcome::ProgrammingFailed,
     {{"Device stopped programming unexpectedly!", "Programming Timed Out"},
      {"Programming failed!", "External Memory"}},
     "Error during programming.",
     {"xmp 0x0 0x2 0", " Q", " Q", "*SPL 4\n"},
     {"xmp 0x0 0x0 0", "*LOAD"},
     false},
    {"validity word fails",
     WithOverride(Config(sim::Model::M), "xmp 0x0 0x0 0", "!\r\n"),
     ControllerType::M,
     nullptr,
     StoreOutcome::ValidityWordFailed,
     {{"Bad programming response: '!'", "Programming"},
      {"Device not responding", "Programming"},
      {"Validity Word Programming failed!", "External Memory"}},
     "Error during programming.",
     {"xmp 0x0 0x0 0", " Q", "*CEXT", "*SPL 4\n"},
     {"*LOAD", "*prevCons"},
     false},
    {"checksum differs only in letter case",
     WithOverride(Config(sim::Model::M), "*CEXT", Lowered(ImageChecksum()) + "\r\n>\r\n"),
     ControllerType::M,
     nullptr,
     StoreOutcome::Programmed,
     {},
     "",
     {"*CEXT", "*LOAD", "*prevCons", "*SPL 4\n"},
     {},
     false},
    {"checksum differs",
     Config(sim::Model::K, {Fault::WrongChecksum}),
     ControllerType::KL,
     nullptr,
     StoreOutcome::Programmed,
     {{"CRC value check failed!\nExpected: " + ImageChecksum() + ", got " +
           FormatChecksum(static_cast<uint16_t>(std::stoul(ImageChecksum(), nullptr, 16) ^ 0x0101)),
       "External Memory"}},
     "CRC value check failed after programming 3020 bytes: expected " + ImageChecksum() + ", got " +
         FormatChecksum(static_cast<uint16_t>(std::stoul(ImageChecksum(), nullptr, 16) ^ 0x0101)),
     {"*CEXT", "*LOAD", "*prevCons", "*SPL 4\n"},
     {},
     false},
    {"controller does not come back",
     Config(sim::Model::M, {Fault::GoneAfterChecksum}),
     ControllerType::M,
     nullptr,
     StoreOutcome::ControllerNotBack,
     {{"No Valid Vistelx device found", "Failed to Connect"}},
     "Error Connecting",
     {"*CEXT", "*SPL 4\n"},
     {"*LOAD", "*prevCons"},
     false},
    {"*LOAD fails",
     Config(sim::Model::MPlus, {Fault::LoadFails}),
     ControllerType::MPlus,
     nullptr,
     StoreOutcome::LoadFailed,
     {{"*LOAD failed!", "External Memory"}},
     "Error during programming.",
     {"*LOAD", "*SPL 4\n"},
     {"*prevCons"},
     false},
    {"drop-down lists without a selection",
     Config(sim::Model::M),
     ControllerType::M,
     [](StoreRig& r) {
         r.request.extraSettings = [] {
             ExtraSettings s = AllTicked();
             // Both drop-down settings are ticked with no item chosen (index -1). The row expects
             // one "No item selected" box for each, while the other ticked settings are still
             // sent.
             s.orientationIndex = -1;
             s.controlPortIndex = -1;
             return s;
         };
     },
     StoreOutcome::Programmed,
     {{"No item selected", "orient"}, {"No item selected", "*com main"}},
     "",
     {"*prevCons", "*debounce \n", "*auxEsc \n"},
     {"orient", "*com"},
     false},
    {"failed sends",
     Config(sim::Model::M),
     ControllerType::M,
     [](StoreRig& r) {
         // FailWrite matches a whole write, carriage return included. The splash write is
         // therefore matched with its line feed before the CR.
         r.io.FailWrite("*prevCons\r");
         r.io.FailWrite("*SPL 4\n\r");
     },
     StoreOutcome::Programmed,
     {{"'Control Port' set failed!", "External Memory"}, {"'Control Port' set failed!", "External Memory"}},
     "",
     {"*LOAD"},
     {"*prevCons", "*SPL"},
     false},
};

// LabelName gives each instantiated test its row's label.
INSTANTIATE_TEST_SUITE_P(Table, StoreEnds, ::testing::ValuesIn(kCases), LabelName<StoreCase>);

// The "Programmed ..." rows leave the summary; its numbers come from the
// virtual clock, so only its start is fixed here.
TEST(StoreEnds, GoodStoresEndWithTheSummary) {
    StoreRig rig;
    rig.Build(MakeImage(kPayload));
    const StoreResult result = rig.Run();
    EXPECT_TRUE(result.Succeeded());
    // Rounding seconds * 1000 + 0.5 recovers the whole milliseconds that ProgrammedSummary takes.
    EXPECT_EQ(rig.ui.LastStatus(), ProgrammedSummary(3020, static_cast<uint32_t>(result.seconds * 1000 + 0.5)));
    EXPECT_EQ(rig.ui.LastStatus().rfind(kGood, 0), 0u);
}

// ------------------------------------------------------------ a good store

TEST(ProgramController, BuildsProgramsChecksAndLoadsTheImage) {
    StoreRig rig(Config(sim::Model::M));
    // 200000 bytes of payload make a 200020-byte image, the same 20 bytes over the payload as
    // MakeImage(kPayload).
    const auto image = MakeImage(200000, 3);
    rig.Build(image);
    std::string reported;
    // The store passes the checksum text it read from the controller to this callback.
    rig.request.checksumRead = [&](const std::string& text) { reported = text; };

    const StoreResult result = rig.Run();

    ASSERT_EQ(result.outcome, StoreOutcome::Programmed);
    EXPECT_TRUE(result.Succeeded());
    EXPECT_TRUE(rig.ui.boxes.empty());
    const std::string crc = FormatChecksum(ComputeImageCrc(image.data(), image.size()));
    EXPECT_EQ(result.expectedChecksumText, crc);
    EXPECT_EQ(result.deviceChecksumText, crc);
    EXPECT_EQ(reported, crc);
    // The controller holds the image with the VistelM validity word.
    auto stored = rig.sim.StoredImage();
    ASSERT_EQ(stored.size(), image.size());
    EXPECT_EQ(stored[0], 0xEB);
    EXPECT_EQ(stored[1], 0xFE);
    EXPECT_TRUE(std::equal(image.begin() + 2, image.end(), stored.begin() + 2));
    EXPECT_EQ(rig.sim.Loads(), 1);
    EXPECT_FALSE(rig.io.IsOpen());
    EXPECT_EQ(rig.connection.connectCaption, "Connect");

    // The Status texts in their order.
    const auto& s = rig.ui.statuses;
    // at gives each text's position in the status list, so EXPECT_LT compares the order in which
    // the texts were shown.
    auto at = [&](const std::string& text) { return std::find(s.begin(), s.end(), text); };
    EXPECT_LT(at("Connected"), at("Erasing..."));
    EXPECT_LT(at("Erasing..."), at("Sending data..."));
    EXPECT_LT(at("Sending data..."), at("Programming."));
    EXPECT_LT(at("Programming."), at("Loading image"));
    EXPECT_EQ(s.back(), ProgrammedSummary(static_cast<uint32_t>(image.size()),
                                          static_cast<uint32_t>(result.seconds * 1000 + 0.5)));

    // Progress: the erase by blocks, the transfer by bytes, each to its end.
    std::vector<RecordingUi::ProgressCall> erase, transfer;
    // Progress calls are sorted by stage: erase calls count blocks, all others count bytes.
    for (const auto& p : rig.ui.progress) (p.stage == ProgressStage::Erase ? erase : transfer).push_back(p);
    ASSERT_FALSE(erase.empty());
    EXPECT_EQ(erase.front().done, 0u);
    // 200020 / 65536 = 3 in integer division, plus 1 gives 4 blocks.
    EXPECT_EQ(erase.back().done, 4u);  // 200020 / 65536 + 1 blocks
    EXPECT_EQ(erase.back().total, 4u);
    ASSERT_FALSE(transfer.empty());
    EXPECT_EQ(transfer.front().done, 0u);
    // The transfer counts size - 2 bytes, because its count leaves out the first two bytes of the
    // image.
    EXPECT_EQ(transfer.back().done, image.size() - 2);
    // 200018 bytes in 256-byte lines make 782 lines. One call per line plus the call at 0 gives
    // 783.
    EXPECT_EQ(transfer.size(), 1 + (image.size() - 2 + 255) / 256);
    EXPECT_TRUE(
        std::is_sorted(transfer.begin(), transfer.end(), [](const auto& a, const auto& b) { return a.done < b.done; }));
}

TEST(ProgramController, OnlyTheDataStepIsTimed) {
    // A slow erase takes seconds; the summary's time and rate do not count it.
    StoreRig rig(Config(sim::Model::M, {Fault::SlowErase}));
    rig.Build(MakeImage(kPayload));
    const uint64_t before = rig.clock.NowMs();
    const StoreResult result = rig.Run();
    ASSERT_EQ(result.outcome, StoreOutcome::Programmed);
    // The whole store takes over 3 s of virtual time, yet result.seconds stays under 2 s, so the
    // slow erase falls outside the timed part.
    EXPECT_GT(rig.clock.NowMs() - before, 3000u);
    EXPECT_LT(result.seconds, 2.0);
    // The rate is in KB/s with 1000 bytes to the KB: 3020 bytes divided by seconds divided by
    // 1000.
    EXPECT_DOUBLE_EQ(result.rate, 3020 / result.seconds / 1000.0);
}

// The store shows no box itself: each reaches the sink the moment it arises,
// between the Status texts around it, and the Ui is asked nothing.
TEST(ProgramController, BoxesReachTheSinkInTheirPlaceAmongTheStatusTexts) {
    // Log puts statuses in the same list as the boxes delivered by the sink below, so their
    // interleaving can be checked.
    struct Log : RecordingUi {
        void SetStatus(const std::string& text) override {
            RecordingUi::SetStatus(text);
            events.push_back("status: " + text);
        }
        std::vector<std::string> events;
    } ui;
    StoreRig rig(Config(sim::Model::MPlus, {Fault::StopPrompting}));
    rig.Build(MakeImage(kPayload));
    rig.request.controllerType = ControllerType::MPlus;
    // The sink writes boxes into events instead of showing them, so ui.boxes stays empty unless
    // the store opened a box on the Ui itself.
    rig.request.notice = [&ui](const Notice& n) { ui.events.push_back("box: " + n.text + " | " + n.caption); };
    const StoreResult result = ProgramController(rig.serial, rig.connection, rig.request, rig.clock, &ui);
    EXPECT_EQ(result.outcome, StoreOutcome::ProgrammingFailed);
    EXPECT_TRUE(ui.boxes.empty());
    const std::vector<std::string> expected = {
        "status: Connecting",
        "status: Connected",
        "status: Erasing...",
        "status: Sending data...",
        "box: Device stopped programming unexpectedly! | Programming Timed Out",
        "box: Programming failed! | External Memory",
        "status: Programming.",
    };
    std::vector<std::string> events;
    // Per-block "Erasing block" statuses and per-line "Sending data " statuses are dropped because
    // their number depends on the image. "Sending data..." has no space after "data" and is kept.
    for (const std::string& e : ui.events)
        if (e.rfind("status: Sending data ", 0) != 0 && e.rfind("status: Erasing block", 0) != 0) events.push_back(e);
    ASSERT_GE(events.size(), expected.size());
    // The first seven events must match exactly, and the store must end on the error status.
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + expected.size()), expected);
    EXPECT_EQ(events.back(), "status: Error during programming.");
}

TEST(ProgramController, ControllerThatDoesNotComeBackIsAskedFiveTimesThenConnectedAfresh) {
    StoreRig rig(Config(sim::Model::M, {Fault::GoneAfterChecksum}));
    rig.Build(MakeImage(kPayload));
    // AllTicked is passed as a function, so it is called each time the store reads the settings.
    rig.request.extraSettings = AllTicked;
    ASSERT_EQ(rig.Run().outcome, StoreOutcome::ControllerNotBack);
    const auto& s = rig.ui.statuses;
    const auto from = std::find(s.begin(), s.end(), "Programming.");
    ASSERT_NE(from, s.end());
    // "Programming." is followed by five more statuses, one dot longer each, and then a fresh
    // connect that fails.
    EXPECT_EQ(std::vector<std::string>(from, s.end()),
              (std::vector<std::string>{"Programming.", "Programming..", "Programming...", "Programming....",
                                        "Programming.....", "Programming......", "Connecting", "Error Connecting"}));
    // The fresh Connect opened the port again; the settings went out on it.
    EXPECT_EQ(rig.io.Opens(), 2);
    EXPECT_TRUE(rig.Received({"*CEXT", "*PONMAC \n", "orient 0", "*auxEsc \n"}));
}

TEST(ProgramController, AllSevenSettingsFollowPrevConsInTableOrder) {
    StoreRig rig;
    rig.Build(MakeImage(kPayload));
    rig.request.extraSettings = AllTicked;
    ASSERT_TRUE(rig.Run().Succeeded());
    // Every value is empty except the two list indexes, which default to 0 and give "orient 0" and
    // "*com0main".
    EXPECT_EQ(rig.sim.Settings(), (std::vector<std::string>{"*prevCons", "*PONMAC ", "*SPL ", "typematic  ",
                                                            "*debounce ", "orient 0", "*com0main", "*auxEsc "}));
    // Line ends as sent: the "\n" commands keep their line feed before the
    // carriage return, the two list commands have none.
    const std::string wire = rig.io.Wire();
    // The tail starts at the first "*prevCons", so it holds exactly the settings stage.
    const std::string tail = wire.substr(wire.find("*prevCons"));
    EXPECT_EQ(tail, "*prevCons\r*PONMAC \n\r*SPL \n\rtypematic  \n\r*debounce \n\rorient 0\r*com0main\r*auxEsc \n\r");
}

// A value holding a byte the controller's receiver acts on stops the store
// before the port is opened: "1\x13" would leave the controller deaf (XOFF)
// until it is powered off, "1\r*LOAD" would reach it as two commands.
TEST(ProgramController, AControlByteInAValueStopsTheStoreBeforeAnythingIsSent) {
    struct Case {
        std::string value;
        std::string named;  // what the box calls the byte
    };
    // Each case names the byte the way the box names it. Carriage returns and NULs share a single
    // wording.
    const std::vector<Case> cases = {
        {"1\x11", "XON (0x11)"},
        {"1\x13", "XOFF (0x13)"},
        {"\x1b[2J", "ESC (0x1B)"},
        {"12\b", "BS (0x08)"},
        {"1\x7f", "DEL (0x7F)"},
        {"1\x01", "the control byte 0x01"},
        {"1\t2", "the control byte 0x09"},
        {"1\r*LOAD", "a line break or a NUL byte"},
        {std::string("1B\0", 3), "a line break or a NUL byte"},
    };
    // The power-on macro "1" is valid and comes before the splash setting. Yet nothing at all must
    // be sent, so every value is checked before the port is opened.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.value));
        StoreRig rig;
        rig.Build(MakeImage(kPayload));
        rig.request.extraSettings = [&c] {
            ExtraSettings s;
            s.powerOnMacro = s.splash = true;
            s.powerOnMacroText = "1";
            s.splashText = c.value;
            return s;
        };
        const StoreResult result = rig.Run();
        EXPECT_EQ(result.outcome, StoreOutcome::SettingRefused);
        // An empty wire means the port was never written: no probe, no erase, no setting.
        EXPECT_EQ(rig.io.Wire(), "");
        EXPECT_FALSE(rig.connection.connected);
        ASSERT_EQ(rig.ui.boxes.size(), 1u);
        EXPECT_EQ(rig.ui.boxes[0].caption, "*SPL");
        EXPECT_NE(rig.ui.boxes[0].text.find("The value for *SPL holds " + c.named), std::string::npos)
            << rig.ui.boxes[0].text;
        EXPECT_NE(rig.ui.boxes[0].text.find("it was not sent."), std::string::npos);
    }
    // Printable text, high bytes (UTF-8) and an unticked setting's value go.
    StoreRig rig;
    rig.Build(MakeImage(kPayload));
    // The aux escape value holds XOFF but is not ticked, so it is not checked and not sent.
    rig.request.extraSettings = [] {
        ExtraSettings s;
        s.splash = true;
        s.splashText = "Caf\xc3\xa9 ~";
        s.auxEscapeText = "\x13";
        return s;
    };
    EXPECT_TRUE(rig.Run().Succeeded());
    EXPECT_EQ(rig.sim.Settings(), (std::vector<std::string>{"*prevCons", "*SPL Caf\xc3\xa9 ~"}));
}

// A value changed to a bad one while the image is programmed is still
// refused when the settings are sent; the others follow.
TEST(ProgramController, AValueThatTurnsBadDuringTheStoreIsNotSent) {
    StoreRig rig;
    rig.Build(MakeImage(kPayload));
    ExtraSettings settings;
    settings.powerOnMacro = settings.splash = true;
    settings.powerOnMacroText = "1";
    settings.splashText = "2";
    rig.request.extraSettings = [&] { return settings; };
    // The callback runs when the checksum is read, after programming and before the settings go
    // out. It turns the macro value bad at the point where the settings still have to be read.
    rig.request.checksumRead = [&](const std::string&) { settings.powerOnMacroText = "1\x13"; };
    const StoreResult result = rig.Run();
    EXPECT_TRUE(result.Succeeded());
    // Only the macro is refused. The splash is still sent, the image still loads, and the store
    // still succeeds.
    EXPECT_EQ(result.settingsNotSent, 1);
    EXPECT_EQ(rig.sim.Settings(), (std::vector<std::string>{"*prevCons", "*SPL 2"}));
    EXPECT_EQ(rig.sim.Loads(), 1);
    ASSERT_EQ(rig.ui.boxes.size(), 1u);
    EXPECT_EQ(rig.ui.boxes[0].caption, "*PONMAC");
}

TEST(ProgramController, SettingsAreReadWhenTheyAreSent) {
    // What the user changes while the image is programmed is what is sent.
    StoreRig rig;
    rig.Build(MakeImage(kPayload));
    ExtraSettings settings;
    settings.powerOnMacro = true;
    settings.powerOnMacroText = "1";
    rig.request.extraSettings = [&] { return settings; };
    // The value is changed after the checksum is read, and the store sends "Start", not "1".
    rig.request.checksumRead = [&](const std::string&) { settings.powerOnMacroText = "Start"; };
    ASSERT_TRUE(rig.Run().Succeeded());
    EXPECT_TRUE(rig.Received({"*PONMAC Start\n"}));
}

// "N/A" (no checksum computed when the file was loaded) is checked against
// the bytes sent, whatever mark the file carries; a real but wrong
// expectation is still reported.
TEST(ProgramController, ChecksumIsComparedWithTheBytesSentWhenNoneWasExpected) {
    auto bytes = MakeImage(5000, 9);
    // Changing byte 0 makes the file differ from a built image. The "N/A" case must still compare
    // equal against the bytes sent.
    bytes[0] = 0xEB;  // a file made elsewhere
    struct Case {
        const char* expected;
        bool mismatch;
    };
    // "N/A" is checked against the bytes sent and matches. "0x0000" is a real expectation, and the
    // test expects it reported as a mismatch with one box.
    for (const Case c : {Case{"N/A", false}, Case{"0x0000", true}}) {
        SCOPED_TRACE(c.expected);
        StoreRig rig(Config(sim::Model::MPlus));
        rig.request.controllerType = ControllerType::MPlus;
        // The lambda captures bytes by reference and sets no owner, which is enough here because
        // bytes outlives Run.
        rig.request.obtainImage = [&] {
            StoreImage image;
            image.bytes = bytes.data();
            image.size = static_cast<uint32_t>(bytes.size());
            image.expectedChecksumText = c.expected;
            return std::optional<StoreImage>(image);
        };
        const StoreResult result = rig.Run();
        EXPECT_EQ(result.outcome, StoreOutcome::Programmed);
        EXPECT_EQ(result.checksumMismatch, c.mismatch);
        EXPECT_EQ(rig.ui.boxes.size(), c.mismatch ? 1u : 0u);
    }
}

TEST(ProgramController, QuitDuringTheTransferClosesItAndTheStore) {
    StoreRig rig;
    rig.Build(MakeImage(100000));
    rig.request.extraSettings = AllTicked;
    // Pumps: erase blocks first, then one per data line; stop in the middle.
    rig.ui.quitOnPump = 150;
    const StoreResult result = rig.Run();
    EXPECT_EQ(result.outcome, StoreOutcome::Interrupted);
    EXPECT_TRUE(rig.ui.boxes.empty());
    EXPECT_TRUE(rig.Received({"xmp 0x0 0x2 0", " Q", " Q"}));
    EXPECT_FALSE(rig.ReceivedAny("*LOAD"));
    EXPECT_FALSE(rig.ReceivedAny("*prevCons"));
    // After the quit, the simulated controller is not left in programming mode and the port is
    // closed.
    EXPECT_FALSE(rig.sim.InProgramming());
    EXPECT_FALSE(rig.io.IsOpen());
}

TEST(ProgramController, QuitDuringTheEraseEndsTheStoreBeforeAnyData) {
    // Quits at the first pump once the erase has begun.
    struct QuitInErase : RecordingUi {
        void Progress(ProgressStage stage, uint64_t done, uint64_t total) override {
            RecordingUi::Progress(stage, done, total);
            // On the first erase progress call, quitting is set for the very next pump.
            if (stage == ProgressStage::Erase && quitOnPump == 0) quitOnPump = pumps + 1;
        }
    } ui;
    StoreRig rig(Config(sim::Model::M, {Fault::SlowErase}));
    rig.Build(MakeImage(200000));  // four erase blocks
    rig.request.extraSettings = AllTicked;
    rig.request.notice = [&ui](const Notice& notice) { ShowError(&ui, notice.text, notice.caption); };
    const StoreResult result = ProgramController(rig.serial, rig.connection, rig.request, rig.clock, &ui);
    EXPECT_EQ(result.outcome, StoreOutcome::Interrupted);
    EXPECT_TRUE(ui.boxes.empty());
    ASSERT_FALSE(ui.progress.empty());
    // The first progress call is the erase at block 0 of 4 for the 200020-byte image.
    EXPECT_EQ(ui.progress.front(), (RecordingUi::ProgressCall{ProgressStage::Erase, 0, 4}));
    EXPECT_TRUE(rig.Received({"xmc 0xFEEB 0"}));
    // Only the first block's erase went out. The quit came before the second block and before any
    // programming line.
    EXPECT_FALSE(rig.ReceivedAny("xmc 0xFEEB 1"));
    EXPECT_FALSE(rig.ReceivedAny("xmp"));
    EXPECT_FALSE(rig.ReceivedAny("*LOAD"));
    EXPECT_FALSE(rig.ReceivedAny("*prevCons"));
    EXPECT_FALSE(rig.sim.InProgramming());
    EXPECT_FALSE(rig.io.IsOpen());
}

TEST(ProgramController, CancelCheckStopsASilentProbeQuickly) {
    // Ctrl-C on the command line while no controller answers: the probes
    // stop asking instead of running their seven seconds.
    StoreRig rig(Config(sim::Model::M, {Fault::Silent}));
    rig.Build(MakeImage(kPayload));
    const uint64_t start = rig.clock.NowMs();
    // The cancel check turns true once 100 ms of virtual time have passed. The probes then stop
    // well under the 1000 ms bound instead of running their full course.
    rig.serial.SetCancelCheck([&] { return rig.clock.NowMs() - start > 100; });
    const StoreResult result = rig.Run();
    EXPECT_EQ(result.outcome, StoreOutcome::Interrupted);
    EXPECT_LT(rig.clock.NowMs() - start, 1000u);
    EXPECT_TRUE(rig.ui.boxes.empty());
    EXPECT_FALSE(rig.io.IsOpen());
}

// -------------------------------------------------------------- the texts

TEST(ProgrammedSummary, PluralEndings) {
    // Exactly 1000 ms reads "1.0 second". 999 and 1001 ms also print 1.0 but take the plural. One
    // byte gets "byte". 0 ms is counted as 1 ms, so 4000 bytes / 0.001 s / 1000 gives 4000.0 KB/s.
    // 1048576 / 23.456 / 1000 gives 44.7.
    const std::pair<std::pair<uint32_t, uint32_t>, const char*> cases[] = {
        {{3020, 1000}, "Programmed 3020 bytes in 1.0 second (3.0KB/s)"},
        {{3020, 999}, "Programmed 3020 bytes in 1.0 seconds (3.0KB/s)"},
        {{3020, 1001}, "Programmed 3020 bytes in 1.0 seconds (3.0KB/s)"},
        {{1, 2000}, "Programmed 1 byte in 2.0 seconds (0.0KB/s)"},
        {{4000, 0}, "Programmed 4000 bytes in 0.0 seconds (4000.0KB/s)"},  // 0 ms counts as 1
        {{1048576, 23456}, "Programmed 1048576 bytes in 23.5 seconds (44.7KB/s)"},
    };
    for (const auto& [in, text] : cases) EXPECT_EQ(ProgrammedSummary(in.first, in.second), text);
}

// The hexadecimal numbers the texts start with, whatever follows them.
TEST(SameChecksumText, ComparesTheNumbersTheTextsStartWith) {
    // Letter case and the case of the x do not matter.
    EXPECT_TRUE(SameChecksumText("0xABCD", "0xabcd"));
    EXPECT_TRUE(SameChecksumText("0XABCD", "0xAbCd"));
    // Leading zeros do not count, so 0x0ABC equals 0xABC.
    EXPECT_TRUE(SameChecksumText("0x0ABC", "0xABC"));
    // Anything after the number, such as a line end or a prompt, is ignored.
    EXPECT_TRUE(SameChecksumText("0xABCD\n", "0xABCD"));
    EXPECT_TRUE(SameChecksumText("0xABCD\nc>", "0xABCD"));
    EXPECT_FALSE(SameChecksumText("0xABC", "0xABCD"));
    // "0x" with no digits, and text that is not hexadecimal at all, never equal a number.
    EXPECT_FALSE(SameChecksumText("0x", "0x0"));
    EXPECT_FALSE(SameChecksumText("???", "0x0"));
    EXPECT_FALSE(SameChecksumText("0xABCD", "0xABCE"));
    EXPECT_FALSE(SameChecksumText("N/A", "0x1234"));
}

TEST(StoredImageChecksumText, CountsTheMarkOfABuiltImageWhateverTheFileHolds) {
    auto image = MakeImage(1000);
    const std::string built = FormatChecksum(ComputeImageCrc(image.data(), image.size()));
    EXPECT_EQ(StoredImageChecksumText(image.data(), static_cast<uint32_t>(image.size())), built);
    image[0] = 0xEB;  // a file made elsewhere
    // Changing byte 0 leaves the result equal to the built image's checksum, so that byte's value
    // does not enter the computed text.
    EXPECT_EQ(StoredImageChecksumText(image.data(), static_cast<uint32_t>(image.size())), built);
}

}  // namespace
}  // namespace panelcast::testing
