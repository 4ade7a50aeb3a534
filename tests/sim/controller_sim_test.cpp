// The simulated controller as a state machine: bytes in, bytes out.
#include "sim/controller_sim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/crc.h"

namespace panelcast::sim {
namespace {

// Sends one line and returns everything the controller answers within a
// second.
struct Driver {
    // The configuration is moved into the simulator, so a Driver built from `config` leaves that
    // copy in a moved-from state.
    explicit Driver(SimConfig config = {}) : sim(std::move(config)) {}
    // The carriage return ends the line, as the host sends it. The clock then moves a full second
    // on, and the answer is whatever output has come due by the new time, so an answer scheduled
    // later than that stays behind for the next call.
    std::string Say(const std::string& line) {
        sim.Receive(line + "\r", now);
        now += 1000;
        return sim.TakeOutput(now);
    }
    // Writes bytes at `address` through a transfer, escaping as the host does.
    void Program(uint32_t address, const std::vector<uint8_t>& bytes) {
        char cmd[64];
        // Opens a transfer at `address`; 258, for example, becomes "xmp 0x0 0x102 0". The answer
        // to this line is not checked.
        std::snprintf(cmd, sizeof cmd, "xmp 0x0 0x%X 0", address);
        Say(cmd);
        std::string line;
        for (uint8_t b : bytes) {
            // Each byte found in `special` goes out as a space followed by the letter at the same
            // position in `letters`: 0x0D becomes " R" and 0x20 becomes two spaces. Every other
            // byte is sent as itself.
            const std::string special("\x00\x08\x0A\x0D\x11\x13\x1B\x20", 8);
            const char* letters = "0BNRXY[ ";
            auto pos = special.find(static_cast<char>(b));
            if (pos != std::string::npos) {
                line.push_back(' ');
                line.push_back(letters[pos]);
            } else {
                line.push_back(static_cast<char>(b));
            }
        }
        // All escaped bytes go in one line, so callers pass at most 256 data bytes (the xmpmax
        // answer) per call.
        Say(line);
        // A space followed by a letter outside the escape set ends the transfer, as the "ab Q"
        // case below shows.
        Say(" Q");
    }
    ControllerSim sim;
    uint64_t now = 0;
};

// Bytes 0-1 hold 0xEC 0xFE. Bytes 2-7 form the header laid out as in the load test: one entry,
// then `size` over three little-endian bytes; 4096 gives 0x00 0x10 0x00. The rest is filled with
// 0x5A.
std::vector<uint8_t> Image(uint32_t size) {
    std::vector<uint8_t> img(size, 0x5A);
    img[0] = 0xEC;
    img[1] = 0xFE;
    img[2] = 1;
    img[3] = 0;
    img[4] = static_cast<uint8_t>(size);
    img[5] = static_cast<uint8_t>(size >> 8);
    img[6] = img[7] = 0;
    return img;
}

TEST(ControllerSim, AnswersTheQueriesOfEachModel) {
    struct Case {
        Model model;
        const char* vers;
        const char* ctype;
        const char* is16;
    };
    const Case cases[] = {
        {Model::K, "VistelK firmware 2.31 (panelcast-sim)\r\n>\r\n", "!\r\n", "1\r\n>\r\n"},
        {Model::L, "VistelL firmware 2.31 (panelcast-sim)\r\n>\r\n", "!\r\n", ">\r\n"},
        {Model::M, "VistelM firmware 3.10 (panelcast-sim)\r\n>\r\n", "0\r\n>\r\n", "!\r\n"},
        {Model::MPlus, "VistelM Plus firmware 3.20 (panelcast-sim)\r\n>\r\n", "1\r\n>\r\n", "!\r\n"},
    };
    for (const auto& c : cases) {
        SimConfig config;
        config.model = c.model;
        // xma reports these three values back in this order as "1048576 4096 1000".
        config.memorySize = 1 << 20;
        config.blockSize = 4096;
        config.maxFileSize = 1000;
        Driver d(config);
        EXPECT_EQ(d.Say(""), ">\r\n");
        EXPECT_EQ(d.Say("vers\n"), c.vers);
        EXPECT_EQ(d.Say("*ctype"), c.ctype);
        EXPECT_EQ(d.Say("*IS16"), c.is16);
        EXPECT_EQ(d.Say("xma"), "1048576 4096 1000\r\n>\r\n");
        // 256 comes back although the configuration sets no such limit.
        EXPECT_EQ(d.Say("xmpmax"), "256\r\n>\r\n");
        EXPECT_EQ(d.Say("bogus"), "!\r\n");
    }
}

TEST(ControllerSim, ChecksumCountsTheLayoutMarkInPlaceOfTheValidityWord) {
    Driver d;                            // a VistelM: validity word 0xFEEB
    EXPECT_EQ(d.Say("*CEXT"), "!\r\n");  // nothing stored yet
    const auto image = Image(4096);
    // Block 0 must be erased with the VistelM word before writing, because programming can only
    // clear bits.
    EXPECT_EQ(d.Say("xmc 0xFEEB 0"), ">\r\n");
    // Address 2 onward goes first and the validity word last, so the image only becomes valid once
    // everything else is in.
    d.Program(2, std::vector<uint8_t>(image.begin() + 2, image.begin() + 258));
    // Chunks of 256 start at 258, 514 and so on; the last one starts at 3842 and std::min cuts it
    // to the 254 bytes that remain.
    for (uint32_t at = 258; at < image.size(); at += 256)
        d.Program(at,
                  std::vector<uint8_t>(image.begin() + at, image.begin() + std::min<size_t>(at + 256, image.size())));
    d.Program(0, {0xEB, 0xFE});
    EXPECT_EQ(d.sim.Memory()[0], 0xEB);
    // Memory holds 0xEB 0xFE at the start, yet the checksum matches the image with 0xEC 0xFE
    // there.
    EXPECT_EQ(d.Say("*CEXT"), FormatChecksum(ComputeImageCrc(image.data(), image.size())) + "\r\n>\r\n");
    EXPECT_EQ(d.Say("*LOAD"), "Loading image\r\n>\r\n");
    EXPECT_EQ(d.sim.StoredImage().size(), image.size());
}

TEST(ControllerSim, LoadNeedsTheModelsWordAndAConsistentHeader) {
    struct Case {
        const char* why;
        Model model;
        std::vector<uint8_t> word;
        uint32_t totalSize;
        uint8_t entries;
        bool ok;
    };
    const Case cases[] = {
        {"VistelM word", Model::M, {0xEB, 0xFE}, 64, 1, true},
        {"VistelM given the other word", Model::M, {0xEC, 0xFE}, 64, 1, false},
        {"VistelM Plus word", Model::MPlus, {0xEC, 0xFE}, 64, 1, true},
        {"VistelK given the VistelM word", Model::K, {0xEB, 0xFE}, 64, 1, false},
        {"total size rounds up to 4", Model::L, {0xEC, 0xFE}, 62, 1, true},
        {"no directory entry", Model::M, {0xEB, 0xFE}, 64, 0, false},
        {"directory longer than the image", Model::M, {0xEB, 0xFE}, 64, 5, false},
        {"image larger than the memory", Model::M, {0xEB, 0xFE}, 70000, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SimConfig config;
        config.model = c.model;
        config.memorySize = 65536;
        Driver d(config);
        // Each model other than VistelM is erased with the other word, so the erase succeeds and
        // only the load decides the case.
        d.Say(c.model == Model::M ? "xmc 0xFEEB 0" : "xmc 0xFEEC 0");
        // Header at address 2: entry count, a zero byte, the total size as three little-endian
        // bytes, then a zero byte. 70000 does not fit the 65536 bytes of memory.
        std::vector<uint8_t> header = {c.entries,
                                       0,
                                       static_cast<uint8_t>(c.totalSize),
                                       static_cast<uint8_t>(c.totalSize >> 8),
                                       static_cast<uint8_t>(c.totalSize >> 16),
                                       0};
        d.Program(2, header);
        d.Program(0, c.word);
        EXPECT_EQ(d.Say("*LOAD"), c.ok ? "Loading image\r\n>\r\n" : "Loading image\r\n!\r\n");
    }
}

TEST(ControllerSim, FlashNeedsErasingAndEraseChecksItsArguments) {
    Driver d;
    d.Program(2, {0xFF, 0x0F});
    // No erase has happened yet, so writing 0xFF 0x0F leaves the 0x00 that was there.
    EXPECT_EQ(d.sim.Memory()[2], 0x00);           // fresh flash: bits cannot be set
    EXPECT_EQ(d.Say("xmc 0xFEEC 0"), "!\r\n");    // the other model's word
    EXPECT_EQ(d.Say("xmc 0xFEEB 256"), "!\r\n");  // past the end of 16 MiB
    EXPECT_EQ(d.sim.Memory()[2], 0x00);
    EXPECT_EQ(d.Say("xmc 0xFEEB 0"), ">\r\n");
    EXPECT_EQ(d.sim.Memory()[2], 0xFF);
    d.Program(2, {0xF0});
    d.Program(2, {0x3C});
    // Programming ANDs with what is stored: 0xFF & 0xF0 & 0x3C = 0x30.
    EXPECT_EQ(d.sim.Memory()[2], 0x30);
}

TEST(ControllerSim, TransferPromptsForEachLineAndRejectsBadOnes) {
    Driver d;
    d.Say("xmc 0xFEEB 0");
    EXPECT_EQ(d.Say("xmp 0x0 0x10 0"), "p>\r\n");
    // The escapes decode to 0x00, 0x0D, 0x0A and 0x20, followed by 'A', landing at 0x10 through
    // 0x14.
    EXPECT_EQ(d.Say(" 0 R N  A"), "p>\r\n");
    EXPECT_EQ(std::vector<uint8_t>(d.sim.Memory().begin() + 16, d.sim.Memory().begin() + 21),
              (std::vector<uint8_t>{0x00, 0x0D, 0x0A, 0x20, 'A'}));
    EXPECT_EQ(d.Say(""), "p>\r\n");     // an empty line is an empty chunk
    EXPECT_EQ(d.Say("ab Q"), "!\r\n");  // no such escape: the transfer ends
    // After the refused line no transfer is open, so the next xmp starts a new one.
    EXPECT_FALSE(d.sim.InProgramming());
    EXPECT_EQ(d.Say("xmp 0x0 0x0 0"), "p>\r\n");
    EXPECT_EQ(d.Say(std::string(257, 'x')), "!\r\n");  // longer than xmpmax
    // 0x1000000 is 16 MiB, one past the last address of the default memory.
    EXPECT_EQ(d.Say("xmp 0x0 0x1000000 0"), "!\r\n");  // outside the memory
}

// A byte of the escape set sent as itself inside a data line never arrives
// as that byte: the receiver ends the line at it, drops it, edits the line
// with it or refuses the line. So a host that fails to escape one stores
// something else, or nothing.
TEST(ControllerSim, RawBytesOfTheEscapeSetDoNotArriveAsData) {
    struct Case {
        const char* label;
        char raw;
        std::string answer;
        std::vector<uint8_t> stored;  // at the transfer's address
    };
    // The erased bytes read 0xFF, so 0xFF in `stored` means nothing was written. Bytes that do
    // arrive land one after another from 0x10: with the carriage return, "a" and "b" come as two
    // lines, each answered with its own prompt.
    const Case cases[] = {
        {"NUL refuses the line", '\x00', "!\r\n", {0xFF, 0xFF, 0xFF}},
        {"backspace takes back the byte before it", '\x08', "p>\r\n", {'b', 0xFF, 0xFF}},
        {"line feed is dropped", '\x0A', "p>\r\n", {'a', 'b', 0xFF}},
        {"carriage return ends the line", '\x0D', "p>\r\np>\r\n", {'a', 'b', 0xFF}},
        {"XON is taken by flow control", '\x11', "p>\r\n", {'a', 'b', 0xFF}},
        {"XOFF is taken by flow control and holds the answer", '\x13', "", {'a', 'b', 0xFF}},
        {"escape refuses the line", '\x1B', "!\r\n", {0xFF, 0xFF, 0xFF}},
        {"a lone space escapes the byte after it", ' ', "!\r\n", {0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Driver d;
        d.Say("xmc 0xFEEB 0");
        ASSERT_EQ(d.Say("xmp 0x0 0x10 0"), "p>\r\n");
        EXPECT_EQ(d.Say(std::string{'a', c.raw, 'b'}), c.answer);
        EXPECT_EQ(std::vector<uint8_t>(d.sim.Memory().begin() + 16, d.sim.Memory().begin() + 19), c.stored);
    }
}

TEST(ControllerSim, XoffHoldsTheAnswersUntilXon) {
    Driver d;
    // XOFF comes first, so the answer to "vers" is held and nothing is due.
    EXPECT_EQ(d.Say("\x13vers"), "");
    EXPECT_FALSE(d.sim.NextOutputMs());
    // The flow control bytes never reach the command: "vers" was answered,
    // and the answer goes out once XON comes.
    d.sim.Receive("\x11", d.now);
    EXPECT_EQ(d.sim.TakeOutput(d.now), "VistelM firmware 3.10 (panelcast-sim)\r\n>\r\n");
}

TEST(ControllerSim, SettingsCommandsAreRecordedWithoutAnswer) {
    Driver d;
    // Trailing line feeds are stripped before a setting is recorded. No line, not even the prompt,
    // gets an answer.
    for (const char* c : {"*prevCons", "*PONMAC 3\n", "*SPL 1\n", "typematic 50 10\n", "*debounce 20\n", "orient 0",
                          "*com0main", "*auxEsc 1B\n"})
        EXPECT_EQ(d.Say(c), "") << c;
    EXPECT_EQ(d.sim.Settings(), (std::vector<std::string>{"*prevCons", "*PONMAC 3", "*SPL 1", "typematic 50 10",
                                                          "*debounce 20", "orient 0", "*com0main", "*auxEsc 1B"}));
}

TEST(ControllerSim, SlowEraseSpreadsProgressOverThreeSeconds) {
    SimConfig config;
    config.faults = {Fault::SlowErase};
    ControllerSim sim(config);
    sim.Receive("xmc 0xFEEB 0\r", 0);
    // The first progress line is due at 500 ms.
    EXPECT_EQ(sim.TakeOutput(499), "");
    EXPECT_EQ(sim.TakeOutput(500), ":Erasing block 0: 16%\r\n");
    EXPECT_EQ(*sim.NextOutputMs(), 1000u);
    // Four more identical lines arrive, due at 1000, 1500, 2000 and 2500. The prompt comes only at
    // 3000.
    EXPECT_EQ(sim.TakeOutput(2999).size(), 4 * std::string(":Erasing block 0: 16%\r\n").size());
    EXPECT_EQ(sim.TakeOutput(3000), ">\r\n");
}

TEST(ControllerSim, FaultsChangeTheAnswers) {
    struct Case {
        Fault fault;
        std::string command;
        std::string answer;
    };
    const Case cases[] = {
        {Fault::Silent, "vers\n", ""},
        {Fault::NoPrompt, "", "\r\n"},
        {Fault::StuckProgramming, " Q", "p>\r\n"},
        {Fault::RefuseXmpmax, "xmpmax", "!\r\n"},
        {Fault::NoCarriageReturn, "xmpmax", "256\n>\n"},
        {Fault::Garbage, "xmp 0x0 0x2 0", "?%&~ line noise ~&%?\r\np>\r\n"},
    };
    for (const auto& c : cases) {
        SimConfig config;
        config.faults = {c.fault};
        Driver d(config);
        EXPECT_EQ(d.Say(c.command), c.answer) << FaultName(c.fault);
    }
    // Every listed name survives a round trip through ParseFault and FaultName.
    for (const auto& name : FaultNames()) EXPECT_EQ(FaultName(*ParseFault(name)), name);
    // The enumerator's own spelling is not one of the accepted names.
    EXPECT_FALSE(ParseFault("Silent").has_value());
}

TEST(ControllerSim, DropLinkGoesDeadInTheMiddleOfATransfer) {
    SimConfig config;
    config.faults = {Fault::DropLink};
    Driver d(config);
    d.Say("xmc 0xFEEB 0");
    d.Say("xmp 0x0 0x2 0");
    EXPECT_EQ(d.Say("a"), "p>\r\n");
    EXPECT_EQ(d.Say("b"), "p>\r\n");
    // The first two data lines are answered. From the third on, the link is dead and nothing comes
    // back, not even for an empty command.
    EXPECT_EQ(d.Say("c"), "");
    EXPECT_TRUE(d.sim.LinkDropped());
    EXPECT_EQ(d.Say(""), "");
}

}  // namespace
}  // namespace panelcast::sim
