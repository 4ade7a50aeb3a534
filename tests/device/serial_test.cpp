// The port layer: opening with its failure messages, line framing, drain.
#include <gtest/gtest.h>

#include <string>

#include "core/escaped_line.h"
#include "device/serial_trace.h"
#include "tests/device/rig.h"

namespace panelcast::testing {
namespace {

using Step = sim::LoopbackSerial::Step;

struct OpenFailure {
    Step step;
    const char* text;
    const char* caption;
    bool leftOpen;
};

// Each row runs on a fresh Rig, so a port left open by one row cannot affect the next. Only the
// Open row expects the port to end up closed. Every later step expects it to stay open, which is
// why each row calls Close and then checks that the port was released.
TEST(SerialOpen, EachFailingStepShowsItsOwnBox) {
    const std::string mode = "baud=460800 parity=N data=8 stop=1";
    const OpenFailure cases[] = {
        {Step::Open, "Could not open '/dev/ttyUSB0'\nDevice or resource busy\n(Port may be in use by another program)",
         "CreateFile", false},
        {Step::ReadSettings, "Cannot read Serial Port settings", "GetCommState", true},
        {Step::ApplyMode, "Could not create Serial Port DCB 'baud=460800 parity=N data=8 stop=1'", "BuildCommDCB",
         true},
        {Step::WriteSettings, "Could not set Serial Port settings 'baud=460800 parity=N data=8 stop=1'", "SetCommState",
         true},
        {Step::ReadTimeouts, "Could not get Serial Port timeouts", "GetCommTimeouts", true},
        {Step::SetReadTimeout, "Could not set Serial Port timeouts", "SetCommTimeouts", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        Rig rig;
        // FailAt makes the loopback fail at one step with this error text. Only the Open row's
        // expected box quotes that text; the boxes for the later steps name the setting and the
        // mode instead.
        rig.io.FailAt(c.step, "Device or resource busy");
        const StepResult opened = rig.serial.Open("/dev/ttyUSB0", mode);
        EXPECT_EQ(opened.end, StepEnd::NotOpened);
        // Open returns exactly one notice in its StepResult. Nothing is shown on the ui here,
        // because the rig's ShowBoxes sink is not attached.
        EXPECT_EQ(opened.notices, (std::vector<Notice>{{c.text, c.caption}}));
        EXPECT_EQ(rig.serial.IsOpen(), c.leftOpen);
        // The next Close releases a port left open.
        rig.serial.Close();
        EXPECT_FALSE(rig.serial.IsOpen());
    }
}

// A second Open closes the first port before it opens again, so the counts are 2 opens and 1
// close. Of the two Close calls at the end, only the first reaches the loopback.
TEST(SerialOpen, ConfiguresTheLineAndClosesAnEarlierPort) {
    Rig rig;
    rig.Open();
    EXPECT_EQ(rig.io.Mode(), "baud=460800 parity=N data=8 stop=1");
    // The 50 ms read timeout set here is the silence gap that the ReadLine and DrainInput timings
    // below are built on.
    EXPECT_EQ(rig.io.ReadTimeoutMs(), 50u);
    rig.Open();
    EXPECT_EQ(rig.io.Opens(), 2);
    EXPECT_EQ(rig.io.Closes(), 1);
    rig.serial.Close();
    rig.serial.Close();
    EXPECT_EQ(rig.io.Closes(), 2);
}

// SendLine adds one carriage return to the given bytes and writes the whole line in a single call.
// A length of -1 measures the text as a C string. An explicit length takes exactly that many
// bytes, NULs and embedded carriage returns included, and may cut the text short: "abcdef" with 3
// gives "abc\r".
TEST(SerialSendLine, PutsExactBytesOnTheWireInOneWrite) {
    struct Case {
        std::string text;
        int length;
        std::string wire;
    };
    const Case cases[] = {
        {"vers\n", -1, std::string("vers\n\r")},
        {"", -1, "\r"},
        {"xmc 0xFEEB 0", -1, "xmc 0xFEEB 0\r"},
        {std::string("\xEB\xFE", 2), 2, std::string("\xEB\xFE\r", 3)},
        {std::string("a\0b\r", 4), 4, std::string("a\0b\r\r", 5)},
        {"abcdef", 3, "abc\r"},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.Open();
        EXPECT_TRUE(rig.serial.SendLine(c.text.data(), c.length));
        // The size is asserted first, so a line split over two writes fails here before
        // Writes()[0] is read.
        ASSERT_EQ(rig.io.Writes().size(), 1u);
        EXPECT_EQ(rig.io.Writes()[0], c.wire);
    }
}

TEST(SerialReadLine, FramesRepliesAsTheControllerSendsThem) {
    Rig rig;
    rig.Open();
    char buf[1024];

    // Two lines arrive at once: the first ends in CR LF, the second in a lone CR.
    rig.io.Inject("1234\r\nnext\r");
    // The returned count excludes the carriage return, and the buffer is NUL-terminated.
    EXPECT_EQ(rig.serial.ReadLine(buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "1234");
    // The line feed left behind is dropped by the next read.
    EXPECT_EQ(rig.serial.ReadLine(buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "next");

    // "\n>" and then silence: ">" once the 50 ms gap has passed.
    rig.io.Inject("\n>");
    uint64_t before = rig.clock.NowMs();
    // The "\n" left over is skipped and ">" has no terminator. ReadLine therefore waits out one 50
    // ms timeout of silence and returns the 1 byte it holds.
    EXPECT_EQ(rig.serial.ReadLine(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, ">");
    EXPECT_EQ(rig.clock.NowMs() - before, 50u);

    // A NUL byte is stored and counted.
    rig.io.Inject(std::string("a\0b\r", 4));
    // The NUL is counted, so the count is 3 while strlen(buf) would give 1. Callers must use the
    // returned count.
    EXPECT_EQ(rig.serial.ReadLine(buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), std::string("a\0b", 3));

    // Nothing arriving: 0 after 50 ms.
    before = rig.clock.NowMs();
    // With no input, ReadLine returns 0 and empties the buffer after exactly one timeout.
    EXPECT_EQ(rig.serial.ReadLine(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(rig.clock.NowMs() - before, 50u);
}

TEST(SerialReadLine, LongLineStopsAtCapacityAndContinuesNextTime) {
    Rig rig;
    rig.Open();
    std::string text;
    // There are 2000 letters cycling A to Z and no carriage return, so only capacity and silence
    // can end a read.
    for (int i = 0; i < 2000; ++i) text.push_back(static_cast<char>('A' + i % 26));
    rig.io.Inject(text);
    char buf[1024];
    // A 1024-byte buffer holds at most 1023 characters plus the terminator. The next read returns
    // the remaining 2000 - 1023 = 977 once the line falls silent.
    EXPECT_EQ(rig.serial.ReadLine(buf, sizeof buf), 1023);
    EXPECT_EQ(std::string(buf), text.substr(0, 1023));
    EXPECT_EQ(rig.serial.ReadLine(buf, sizeof buf), 977);
    EXPECT_EQ(std::string(buf), text.substr(1023));

    // A tiny buffer never takes more than its capacity - 1.
    rig.io.Inject("abcdef\r");
    char small[4] = {'x', 'x', 'x', 'x'};
    // With capacity 1, only the terminator is written and small[1] keeps its 'x'. No input is
    // consumed either, since the next read still starts at "abc".
    EXPECT_EQ(rig.serial.ReadLine(small, 1), 0);
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(small[1], 'x');
    // Capacity 4 takes "abc", which leaves "def\r" queued.
    EXPECT_EQ(rig.serial.ReadLine(small, 4), 3);
    EXPECT_STREQ(small, "abc");
}

TEST(SerialReadLine, ClosedPortOrFailedReadReturnsZero) {
    Rig rig;
    char buf[8] = "keep";
    // On a port that was never opened, ReadLine returns 0 without writing the buffer, so "keep"
    // survives. SendLine refuses and writes nothing.
    EXPECT_EQ(rig.serial.ReadLine(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "keep");
    EXPECT_FALSE(rig.serial.SendLine("vers\n"));
    EXPECT_TRUE(rig.io.Writes().empty());

    rig.Open();
    rig.io.Inject("abc");
    // After the unplug, the "abc" already queued is not returned. The failed read sets LinkLost,
    // and every later send is refused.
    rig.io.Unplug();
    EXPECT_EQ(rig.serial.ReadLine(buf, sizeof buf), 0);
    EXPECT_TRUE(rig.serial.LinkLost());
    EXPECT_FALSE(rig.serial.SendLine("vers\n"));
}

TEST(SerialDrainInput, DiscardsTheRestOfAReplyAndStopsAtSilence) {
    Rig rig;
    rig.Open();
    uint64_t before = rig.clock.NowMs();
    rig.serial.DrainInput();
    // Draining with nothing pending still costs 300 ms of virtual time.
    EXPECT_EQ(rig.clock.NowMs() - before, 300u);

    rig.io.Inject("line one\r\nline two\r\n>\r\n");
    // This line is queued to arrive after a 1000 ms gap, long after the first burst has gone
    // quiet.
    rig.io.Inject("after the gap\r", 1000);
    rig.serial.DrainInput();
    // The drain discards the whole first burst, ">" included, and stops at the silence. It does
    // not wait for the delayed line, which the read below still finds once the clock has moved on.
    EXPECT_STREQ(rig.serial.ReplyBuffer(), "");
    char buf[64];
    rig.clock.Advance(1000);
    rig.serial.ReadLine(buf, sizeof buf);
    EXPECT_STREQ(buf, "after the gap");
}

TEST(SerialDrainInput, EndsAgainstADeviceThatNeverStopsTalking) {
    Rig rig;
    rig.Open();
    // Ten lines per 50 ms for a minute.
    for (int i = 0; i < 12000; ++i) rig.io.Inject("noise\r", 5);
    uint64_t before = rig.clock.NowMs();
    rig.serial.DrainInput();
    // The drain still gives up within about 10.3 s of virtual time, so a device that keeps talking
    // cannot hold it forever.
    EXPECT_LE(rig.clock.NowMs() - before, 10300u);
}

}  // namespace
}  // namespace panelcast::testing

namespace panelcast::testing {
namespace {

// The trace sees the bytes on the wire: each line sent, each line received,
// stamped with the clock's time since the trace began.
TEST(SerialTrace, RecordsEveryLineSentAndReceived) {
    // The clock starts at 5000 ms. The trace prints 0.000 for its first lines, so its times count
    // from the start of the trace, not from the clock's origin.
    VirtualClock clock(5000);
    sim::ControllerSim controller(sim::SimConfig{});
    sim::LoopbackSerial io{clock, &controller};
    std::vector<std::string> trace;
    // SerialTrace wraps the loopback and is handed to CSerial in its place, so every open, write,
    // read and close passes through it on the way to io.
    SerialTrace traced(io, clock, [&trace](const std::string& line) { trace.push_back(line); });
    MemoryInfo memory;
    CSerial serial(traced, clock, &memory);
    ASSERT_TRUE(serial.Open("/dev/ttyUSB0", ModeString("460800")).Ok());
    ASSERT_EQ(serial.Identify(), DeviceFamily::FamilyM);
    // A control byte, a backslash and a high byte cover every escaping case in the last line sent.
    const char data[] = {'\x01', '\\', '\xFE'};
    serial.SendLine(data, 3);
    serial.Close();

    ASSERT_GE(trace.size(), 4u);
    EXPECT_EQ(trace[0], "     0.000 -- open /dev/ttyUSB0");
    EXPECT_EQ(trace[1], "     0.000 -- mode baud=460800 parity=N data=8 stop=1");
    EXPECT_EQ(trace[2], "     0.000 > ");  // the first probe: a lone carriage return
    EXPECT_EQ(trace.back(), TraceLine(clock.TickMs() - 5000, "--", "closed"));
    // Every line the controller received, in order and escaped as its log
    // escapes them; the replies between them.
    std::vector<std::string> sent;
    bool versionSeen = false;
    for (const std::string& line : trace) {
        // Each trace line is a 10-character time, a space, a two-character kind at offsets 11 and
        // 12, and its text from offset 13 on.
        ASSERT_GT(line.size(), 12u) << line;
        const std::string kind = line.substr(11, 2);
        if (kind == "> ") sent.push_back(line.substr(13));
        if (kind == "< " && line.find("VistelM") != std::string::npos) versionSeen = true;
    }
    std::vector<std::string> expected;
    std::string line;
    // The expected lines are rebuilt from the raw wire, split at each carriage return and escaped
    // with EscapedLine. The trace therefore has to log exactly the bytes written, escaped the same
    // way.
    for (const char c : io.Wire()) {
        if (c != '\r') {
            line.push_back(c);
            continue;
        }
        expected.push_back(EscapedLine(line));
        line.clear();
    }
    EXPECT_EQ(sent, expected);
    // Escaped, 0x01 becomes \x01, the backslash is doubled and 0xFE becomes \xFE.
    EXPECT_EQ(sent.back(), "\\x01\\\\\\xFE");
    EXPECT_TRUE(versionSeen);
}

}  // namespace
}  // namespace panelcast::testing
