// The controller commands against the simulated controller, in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "device/escape.h"
#include "format/crc.h"
#include "tests/device/rig.h"

namespace panelcast::testing {
namespace {

using sim::Fault;

// ------------------------------------------------------------ identification

TEST(Identify, NamesTheFamilyOfEachModel) {
    // Models K and L belong to one family, and M and MPlus to the other.
    const std::pair<sim::Model, DeviceFamily> cases[] = {
        {sim::Model::K, DeviceFamily::FamilyKL},
        {sim::Model::L, DeviceFamily::FamilyKL},
        {sim::Model::M, DeviceFamily::FamilyM},
        {sim::Model::MPlus, DeviceFamily::FamilyM},
    };
    for (auto [model, family] : cases) {
        Rig rig(Model(model));
        rig.Open();
        EXPECT_EQ(rig.serial.Identify(), family);
        // The probe is a lone carriage return, the version query six bytes.
        ASSERT_GE(rig.io.Writes().size(), 2u);
        // SentLines and Writes differ here: Writes keeps the raw bytes, so the probe is a bare
        // carriage return and the version query ends in a line feed followed by a carriage return.
        EXPECT_EQ(rig.io.Writes()[0], "\r");
        EXPECT_EQ(rig.io.Writes()[1], "vers\n\r");
    }
}

TEST(Identify, SilentLineGivesNoPromptAfterTwelveProbesInAboutSevenSeconds) {
    Rig rig(WithFault({}, Fault::Silent));
    rig.Open();
    EXPECT_EQ(rig.serial.Identify(), DeviceFamily::NoPrompt);
    // A silent line gets only the twelve bare probes and never a version query.
    EXPECT_EQ(rig.io.Writes(), std::vector<std::string>(12, "\r"));
    // 12 x (10 + 50 + 250 + 50 + 250) ms, and the final drain.
    EXPECT_EQ(rig.clock.NowMs(), 12u * 610 + 300);
}

// When the reply names both families, the K family wins.
TEST(Identify, VersionReplyNamingBothFamiliesCountsAsKL) {
    Rig rig(WithOverride({}, "vers", "VistelM compatible VistelK\r\n>\r\n"));
    rig.Open();
    EXPECT_EQ(rig.serial.Identify(), DeviceFamily::FamilyKL);
}

// A prompt is answered but no known model is named, so the version query is repeated twelve times,
// and afterwards the device is still not ready.
TEST(Identify, PromptWithoutKnownModelIsUnknownAfterTwelveQueries) {
    Rig rig(WithOverride({}, "vers", "Some other panel 1.0\r\n>\r\n"));
    rig.Open();
    EXPECT_EQ(rig.serial.Identify(), DeviceFamily::UnknownModel);
    EXPECT_EQ(rig.CountSent("vers\n"), 12);
    EXPECT_FALSE(rig.serial.IsDeviceReady());
}

// Each of the twelve empty probe lines meets the programming prompt and is followed by " Q", which
// gives 24 sent lines in alternating order.
TEST(Identify, EndlessProgrammingPromptIsAnsweredWithQuitEachTime) {
    Rig rig(WithFault({}, Fault::StuckProgramming));
    rig.Open();
    EXPECT_EQ(rig.serial.Identify(), DeviceFamily::NoPrompt);
    std::vector<std::string> expected;
    for (int i = 0; i < 12; ++i) {
        expected.push_back("");
        expected.push_back(" Q");
    }
    EXPECT_EQ(rig.SentLines(), expected);
}

TEST(Identify, BringsBackAControllerLeftInProgrammingMode) {
    Rig rig;
    rig.Open();
    // Starting a data transfer by hand leaves the simulator in programming mode, and Identify must
    // leave it back at the normal prompt.
    rig.serial.SendLine("xmp 0x0 0x2 0");
    ASSERT_TRUE(rig.sim.InProgramming());
    EXPECT_EQ(rig.serial.Identify(), DeviceFamily::FamilyM);
    EXPECT_FALSE(rig.sim.InProgramming());
}

// Without carriage returns the reply lines still end, and the family is still found.
TEST(Identify, RepliesWithoutCarriageReturnStillIdentify) {
    Rig rig(WithFault(Model(sim::Model::K), Fault::NoCarriageReturn));
    rig.Open();
    EXPECT_EQ(rig.serial.Identify(), DeviceFamily::FamilyKL);
}

// ------------------------------------------------------------------ queries

TEST(QueryMemory, ReadsOneTwoOrThreeNumbers) {
    struct Case {
        const char* reply;
        uint32_t memory, block, maxFile;
    };
    // With one number, the block size falls back to 65536 and the maximum file equals the memory.
    // With two, only the maximum file falls back. A fourth number is ignored, and so are leading
    // spaces and a missing prompt.
    const Case cases[] = {
        {"1048576\r\n>\r\n", 1048576, 65536, 1048576},
        {"2097152 4096\r\n>\r\n", 2097152, 4096, 2097152},
        {"8388608 65536 4194304\r\n>\r\n", 8388608, 65536, 4194304},
        {"  42 7 9 11\r\n", 42, 7, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        Rig rig(WithOverride({}, "xma", c.reply));
        rig.Open();
        ASSERT_TRUE(rig.serial.QueryMemory());
        EXPECT_EQ(rig.memory.memorySize, c.memory);
        EXPECT_EQ(rig.memory.eraseBlockSize, c.block);
        EXPECT_EQ(rig.memory.maxFileSize, c.maxFile);
    }
}

TEST(QueryMemory, NoNumberFailsAndKeepsTheOldFigures) {
    for (const char* reply : {"", "!\r\n", "size unknown\r\n"}) {
        Rig rig(WithOverride({}, "xma", reply));
        // These nonzero figures prove that a failed query leaves the earlier values in place
        // rather than clearing them.
        rig.memory = {11, 22, 33};
        rig.Open();
        EXPECT_FALSE(rig.serial.QueryMemory());
        EXPECT_EQ(rig.memory.memorySize, 11u);
        EXPECT_EQ(rig.memory.eraseBlockSize, 22u);
        EXPECT_EQ(rig.memory.maxFileSize, 33u);
        // After a failed query GetMemorySize reports 0, even though the rig's memory struct keeps
        // its old figures.
        EXPECT_EQ(rig.serial.GetMemorySize(), 0u);
    }
}

TEST(QueryMemory, SilenceIsReadOneHundredAndOneTimes) {
    Rig rig(WithOverride({}, "xma", ""));
    rig.Open();
    // The probe before "xma" takes under a second; then 101 silent reads.
    EXPECT_FALSE(rig.serial.QueryMemory());
    // 101 reads of 50 ms make at least 5050 ms, and the second of slack covers the probe before
    // "xma". The command itself is sent only once.
    EXPECT_GE(rig.clock.NowMs(), 101u * 50);
    EXPECT_LT(rig.clock.NowMs(), 101u * 50 + 1000);
    EXPECT_EQ(rig.CountSent("xma"), 1);
}

TEST(QueryControllerType, MapsTheAnswers) {
    struct Case {
        sim::SimConfig config;
        ControllerAnswer answer;
    };
    // The L model answers "*IS16" with a bare ">" and still counts as KL. A "!" to "*ctype" still
    // gives M, but a "!" to "*IS16" gives Unknown.
    const Case cases[] = {
        {Model(sim::Model::K), ControllerAnswer::VistelKL},
        {Model(sim::Model::L), ControllerAnswer::VistelKL},  // bare ">" to "*IS16"
        {Model(sim::Model::M), ControllerAnswer::VistelM},
        {Model(sim::Model::MPlus), ControllerAnswer::VistelMPlus},
        {WithOverride(Model(sim::Model::M), "*ctype", "!\r\n"), ControllerAnswer::VistelM},
        {WithOverride(Model(sim::Model::K), "*IS16", "!\r\n"), ControllerAnswer::Unknown},
        {WithOverride(Model(sim::Model::MPlus), "*ctype", "what?\r\n"), ControllerAnswer::Unknown},
        {WithFault({}, Fault::Silent), ControllerAnswer::Unknown},
    };
    for (const auto& c : cases) {
        Rig rig(c.config);
        rig.Open();
        EXPECT_EQ(rig.serial.QueryControllerType(), c.answer) << AnswerName(c.answer);
    }
}

TEST(QueryControllerType, GivesUpAfterTwentyIndecisiveReplies) {
    Rig rig(WithOverride(Model(sim::Model::M), "*ctype", "what?\r\n"));
    rig.Open();
    EXPECT_EQ(rig.serial.QueryControllerType(), ControllerAnswer::Unknown);
    // 21 sends are the first query and 20 retries, each after a reply that was neither accepted
    // nor refused.
    EXPECT_EQ(rig.CountSent("*ctype"), 21);
}

// -------------------------------------------------------------------- erase

TEST(EraseBlocks, ErasesSizeDividedByBlockPlusOneBlocksWithTheModelsWord) {
    struct Case {
        sim::Model model;
        uint32_t imageSize;
        std::vector<std::string> commands;
    };
    // The block count is size / 65536 + 1 with the default block size: 100 → 1, 65536 → 2, 65535 →
    // 1, 3 × 65536 + 1 → 4. Only the M model uses the FEEB word.
    const Case cases[] = {
        {sim::Model::M, 100, {"xmc 0xFEEB 0"}},
        {sim::Model::MPlus, 65536, {"xmc 0xFEEC 0", "xmc 0xFEEC 1"}},
        {sim::Model::K, 65535, {"xmc 0xFEEC 0"}},
        {sim::Model::L, 3 * 65536 + 1, {"xmc 0xFEEC 0", "xmc 0xFEEC 1", "xmc 0xFEEC 2", "xmc 0xFEEC 3"}},
    };
    for (const auto& c : cases) {
        Rig rig(Model(c.model));
        rig.Open();
        EXPECT_TRUE(rig.serial.EraseBlocks(&rig.ui, c.imageSize).Ok());
        std::vector<std::string> xmc;
        for (const auto& l : rig.SentLines())
            if (l.rfind("xmc", 0) == 0) xmc.push_back(l);
        EXPECT_EQ(xmc, c.commands);
    }
}

TEST(EraseBlocks, RefusesWithoutSendingAnEraseCommand) {
    struct Case {
        const char* why;
        sim::SimConfig config;
        uint32_t imageSize;
        StepEnd end;
    };
    // The first two cases are refused outright, an oversized image against the default memory and
    // a zero block size. The three cases with a failed controller query end as NotResponding. None
    // of them attaches a notice.
    const Case cases[] = {
        {"image larger than memory", {}, (16u << 20) + 4, StepEnd::Refused},
        {"block size 0", WithOverride({}, "xma", "1048576 0 1048576\r\n>\r\n"), 100, StepEnd::Refused},
        {"unknown type", WithOverride({}, "*ctype", "?\r\n"), 100, StepEnd::NotResponding},
        {"memory query failed", WithOverride({}, "xma", "!\r\n"), 100, StepEnd::NotResponding},
        {"no controller", WithFault({}, Fault::Silent), 100, StepEnd::NotResponding},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Rig rig(c.config);
        rig.Open();
        const StepResult erase = rig.serial.EraseBlocks(&rig.ui, c.imageSize);
        EXPECT_EQ(erase.end, c.end);
        EXPECT_TRUE(erase.notices.empty());
        // Any line beginning with "xmc" would mean an erase had started before the refusal.
        for (const auto& l : rig.SentLines()) EXPECT_NE(l.rfind("xmc", 0), 0u) << l;
    }
}

TEST(EraseBlocks, SlowEraseShowsProgressInTheStatus) {
    Rig rig(WithFault({}, Fault::SlowErase));
    rig.Open();
    // 70000 / 65536 + 1 gives two blocks, and each block reports five percentage steps through the
    // status line while the UI is pumped.
    EXPECT_TRUE(rig.serial.EraseBlocks(&rig.ui, 70000).Ok());
    std::vector<std::string> expected;
    for (int block = 0; block < 2; ++block)
        for (int pct : {16, 33, 50, 66, 83})
            expected.push_back("Erasing block " + std::to_string(block) + ": " + std::to_string(pct) + "%");
    EXPECT_EQ(rig.ui.statuses, expected);
    EXPECT_GT(rig.ui.pumps, 0);
}

TEST(EraseBlocks, UnacknowledgedBlockFailsAfterAboutAMinute) {
    // Only the first block's erase command gets no reply, so the step fails on that block's wait
    // of 60 to 80 seconds.
    Rig rig(WithOverride({}, "xmc 0xFEEB 0", ""));
    rig.Open();
    const uint64_t before = rig.clock.NowMs();
    EXPECT_EQ(rig.serial.EraseBlocks(&rig.ui, 100).end, StepEnd::NotResponding);
    EXPECT_GE(rig.clock.NowMs() - before, 60000u);
    EXPECT_LT(rig.clock.NowMs() - before, 80000u);
}

// ----------------------------------------------------------------- transfer

TEST(Escape, EscapesExactlyTheEightValues) {
    const std::pair<uint8_t, char> table[] = {{0x00, '0'}, {0x08, 'B'}, {0x0A, 'N'}, {0x0D, 'R'},
                                              {0x11, 'X'}, {0x13, 'Y'}, {0x1B, '['}, {0x20, ' '}};
    // All 256 values are checked. The eight values in the table become a space followed by a
    // letter, so the space character itself is doubled, and every other byte passes as one byte.
    for (int v = 0; v < 256; ++v) {
        const uint8_t byte = static_cast<uint8_t>(v);
        char out[2] = {};
        const size_t n = EncodeChunk(&byte, 1, out);
        auto it = std::find_if(std::begin(table), std::end(table), [&](auto& e) { return e.first == byte; });
        if (it != std::end(table)) {
            EXPECT_EQ(n, 2u) << v;
            EXPECT_EQ(out[0], ' ');
            EXPECT_EQ(out[1], it->second);
        } else {
            EXPECT_EQ(n, 1u) << v;
            EXPECT_EQ(static_cast<uint8_t>(out[0]), byte);
        }
    }
}

// Repeats 0 to 255 as many times as asked, so every value, including those that need escaping,
// appears in the data.
std::vector<uint8_t> AllByteValues(int copies) {
    std::vector<uint8_t> data;
    for (int c = 0; c < copies; ++c)
        for (int v = 0; v < 256; ++v) data.push_back(static_cast<uint8_t>(v));
    return data;
}

// Data lines of the last transfer: what was sent between "xmp" and " Q".
std::vector<std::string> DataLines(const Rig& rig) {
    std::vector<std::string> lines;
    bool in = false;
    for (const auto& l : rig.SentLines()) {
        // The data transfer starts with "xmp 0x0 0x2 0". The validity word's transfer starts at
        // 0x0 instead, so its lines are not counted.
        if (l.rfind("xmp 0x0 0x2 0", 0) == 0) {
            in = true;
        } else if (l == " Q") {
            in = false;
        } else if (in) {
            lines.push_back(l);
        }
    }
    return lines;
}

TEST(ProgramData, EveryByteValueArrivesAndNoLineHoldsARawCarriageReturn) {
    Rig rig;
    rig.Open();
    // The erase comes first, so the memory is ready for the transfer that follows.
    ASSERT_TRUE(rig.serial.EraseBlocks(nullptr, 4096).Ok());
    const auto data = AllByteValues(3);
    const StepResult sent =
        rig.serial.ProgramData(data.data(), static_cast<uint32_t>(data.size()), &rig.ui, rig.ShowBoxes());
    ASSERT_TRUE(sent.Ok());
    EXPECT_TRUE(sent.notices.empty());
    // The data is written from address 2 on, because the first two bytes hold the validity word.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), rig.sim.Memory().begin() + 2));
    // Each write of a data line carries a single carriage return, its last byte.
    for (const auto& w : rig.io.Writes()) EXPECT_EQ(w.find('\r'), w.size() - 1);
    // 768 bytes at the default chunk of 256 make three lines, however much escaping lengthens
    // them.
    EXPECT_EQ(DataLines(rig).size(), 3u);
    // Two " Q" end the transfer.
    auto lines = rig.SentLines();
    auto q = std::find(lines.begin(), lines.end(), " Q");
    ASSERT_NE(q, lines.end());
    EXPECT_EQ(*(q + 1), " Q");
}

TEST(ProgramData, ChunkSizeFollowsTheXmpmaxAnswer) {
    struct Case {
        sim::SimConfig config;
        size_t chunk;
    };
    sim::SimConfig c128;
    c128.chunkSize = 128;
    sim::SimConfig c1;
    c1.chunkSize = 1;
    // The data is all 'a', so nothing is escaped and each line is exactly one chunk. The counts
    // are 128 → 8 lines with a last line of 104, 1 → 1000 lines, and 64 when "xmpmax" is refused →
    // 16 lines with a last line of 40.
    const Case cases[] = {
        {c128, 128},
        {c1, 1},
        {WithFault({}, Fault::RefuseXmpmax), 64},
    };
    for (const auto& c : cases) {
        Rig rig(c.config);
        rig.Open();
        ASSERT_TRUE(rig.serial.EraseBlocks(nullptr, 1000).Ok());
        std::vector<uint8_t> data(1000, 'a');
        ASSERT_TRUE(rig.serial.ProgramData(data.data(), 1000, nullptr, rig.ShowBoxes()).Ok());
        auto lines = DataLines(rig);
        ASSERT_EQ(lines.size(), (1000 + c.chunk - 1) / c.chunk);
        EXPECT_EQ(lines[0].size(), c.chunk);
        EXPECT_EQ(lines.back().size(), 1000 - (lines.size() - 1) * c.chunk);
    }
}

TEST(ProgramData, BadChunkSizeMeansDeviceNotResponding) {
    // A reply of 300, a reply of 0, silence and text all count as a bad chunk size, and the
    // transfer command is never sent.
    for (const char* reply : {"300\r\n>\r\n", "0\r\n>\r\n", "", "nonsense\r\n"}) {
        SCOPED_TRACE(reply);
        Rig rig(WithOverride({}, "xmpmax", reply));
        rig.Open();
        const uint8_t data[4] = {1, 2, 3, 4};
        const StepResult sent = rig.serial.ProgramData(data, 4, &rig.ui, rig.ShowBoxes());
        EXPECT_EQ(sent.end, StepEnd::NotResponding);
        EXPECT_EQ(sent.notices, (std::vector<Notice>{{"Device not responding", "Programming"}}));
        EXPECT_EQ(rig.CountSent("xmp 0x0 0x2 0"), 0);
    }
}

TEST(ProgramData, SilenceAfterXmpmaxWaitsUnderTwoSeconds) {
    Rig rig(WithOverride({}, "xmpmax", ""));
    rig.Open();
    const uint8_t data[1] = {7};
    EXPECT_FALSE(rig.serial.ProgramData(data, 1, nullptr, rig.ShowBoxes()).Ok());
    // The probe (under a second), then one to two seconds of waiting.
    EXPECT_GE(rig.clock.NowMs(), 1900u);
    EXPECT_LT(rig.clock.NowMs(), 3100u);
}

TEST(ProgramData, LengthMultipleOfChunkEndsAtThePromptAfterTheLastChunk) {
    Rig rig;
    rig.Open();
    ASSERT_TRUE(rig.serial.EraseBlocks(nullptr, 1024).Ok());
    std::vector<uint8_t> data(512, 0x55);
    ASSERT_TRUE(rig.serial.ProgramData(data.data(), 512, nullptr, rig.ShowBoxes()).Ok());
    // 512 bytes are exactly two chunks of 256. The transfer must end at the prompt after the
    // second chunk, without an empty third line reaching the simulator.
    EXPECT_EQ(DataLines(rig).size(), 2u);
    EXPECT_EQ(rig.sim.DataLines(), 2);
}

TEST(ProgramData, EmptyDataSucceedsOnTheFirstPromptWithoutDataOrStatus) {
    Rig rig;
    rig.Open();
    // A null pointer with length 0 succeeds at the first prompt, sends no data line and sets no
    // status.
    EXPECT_TRUE(rig.serial.ProgramData(nullptr, 0, &rig.ui, rig.ShowBoxes()).Ok());
    EXPECT_TRUE(DataLines(rig).empty());
    EXPECT_TRUE(rig.ui.statuses.empty());
}

TEST(ProgramData, ProgressIsShownOncePerKibAndForTheLastChunk) {
    Rig rig;
    rig.Open();
    ASSERT_TRUE(rig.serial.EraseBlocks(nullptr, 3000).Ok());
    std::vector<uint8_t> data(2600, 'x');
    ASSERT_TRUE(rig.serial.ProgramData(data.data(), 2600, &rig.ui, rig.ShowBoxes()).Ok());
    // Chunks of 256: KiB boundaries crossed at 1024 and 2048, then the end.
    const std::vector<std::string> expected = {
        "Sending data 1024/2600 (39.4%: 1024B/s)...",
        "Sending data 2048/2600 (78.8%: 2048B/s)...",
        "Sending data 2600/2600 (100.0%: 2600B/s)...",
    };
    // 1024 / 2600 rounds to 39.4% and 2048 / 2600 to 78.8%. The last chunk always reports, even
    // though it crosses no KiB boundary.
    EXPECT_EQ(rig.ui.statuses, expected);
}

TEST(ProgramData, ControllerThatStopsPromptingFailsAndIsSentQuitTwice) {
    Rig rig(WithFault({}, Fault::StopPrompting));
    rig.Open();
    ASSERT_TRUE(rig.serial.EraseBlocks(nullptr, 4096).Ok());
    std::vector<uint8_t> data(4096, 1);
    const StepResult sent = rig.serial.ProgramData(data.data(), 4096, &rig.ui, rig.ShowBoxes());
    // When the prompts stop, the transfer ends as StoppedEarly, the notice is returned in the
    // result, and two " Q" lines bring the simulator out of programming.
    EXPECT_EQ(sent.end, StepEnd::StoppedEarly);
    EXPECT_EQ(sent.notices,
              (std::vector<Notice>{{"Device stopped programming unexpectedly!", "Programming Timed Out"}}));
    EXPECT_EQ(rig.CountSent(" Q"), 2);
    EXPECT_FALSE(rig.sim.InProgramming());
}

TEST(ProgramData, GarbageBeforeThePromptIsShownAndTheTransferGoesOn) {
    Rig rig(WithFault({}, Fault::Garbage));
    rig.Open();
    ASSERT_TRUE(rig.serial.EraseBlocks(nullptr, 600).Ok());
    std::vector<uint8_t> data(600, 3);
    // Told the moment it arrives: before any data line was sent.
    std::vector<std::pair<Notice, int>> told;
    // The callback records how many data lines the simulator had received when each notice came
    // in.
    const StepResult sent = rig.serial.ProgramData(data.data(), 600, nullptr,
                                                   [&](const Notice& n) { told.emplace_back(n, rig.sim.DataLines()); });
    EXPECT_TRUE(sent.Ok());
    EXPECT_TRUE(sent.notices.empty());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, (Notice{"Bad programming response: '?%&~ line noise ~&%?'", "Programming"}));
    // The count of 0 shows that the garbage notice went out immediately, before the first data
    // line. It is not returned in the result, which succeeds.
    EXPECT_EQ(told[0].second, 0);
}

TEST(ProgramData, NoPromptAfterXmpEndsAfterAMinuteWithQuit) {
    Rig rig(WithOverride({}, "xmp 0x0 0x2 0", ""));
    rig.Open();
    // Identify runs before the clock is read, so the measured time covers only the wait for the
    // transfer prompt.
    ASSERT_EQ(rig.serial.Identify(), DeviceFamily::FamilyM);
    const uint64_t before = rig.clock.NowMs();
    const uint8_t data[8] = {};
    const StepResult sent = rig.serial.ProgramData(data, 8, &rig.ui, rig.ShowBoxes());
    EXPECT_EQ(sent.end, StepEnd::NotResponding);
    const uint64_t took = rig.clock.NowMs() - before;
    EXPECT_GE(took, 60000u);
    EXPECT_LT(took, 80000u);
    EXPECT_EQ(sent.notices, (std::vector<Notice>{{"Device not responding", "Programming"}}));
    // Even with no prompt, the failed transfer is closed with two " Q" lines.
    EXPECT_EQ(rig.CountSent(" Q"), 2);
}

TEST(ProgramData, DroppedLinkFailsAtOnce) {
    Rig rig(WithFault({}, Fault::DropLink));
    rig.Open();
    ASSERT_TRUE(rig.serial.EraseBlocks(nullptr, 4096).Ok());
    std::vector<uint8_t> data(4096, 9);
    const uint64_t before = rig.clock.NowMs();
    const StepResult sent = rig.serial.ProgramData(data.data(), 4096, &rig.ui, rig.ShowBoxes());
    EXPECT_FALSE(sent.Ok());
    // Once the link is lost, the transfer fails within two seconds instead of waiting out its
    // timeouts, and the serial object remembers the loss.
    EXPECT_TRUE(rig.serial.LinkLost());
    EXPECT_LT(rig.clock.NowMs() - before, 2000u);
    ASSERT_FALSE(sent.notices.empty());
    EXPECT_EQ(sent.notices[0].text, "Device stopped programming unexpectedly!");
    // Later probes give up at once instead of spending seconds each.
    const uint64_t probe = rig.clock.NowMs();
    // With the link lost, IsDeviceReady returns false in under a second instead of probing again.
    EXPECT_FALSE(rig.serial.IsDeviceReady());
    EXPECT_LT(rig.clock.NowMs() - probe, 1000u);
}

TEST(ProgramData, QuitRequestAbortsTheTransferAndEndsIt) {
    Rig rig;
    rig.Open();
    ASSERT_TRUE(rig.serial.EraseBlocks(nullptr, 8192).Ok());
    // The rig's UI requests a quit at its fifth pump. The transfer then ends as Stopped with no
    // notice and is closed with two " Q" lines.
    rig.ui.quitOnPump = 5;
    std::vector<uint8_t> data(8192, 9);
    const StepResult sent = rig.serial.ProgramData(data.data(), 8192, &rig.ui, rig.ShowBoxes());
    EXPECT_EQ(sent.end, StepEnd::Stopped);
    EXPECT_TRUE(sent.notices.empty());
    EXPECT_EQ(rig.CountSent(" Q"), 2);
    EXPECT_FALSE(rig.sim.InProgramming());
}

// -------------------------------------------------- validity word, checksum

TEST(ProgramValidityWord, SendsTheModelsWordLowByteFirst) {
    // Each expected write is the model's validity word, low byte first, followed by a carriage
    // return.
    const std::pair<sim::Model, std::string> cases[] = {
        {sim::Model::M, std::string("\xEB\xFE\r", 3)},
        {sim::Model::MPlus, std::string("\xEC\xFE\r", 3)},
        {sim::Model::K, std::string("\xEC\xFE\r", 3)},
    };
    for (const auto& [model, wire] : cases) {
        Rig rig(Model(model));
        rig.Open();
        ASSERT_TRUE(rig.serial.EraseBlocks(nullptr, 100).Ok());
        // Writes are cleared after the erase, so the search below sees only the validity word
        // step.
        rig.io.ClearWrites();
        ASSERT_TRUE(rig.serial.ProgramValidityWord(&rig.ui, rig.ShowBoxes()).Ok());
        const auto& w = rig.io.Writes();
        EXPECT_NE(std::find(w.begin(), w.end(), "xmp 0x0 0x0 0\r"), w.end());
        EXPECT_NE(std::find(w.begin(), w.end(), wire), w.end());
        EXPECT_EQ(rig.sim.Memory()[0], static_cast<uint8_t>(wire[0]));
        // Only the low byte differs between models: the high byte is 0xFE for every model listed.
        EXPECT_EQ(rig.sim.Memory()[1], 0xFE);
        EXPECT_EQ(rig.CountSent(" Q"), 1);
    }
}

TEST(ProgramValidityWord, NoControllerMeansDeviceNotResponding) {
    Rig rig(WithFault({}, Fault::Silent));
    rig.Open();
    const StepResult word = rig.serial.ProgramValidityWord(&rig.ui, rig.ShowBoxes());
    EXPECT_EQ(word.end, StepEnd::NotResponding);
    EXPECT_EQ(word.notices, (std::vector<Notice>{{"Device not responding", "Programming"}}));
    EXPECT_EQ(rig.serial.ReadDeviceChecksum(), "???");
}

TEST(ReadDeviceChecksum, ReturnsTheLastLineAfterTwentyAttempts) {
    Rig rig(WithOverride({}, "*CEXT", "busy\r\n"));
    rig.Open();
    ASSERT_EQ(rig.serial.Identify(), DeviceFamily::FamilyM);
    const uint64_t before = rig.clock.NowMs();
    EXPECT_EQ(rig.serial.ReadDeviceChecksum(), "busy");
    // 21 sends are the first read and 20 retries. Each retry takes about a second, and after the
    // last one the final reply line is returned as the checksum.
    EXPECT_EQ(rig.CountSent("*CEXT"), 21);
    EXPECT_GE(rig.clock.NowMs() - before, 20000u);
}

// A store as the Store operation runs it, minus the dialog.
struct StoreOutcome {
    bool erased = false, programmed = false, word = false, loaded = false;
    std::string checksum;
    std::vector<Notice> notices;
};

// Each step runs only if the one before it succeeded, so the flags after a failure stay false. The
// image's first two bytes are skipped because the validity word fills them. Load runs only when
// the device reports ready.
StoreOutcome RunStore(Rig& rig, const std::vector<uint8_t>& image) {
    StoreOutcome out;
    const uint32_t size = static_cast<uint32_t>(image.size());
    out.erased = rig.serial.EraseBlocks(&rig.ui, size).Ok();
    if (!out.erased) return out;
    const StepResult sent = rig.serial.ProgramData(image.data() + 2, size - 2, &rig.ui, rig.ShowBoxes());
    out.notices = sent.notices;
    out.programmed = sent.Ok();
    if (!out.programmed) return out;
    const StepResult word = rig.serial.ProgramValidityWord(&rig.ui, rig.ShowBoxes());
    // Notices from the data step and the word step are joined in that order.
    out.notices.insert(out.notices.end(), word.notices.begin(), word.notices.end());
    out.word = word.Ok();
    out.checksum = rig.serial.ReadDeviceChecksum();
    out.loaded = rig.serial.IsDeviceReady() && rig.serial.LoadImage(&rig.ui).Ok();
    return out;
}

TEST(Store, ImageArrivesAndTheControllersChecksumMatchesTheImages) {
    for (sim::Model model : {sim::Model::M, sim::Model::MPlus, sim::Model::K}) {
        Rig rig(Model(model));
        rig.Open();
        const auto image = MakeImage(200000, 7);
        auto out = RunStore(rig, image);
        EXPECT_TRUE(out.erased && out.programmed && out.word && out.loaded);
        // The controller's checksum covers the whole image, including its first two bytes.
        EXPECT_EQ(out.checksum, FormatChecksum(ComputeImageCrc(image.data(), image.size())));
        auto stored = rig.sim.StoredImage();
        ASSERT_EQ(stored.size(), image.size());
        // The first two stored bytes come from the validity word, not from the image, so only the
        // rest is compared.
        EXPECT_TRUE(std::equal(image.begin() + 2, image.end(), stored.begin() + 2));
        EXPECT_EQ(rig.sim.Loads(), 1);
        // After a successful load, the last status shown is the controller's ">".
        EXPECT_EQ(rig.ui.LastStatus(), ">");
        EXPECT_TRUE(out.notices.empty());
        EXPECT_TRUE(rig.ui.boxes.empty());
    }
}

TEST(Store, FaultsShowUpWhereTheyBelong) {
    {
        Rig rig(WithFault({}, Fault::WrongChecksum));
        rig.Open();
        const auto image = MakeImage(5000);
        auto out = RunStore(rig, image);
        EXPECT_TRUE(out.loaded);
        EXPECT_NE(out.checksum, FormatChecksum(ComputeImageCrc(image.data(), image.size())));
        // A wrong checksum is still formatted as hexadecimal text, and the load still succeeds.
        EXPECT_EQ(out.checksum.rfind("0x", 0), 0u);
    }
    {
        Rig rig(WithFault({}, Fault::LoadFails));
        rig.Open();
        auto out = RunStore(rig, MakeImage(5000));
        EXPECT_TRUE(out.word);
        EXPECT_FALSE(out.loaded);
        // When the load fails, the word step has still succeeded, and the controller's "!" ends up
        // as the last status.
        EXPECT_EQ(rig.ui.LastStatus(), "!");
    }
    {
        // Without the validity word the controller refuses to load.
        Rig rig;
        rig.Open();
        const auto image = MakeImage(5000);
        ASSERT_TRUE(rig.serial.EraseBlocks(nullptr, static_cast<uint32_t>(image.size())).Ok());
        ASSERT_TRUE(
            rig.serial.ProgramData(image.data() + 2, static_cast<uint32_t>(image.size() - 2), nullptr, rig.ShowBoxes())
                .Ok());
        // Erase and data succeed here, but LoadImage fails because ProgramValidityWord was never
        // run.
        EXPECT_FALSE(rig.serial.LoadImage(&rig.ui).Ok());
    }
}

TEST(Store, RepliesWithoutCarriageReturnRunOnIntoThePrompt) {
    // Lines then end only at 50 ms of silence, so a reply and the prompt
    // after it arrive as one line: the transfer still works, the checksum
    // text carries the prompt.
    Rig rig(WithFault({}, Fault::NoCarriageReturn));
    rig.Open();
    const auto image = MakeImage(3000);
    auto out = RunStore(rig, image);
    EXPECT_TRUE(out.erased && out.programmed && out.word && out.loaded);
    // The prompt arrives before the 50 ms pause that ends the line, so it is appended to the
    // checksum text.
    EXPECT_EQ(out.checksum, FormatChecksum(ComputeImageCrc(image.data(), image.size())) + ">");
}

TEST(LoadImage, SilentReplyEndsAfterAMinute) {
    // After "Loading" the controller goes silent and never prompts, so the load fails after 60 to
    // 61 seconds with "Loading" as its only status.
    Rig rig(WithOverride({}, "*LOAD", "Loading\r\n"));
    rig.Open();
    const uint64_t before = rig.clock.NowMs();
    EXPECT_FALSE(rig.serial.LoadImage(&rig.ui).Ok());
    EXPECT_GE(rig.clock.NowMs() - before, 60000u);
    EXPECT_LT(rig.clock.NowMs() - before, 61000u);
    EXPECT_EQ(rig.ui.statuses, std::vector<std::string>{"Loading"});
}

}  // namespace
}  // namespace panelcast::testing
