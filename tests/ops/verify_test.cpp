// Checking a controller against an image, and the store that runs only when
// the controller holds another image, against the simulated controller in
// virtual time.
#include "ops/verify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "format/crc.h"
#include "ops/workspace.h"
#include "tests/device/rig.h"

namespace panelcast::testing {
namespace {

using sim::Fault;

// Wraps the bytes as a built image whose size is their count (3000 bytes give size 3000); it
// always returns a value, so a build through it never fails.
std::optional<BinaryImage> AsBuilt(const std::vector<uint8_t>& bytes) {
    BinaryImage image;
    image.data.assign(bytes.begin(), bytes.end());
    image.size = static_cast<uint32_t>(bytes.size());
    return image;
}

// Gives the checksum text for a whole byte vector, so tests can compare it with what the verify
// reports for the expected and held images.
std::string ChecksumOf(const std::vector<uint8_t>& bytes) {
    return FormatChecksum(ComputeImageCrc(bytes.data(), bytes.size()));
}

// Adds a record of every line the simulated controller receives, so tests can ask which commands
// went out.
struct VerifyRig : Rig {
    explicit VerifyRig(sim::SimConfig config = {}) : Rig(std::move(config)) {
        sim.onLine = [this](const std::string& line) { lines.push_back(line); };
    }

    // Stores `bytes` into the simulated controller as a store would.
    void Hold(const std::vector<uint8_t>& bytes) {
        // The store gets its own connection state, so the rig's `connection` is still unconnected
        // when a later Verify starts and must connect itself.
        ConnectionState stored;
        StoreFields fields;
        // The build callback copies `bytes` into the lambda, so the request stays usable after the
        // caller's vector goes away.
        StoreRequest request{"ttyUSB0", "460800", type, nullptr, [bytes] { return AsBuilt(bytes); }, {}};
        // An ASSERT in a void helper ends only Hold on failure; the test is marked failed but its
        // body goes on.
        ASSERT_TRUE(StoreInController(serial, stored, fields, request, clock, nullptr).Succeeded());
        // The store's own commands and boxes are cleared here; without this, ExpectNothingWritten
        // and the box counts would see the store's erase and program lines.
        lines.clear();
        ui.boxes.clear();
    }

    // Verifies over the rig's `connection`, which a matching check leaves connected.
    VerifyResult Verify(const std::vector<uint8_t>& bytes) {
        VerifyRequest request{"ttyUSB0", "460800", type, nullptr, [bytes] { return AsBuilt(bytes); }};
        return VerifyController(serial, connection, request, &ui);
    }

    bool Sent(const std::string& prefix) const {
        // `rfind(prefix, 0) == 0` is true only when the line starts with `prefix`.
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }

    // Tests that select another controller type set this before calling Verify or Run.
    ControllerType type = ControllerType::M;
    ConnectionState connection;
    std::vector<std::string> lines;
};

// Both images have the same length and differ only in MakeImage's second argument; the Differs
// test asserts that their checksums differ.
const std::vector<uint8_t> kImageA = MakeImage(3000, 1);
const std::vector<uint8_t> kImageB = MakeImage(3000, 2);

// Whatever it finds, a check never erases, programs or loads.
void ExpectNothingWritten(const VerifyRig& rig) {
    // The leading space in " Q" matches only lines that begin with a space followed by Q.
    for (const char* command : {"xmc", "xmp", "*LOAD", " Q", "*prevCons"}) EXPECT_FALSE(rig.Sent(command)) << command;
}

TEST(VerifyController, MatchesTheImageTheControllerHolds) {
    VerifyRig rig;
    rig.Hold(kImageA);
    const VerifyResult r = rig.Verify(kImageA);
    EXPECT_EQ(r.outcome, VerifyOutcome::Matches);
    EXPECT_EQ(r.answered, ControllerAnswer::VistelM);
    EXPECT_EQ(r.expectedChecksumText, ChecksumOf(kImageA));
    EXPECT_EQ(r.reportedChecksumText, ChecksumOf(kImageA));
    // "*CEXT" is the checksum query; the case table below counts it as asked exactly when a line
    // starting with it was sent.
    EXPECT_TRUE(rig.Sent("*CEXT"));
    ExpectNothingWritten(rig);
    // Left connected for a store to follow, as Detect Controller leaves it.
    EXPECT_TRUE(rig.connection.connected);
    EXPECT_TRUE(rig.serial.IsOpen());
    EXPECT_EQ(VerifyEndLine(r, rig.type), "The controller holds this image (CRC " + ChecksumOf(kImageA) + ")");
}

TEST(VerifyController, ReportsBothChecksumsWhenTheControllerHoldsAnotherImage) {
    VerifyRig rig;
    rig.Hold(kImageA);
    const VerifyResult r = rig.Verify(kImageB);
    // Guards the test's premise: if the two images had the same checksum, Differs could not be
    // expected.
    ASSERT_NE(ChecksumOf(kImageA), ChecksumOf(kImageB));
    EXPECT_EQ(r.outcome, VerifyOutcome::Differs);
    EXPECT_EQ(r.expectedChecksumText, ChecksumOf(kImageB));
    EXPECT_EQ(r.reportedChecksumText, ChecksumOf(kImageA));
    EXPECT_EQ(VerifyEndLine(r, rig.type),
              "The controller's checksum " + ChecksumOf(kImageA) + " differs from the image's " + ChecksumOf(kImageB));
    ExpectNothingWritten(rig);
}

// The image's own first two bytes do not count: the controller's memory holds
// the validity word there and counts the layout mark, as after a store.
TEST(VerifyController, ComparesAsTheControllerCountsTheFirstTwoBytes) {
    VerifyRig rig;
    rig.Hold(kImageA);
    std::vector<uint8_t> otherMark = kImageA;
    // Only byte 0 differs from the held image, so a match shows that the comparison leaves that
    // byte out.
    otherMark[0] = 0xEB;
    EXPECT_EQ(rig.Verify(otherMark).outcome, VerifyOutcome::Matches);
}

// The ends before a comparison: each with its reason, no checksum asked
// where there is nothing to ask, and nothing written.
TEST(VerifyController, EndsWithoutAComparison) {
    struct Case {
        const char* label;
        sim::SimConfig config;
        ControllerType selected;
        bool noImage;
        VerifyOutcome outcome;
        std::string endLine;
        bool checksumAsked;
    };
    const Case cases[] = {
        {"wrong type", Model(sim::Model::MPlus), ControllerType::KL, false, VerifyOutcome::WrongController,
         "Verify stopped: the controller is a VistelM Plus, not the VistelK/L selected", false},
        {"no controller", WithFault({}, Fault::Silent), ControllerType::M, false, VerifyOutcome::NoController,
         "Verify failed while connecting: no controller answered", false},
        {"no image", {}, ControllerType::M, true, VerifyOutcome::NoImage, "Verify stopped: no image to compare", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        VerifyRig rig(c.config);
        rig.type = c.selected;
        // `build` starts null, and only the cases that have an image set it, so the "no image"
        // case reaches VerifyController without a build callback.
        VerifyRequest request{"ttyUSB0", "460800", c.selected, nullptr, nullptr};
        if (!c.noImage) request.build = [] { return AsBuilt(kImageA); };
        const VerifyResult r = VerifyController(rig.serial, rig.connection, request, &rig.ui);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(VerifyEndLine(r, c.selected), c.endLine);
        EXPECT_EQ(rig.Sent("*CEXT"), c.checksumAsked);
        ExpectNothingWritten(rig);
    }
    // The table only checks the outcomes. This run takes the reverse mismatch (an M model with
    // MPlus selected) and checks that exactly one box is shown.
    VerifyRig wrong(Model(sim::Model::M));
    wrong.type = ControllerType::MPlus;
    wrong.Verify(kImageA);
    ASSERT_EQ(wrong.ui.boxes.size(), 1u);
    EXPECT_EQ(wrong.ui.boxes[0].text, "Wrong Controller Type selected");
    EXPECT_EQ(wrong.ui.boxes[0].caption, "Controller Type");
}

// A controller that holds nothing answers the checksum query with "!": after
// the query's retries that is what is reported, and it is no match.
TEST(VerifyController, AnEmptyControllerMatchesNothing) {
    // No Hold here, so the simulated controller holds no image when it is asked for a checksum.
    VerifyRig rig;
    const VerifyResult r = rig.Verify(kImageA);
    EXPECT_EQ(r.outcome, VerifyOutcome::Differs);
    EXPECT_EQ(r.reportedChecksumText, "!");
    EXPECT_EQ(VerifyEndLine(r, rig.type),
              "The controller reported no checksum (\"!\"); the image's is " + ChecksumOf(kImageA));
    // The wait is told once, with its bound.
    EXPECT_EQ(std::count(rig.ui.statuses.begin(), rig.ui.statuses.end(),
                         "Waiting for the controller's checksum: no answer yet; it is asked again once a second, for "
                         "at most 20 s"),
              1);
}

TEST(ChecksumValue, ReadsTheControllersChecksumText) {
    EXPECT_EQ(ChecksumValue("0x1A2B"), 0x1A2B);
    // The text after the hex digits, here a newline and prompt, is ignored.
    EXPECT_EQ(ChecksumValue("0x1a2b\n>"), 0x1A2B);
    EXPECT_EQ(ChecksumValue("0XF"), 0xF);
    // Five hex digits are refused even though the value would fit an int.
    EXPECT_EQ(ChecksumValue("0x12345"), std::nullopt);  // not 16 bits
    for (const char* text : {"", "!", "???", "0x", "1A2B", "N/A"}) EXPECT_EQ(ChecksumValue(text), std::nullopt) << text;
}

// ------------------------------------------------------------ StoreIfChanged

struct ChangedRig : VerifyRig {
    using VerifyRig::VerifyRig;

    ChangedStoreReport Run(const std::vector<uint8_t>& bytes) {
        // Sets the workspace up as a completed load of `bytes` for the rig's controller type,
        // which StoreIfChanged then checks against the controller.
        ws.controllerType = type;
        ws.loaded.bytes.assign(bytes.begin(), bytes.end());
        ws.loaded.size = static_cast<uint32_t>(bytes.size());
        ws.loaded.isLoaded = true;
        ws.fields.expectedChecksumText = "N/A";  // as a load for VistelM leaves it
        ExtraSettings settings;
        settings.splash = true;
        settings.splashText = "2";
        // The settings callback returns a splash with text "2", which the tests look for as the
        // "*SPL 2" command.
        return StoreIfChanged(
            ws, serial, "ttyUSB0", "460800", [settings] { return settings; }, clock, &ui);
    }

    Workspace ws;
};

TEST(StoreIfChanged, SendsOnlyTheSettingsWhenTheControllerHoldsTheImage) {
    ChangedRig rig;
    rig.Hold(kImageA);
    // The simulator's load count is taken after Hold's store, so an equal count afterwards means
    // the skip loaded nothing.
    const int loadsBefore = rig.sim.Loads();
    const ChangedStoreReport r = rig.Run(kImageA);
    EXPECT_TRUE(r.skipped);
    EXPECT_FALSE(r.store);
    EXPECT_EQ(r.settingsNotSent, 0);
    ExpectNothingWritten(rig);
    EXPECT_EQ(rig.sim.Loads(), loadsBefore);
    EXPECT_TRUE(rig.Sent("*SPL 2"));
    EXPECT_EQ(rig.ui.statuses.back(), "The controller already holds this image (CRC " + ChecksumOf(kImageA) +
                                          "): nothing erased or programmed");
    // Unlike a bare verify, a skipped store ends with the port closed and the workspace marked
    // disconnected.
    EXPECT_FALSE(rig.serial.IsOpen());
    EXPECT_FALSE(rig.ws.connection.connected);
}

TEST(StoreIfChanged, StoresWhenTheControllerHoldsAnotherImage) {
    ChangedRig rig;
    rig.Hold(kImageA);
    const ChangedStoreReport r = rig.Run(kImageB);
    EXPECT_FALSE(r.skipped);
    ASSERT_TRUE(r.store);
    EXPECT_TRUE(r.store->Succeeded());
    EXPECT_EQ(rig.sim.StoredImage().size(), kImageB.size());
    EXPECT_EQ(rig.sim.ChecksumText(), ChecksumOf(kImageB));
    EXPECT_TRUE(rig.Sent("xmc"));
    EXPECT_TRUE(rig.Sent("*SPL 2"));
    // One connection: the store goes on over the port the check opened.
    EXPECT_EQ(rig.io.Opens(), 2);  // Hold's store, then this one
}

TEST(StoreIfChanged, AWrongControllerTypeStoresNothing) {
    ChangedRig rig(Model(sim::Model::MPlus));
    // An MPlus model with M selected must stop at the check: no store, and no settings sent
    // either.
    rig.type = ControllerType::M;
    const ChangedStoreReport r = rig.Run(kImageA);
    EXPECT_FALSE(r.skipped);
    EXPECT_FALSE(r.store);
    EXPECT_EQ(r.check.outcome, VerifyOutcome::WrongController);
    ExpectNothingWritten(rig);
    EXPECT_FALSE(rig.Sent("*SPL"));
}

}  // namespace
}  // namespace panelcast::testing
