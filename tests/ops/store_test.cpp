// "Store in Controller" as the front ends run it, against the simulated
// controller in virtual time: the dialog's fields while it runs and after,
// the image it chooses, and the one line that says how it ended. The steps
// on the wire are the device tests' (tests/device/store_test.cpp).
#include "ops/store.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "device/store.h"
#include "format/crc.h"
#include "tests/device/store_rig.h"
#include "tests/support/label_name.h"

namespace panelcast::testing {
namespace {

using sim::Fault;

struct StoreRig : StoreRigBase {
    using StoreRigBase::StoreRigBase;

    StoreResult Run() { return StoreInController(serial, connection, fields, request, clock, &ui); }

    // Stores this image as a build.
    void Build(const std::vector<uint8_t>& bytes) {
        request.build = [bytes] {
            BinaryImage image;
            image.data.assign(bytes.begin(), bytes.end());
            image.size = static_cast<uint32_t>(bytes.size());
            return std::optional<BinaryImage>(std::move(image));
        };
    }

    ConnectionState connection;
    StoreFields fields;
    StoreRequest request{"ttyUSB0", "460800", ControllerType::M, nullptr, {}, {}};
};

// ------------------------------------------------------------ the fields

// Every end unlocks the dialog and clears busy; an end for want of a
// controller puts the focus on Store.
TEST(StoreInController, UnlocksTheDialogAtEveryEnd) {
    struct Case {
        const char* label;
        sim::SimConfig config;
        ControllerType selected;
        std::function<void(StoreRig&)> setUp;
        StoreOutcome outcome;
        bool focusOnStore;
    };
    const Case cases[] = {
        {"port that will not open", Config(sim::Model::M), ControllerType::M,
         [](StoreRig& r) { r.io.FailAt(sim::LoopbackSerial::Step::Open, "No such file or directory"); },
         StoreOutcome::PortNotOpened, true},
        {"no controller", Config(sim::Model::M, {Fault::Silent}), ControllerType::M, nullptr,
         StoreOutcome::NoController, true},
        {"wrong controller type", Config(sim::Model::M), ControllerType::KL, nullptr, StoreOutcome::WrongController,
         false},
        {"no image", Config(sim::Model::M), ControllerType::M,
         [](StoreRig& r) { r.request.build = [] { return std::optional<BinaryImage>(); }; }, StoreOutcome::NoImage,
         false},
        {"erase fails",
         [] {
             auto c = Config(sim::Model::M);
             c.blockSize = 0;
             return c;
         }(),
         ControllerType::M, nullptr, StoreOutcome::EraseFailed, false},
        {"cancelled in the transfer", Config(sim::Model::M), ControllerType::M,
         [](StoreRig& r) {
             r.Build(MakeImage(100000));
             r.ui.quitOnPump = 150;
         },
         StoreOutcome::Interrupted, false},
        {"good store", Config(sim::Model::M), ControllerType::M, nullptr, StoreOutcome::Programmed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        StoreRig rig(c.config);
        rig.request.controllerType = c.selected;
        rig.Build(MakeImage(kPayload));
        if (c.setUp) c.setUp(rig);
        EXPECT_EQ(rig.Run().outcome, c.outcome);
        EXPECT_TRUE(rig.fields.controlsEnabled);
        EXPECT_FALSE(rig.fields.busy);
        EXPECT_EQ(rig.fields.focusOnStore, c.focusOnStore);
    }
}

TEST(StoreInController, LocksTheDialogAndFillsTheChecksumFields) {
    StoreRig rig(Config(sim::Model::M));
    const auto image = MakeImage(200000, 3);
    rig.Build(image);
    std::vector<bool> lockedWhileRunning;
    rig.fields.changed = [&] { lockedWhileRunning.push_back(!rig.fields.controlsEnabled && rig.fields.busy); };

    ASSERT_EQ(rig.Run().outcome, StoreOutcome::Programmed);

    const std::string crc = FormatChecksum(ComputeImageCrc(image.data(), image.size()));
    EXPECT_EQ(rig.fields.crcField, crc);
    EXPECT_EQ(rig.fields.expectedChecksumText, crc);
    EXPECT_EQ(rig.fields.deviceChecksumText, crc);
    // The dialog is locked from the start until the port is closed.
    ASSERT_GE(lockedWhileRunning.size(), 3u);
    EXPECT_TRUE(lockedWhileRunning.front());
    EXPECT_FALSE(lockedWhileRunning.back());
    EXPECT_FALSE(rig.io.IsOpen());
    EXPECT_EQ(rig.connection.connectCaption, "Connect");
}

// ---------------------------------------------------------- the end line

// One line says how each store ended; the dialog shows it last. With
// `reconnect` off (the dialog), a controller that did not come back is left
// alone: no fresh Connect and its boxes, no settings over a dead line.
struct EndLineCase {
    const char* label;
    sim::SimConfig config;
    ControllerType selected;
    bool reconnect;
    StoreStage stage;
    std::string line;  // exact, or its start when it ends in "*"
    std::vector<std::pair<std::string, std::string>> boxes;
};

void PrintTo(const EndLineCase& c, std::ostream* os) { *os << c.label; }

class StoreEndLines : public ::testing::TestWithParam<EndLineCase> {};

TEST_P(StoreEndLines, SayHowTheStoreEnded) {
    const EndLineCase& c = GetParam();
    StoreRig rig(c.config);
    rig.request.controllerType = c.selected;
    rig.request.reconnectWhenNotBack = c.reconnect;
    rig.Build(MakeImage(kPayload));
    ExtraSettings settings;
    settings.splash = true;
    settings.splashText = "4";
    rig.request.extraSettings = [&settings] { return settings; };

    const StoreResult result = rig.Run();
    const std::string line = StoreEndLine(result, c.selected, rig.serial.OpenFailure());

    EXPECT_EQ(result.stage, c.stage) << StoreStageText(result.stage);
    if (!c.line.empty() && c.line.back() == '*')
        EXPECT_EQ(line.rfind(c.line.substr(0, c.line.size() - 1), 0), 0u) << line;
    else
        EXPECT_EQ(line, c.line);
    EXPECT_EQ(rig.Boxes(), c.boxes);
    if (!c.reconnect && c.stage == StoreStage::WaitingForController) {
        EXPECT_FALSE(rig.ReceivedAny("*SPL"));
        EXPECT_FALSE(rig.io.IsOpen());
    }
}

const std::string kMismatchGot =
    FormatChecksum(static_cast<uint16_t>(std::stoul(ImageChecksum(), nullptr, 16) ^ 0x0101));

const EndLineCase kEndLines[] = {
    {"good store", Config(sim::Model::M), ControllerType::M, true, StoreStage::SendingSettings, kGood + "*", {}},
    {"checksum differs",
     Config(sim::Model::K, {Fault::WrongChecksum}),
     ControllerType::KL,
     true,
     StoreStage::SendingSettings,
     "CRC value check failed after programming 3020 bytes: expected " + ImageChecksum() + ", got " + kMismatchGot,
     {{"CRC value check failed!\nExpected: " + ImageChecksum() + ", got " + kMismatchGot, "External Memory"}}},
    {"wrong controller type",
     Config(sim::Model::MPlus),
     ControllerType::M,
     true,
     StoreStage::CheckingType,
     "Store stopped while checking the controller type: the controller is a VistelM Plus, not the VistelM selected",
     {{"Wrong Controller Type selected", "Controller Type"}}},
    {"no controller",
     Config(sim::Model::M, {Fault::Silent}),
     ControllerType::M,
     true,
     StoreStage::Connecting,
     "Store failed while connecting: no controller answered",
     {{"No Valid Vistelx device found", "Failed to Connect"}}},
    {"transfer stops, no reconnect",
     Config(sim::Model::MPlus, {Fault::StopPrompting}),
     ControllerType::MPlus,
     false,
     StoreStage::SendingData,
     "Store failed while sending data (33 %): the controller stopped answering",
     {{"Device stopped programming unexpectedly!", "Programming Timed Out"},
      {"Programming failed!", "External Memory"}}},
    {"controller gone after the checksum, no reconnect",
     Config(sim::Model::M, {Fault::GoneAfterChecksum}),
     ControllerType::M,
     false,
     StoreStage::WaitingForController,
     "Store failed while waiting for the controller (100 %): the controller did not answer after programming",
     {}},
    {"controller gone after the checksum, connected afresh",
     Config(sim::Model::M, {Fault::GoneAfterChecksum}),
     ControllerType::M,
     true,
     StoreStage::WaitingForController,
     "Store failed while waiting for the controller (100 %): the controller did not answer after programming",
     {{"No Valid Vistelx device found", "Failed to Connect"}}},
    {"*LOAD refused",
     Config(sim::Model::MPlus, {Fault::LoadFails}),
     ControllerType::MPlus,
     true,
     StoreStage::Loading,
     "Store failed while loading the image (100 %): the controller refused to load the image",
     {{"*LOAD failed!", "External Memory"}}},
};

INSTANTIATE_TEST_SUITE_P(Table, StoreEndLines, ::testing::ValuesIn(kEndLines), LabelName<EndLineCase>);

// A checksum that differs is a failed store on its last line too, and the
// Status text the store leaves begins with the failure.
TEST(StoreEndLines, ChecksumMismatchIsNoSuccess) {
    StoreRig rig(Config(sim::Model::K, {Fault::WrongChecksum}));
    rig.request.controllerType = ControllerType::KL;
    rig.Build(MakeImage(kPayload));
    const StoreResult result = rig.Run();
    EXPECT_FALSE(result.Succeeded());
    EXPECT_TRUE(rig.Received({"*CEXT", "*LOAD", "*prevCons"}));
    // The failure first: a Status field too narrow for the whole line shows it.
    const std::string last = rig.ui.LastStatus();
    EXPECT_EQ(last, "CRC value check failed after programming " + std::to_string(result.imageSize) +
                        " bytes: expected " + ImageChecksum() + ", got " + kMismatchGot);
    EXPECT_EQ(StoreEndLine(result, ControllerType::KL), last);
}

TEST(StoreEndLines, CancelledStoreNamesItsStage) {
    StoreRig rig;
    rig.Build(MakeImage(100000));
    rig.ui.quitOnPump = 150;
    const StoreResult result = rig.Run();
    ASSERT_EQ(result.outcome, StoreOutcome::Interrupted);
    EXPECT_EQ(StoreEndLine(result, ControllerType::M).rfind("Cancelled while sending data (", 0), 0u)
        << StoreEndLine(result, ControllerType::M);
}

// ------------------------------------------------------------ the image

TEST(StoreInController, LoadedImagesAreSentAsTheyAre) {
    const auto bytes = MakeImage(5000, 9);
    const std::string crc = FormatChecksum(ComputeImageCrc(bytes.data(), bytes.size()));
    struct Case {
        const char* label;
        std::string expectedChecksumText;
        bool mismatch;
    };
    // "N/A" (no checksum computed on loading) is checked against the image
    // actually sent; a real but wrong expectation is still reported.
    const Case cases[] = {{"computed on loading", crc, false}, {"N/A", "N/A", false}, {"stale", "0x0000", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        StoreRig rig(Config(sim::Model::MPlus));
        LoadedImage loaded;
        loaded.bytes.assign(bytes.begin(), bytes.end());
        loaded.size = static_cast<uint32_t>(bytes.size());
        loaded.isLoaded = true;
        rig.request.controllerType = ControllerType::MPlus;
        rig.request.loaded = &loaded;
        rig.request.build = [] {
            ADD_FAILURE() << "built instead of storing the loaded image";
            return std::optional<BinaryImage>();
        };
        rig.fields.expectedChecksumText = c.expectedChecksumText;
        rig.fields.crcField = c.expectedChecksumText;
        const StoreResult result = rig.Run();
        EXPECT_EQ(result.outcome, StoreOutcome::Programmed);
        EXPECT_EQ(result.checksumMismatch, c.mismatch);
        EXPECT_EQ(rig.ui.boxes.size(), c.mismatch ? 1u : 0u);
        // The fields keep what the load set.
        EXPECT_EQ(rig.fields.crcField, c.expectedChecksumText);
        EXPECT_EQ(rig.sim.StoredImage().size(), bytes.size());
        // The loaded bytes stay with their holder.
        EXPECT_EQ(std::vector<uint8_t>(loaded.bytes.begin(), loaded.bytes.end()), bytes);
    }
}

}  // namespace
}  // namespace panelcast::testing
