/*
 * Runs panelcast-cli as a child process and checks its exit code, stdout and stderr for crc,
 * bmp-info, usage errors, unknown first words, environment defaults, help and version, and the
 * forms arguments may take. Each test goes through Cli, which returns all three results for one
 * run. Exit 0 means success, 1 a failure while running a command, and 2 misuse of the command
 * line. The usage-error test first reads the command's own `--help` and builds the expected stderr
 * from its usage block, so the help text and the error text have to change together.
 */
#include <gtest/gtest.h>

#include "tests/pictures/bmp_fixtures.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace panelcast {
namespace {

using testing::RunProgram;
using testing::TempDir;

// Every run in this file goes through this wrapper. Only the program path and the arguments are
// passed, so RunProgram's remaining parameters keep their defaults.
testing::ProgramResult Cli(const std::vector<std::string>& args) { return RunProgram(PANELCAST_CLI, args); }

// Covers three outcomes. A known input prints its checksum as 0x plus four hex digits. An empty
// file prints 0xFFFF, since it has no bytes to fold in. A missing file is a runtime failure (exit
// 1), while an unknown command is misuse (exit 2).
TEST(CliCrc, PrintsChecksumOfFileBytes) {
    TempDir dir;
    auto r = Cli({"crc", dir.WriteText("check.txt", "123456789")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "0x4B37\n");
    r = Cli({"crc", dir.WriteText("empty", "")});
    EXPECT_EQ(r.out, "0xFFFF\n");
    r = Cli({"crc", dir.File("missing")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("No such file or directory"), std::string::npos);
    EXPECT_EQ(Cli({"no-such-command"}).exitCode, 2);
}

// A usage error prints what is wrong (CLI11's own words, or a plainer one
// for an unknown or repeated option), the command's usage as its help shows
// it, and where the help is; exit 2, nothing on stdout.
TEST(CliUsage, EachMisuseSaysWhatIsWrong) {
    // `what` is the text expected right after "panelcast-cli COMMAND: " on the first line of
    // stderr.
    struct Case {
        std::vector<std::string> args;
        std::string what;
    };
    // These are store's baud choices. detect also accepts "auto", so its expected list is this one
    // with the last "}" cut off and ",auto}" added.
    const std::string bauds = "{460800,230400,115200,57600,38400,19200,9600}";
    // Adds the port and controller that store always requires, so each case lists only the options
    // it is testing.
    auto store = [](std::vector<std::string> more) {
        std::vector<std::string> args = {"store", "-p", "p", "--controller", "M"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const Case cases[] = {
        // Missing required options and values.
        {{"build", "a.bmp", "b.bmp"}, "--out is required"},
        {{"build", "-o", "x.bin"}, "nothing to build from: give IMAGE..., --list, --macro, --fonts or --project"},
        {{"build", "a.bmp", "--out"}, "--out: 1 required FILE.bin missing"},
        {{"convert", "old.bin", "--out"}, "--out: 1 required NEW.bin missing"},
        {{"inspect", "p.bin", "--render"}, "--render: 1 required DIR missing"},
        {{"detect"}, "--port is required"},
        {{"crc"}, "FILE is required"},
        {{"store", "-p", "p", "--bin", "x.bin"}, "--controller is required"},
        {{"store", "-p", "p", "--controller", "MPlus"},
         "nothing to store: give --bin FILE, or what to build from (IMAGE..., --list, --macro, --fonts or --project)"},
        {store({"--bin", "x", "--typematic", "5"}), "--typematic: 2 required DELAY REPEAT missing"},
        // Bad choices and numbers.
        {{"store", "-p", "p", "--controller", "mp", "--bin", "x"}, "--controller: mp not in {KL,M,MPlus}"},
        {{"store", "-p", "p", "--controller", "1", "--bin", "x"}, "--controller: 1 not in {KL,M,MPlus}"},
        {{"build", "a.bmp", "-o", "x.bin", "--on-image-error=ignore"}, "--on-image-error: ignore not in {abort,skip}"},
        {store({"--bin", "x", "--orientation", "up"}), "--orientation: up not in {flipped,normal}"},
        {store({"--bin", "x", "--control-port", "03"}), "--control-port: 03 not in {0,1,2,3}"},
        {{"bmp-info", "a.bmp", "--row", "0"}, "--row: 0 is not a whole number from 1 to 1000000"},
        {{"bmp-info", "a.bmp", "--row", "0x10"}, "--row: 0x10 is not a whole number from 1 to 1000000"},
        {{"detect", "-p", "p", "-b", "1200"}, "--baud: 1200 not in " + bauds.substr(0, bauds.size() - 1) + ",auto}"},
        {store({"--bin", "x", "-b", "auto"}), "--baud: auto not in " + bauds},
        {{"inspect", ""}, "FILE: must not be empty"},
        {{"build", "a.bmp", "--out", ""}, "--out: must not be empty"},
        // Options that exclude each other.
        {store({"--bin", "x", "--list", "a.lst"}), "--bin excludes --list"},
        {store({"--bin", "x", "a.bmp"}), "--bin excludes IMAGE"},
        {{"build", "a.bmp", "-o", "x.bin", "--header", "m.h", "--no-header"}, "--header excludes --no-header"},
        {{"detect", "-p", "p", "--trace", "t.log", "-v"}, "--trace excludes -v"},
        // Arguments no command takes; options unknown or repeated.
        {{"crc", "a", "b"}, "The following argument was not expected: b"},
        {{"ports", "x"}, "The following argument was not expected: x"},
        {{"inspect", "--all", "x.bin"}, "unknown option --all"},
        {{"crc", "-5"}, "unknown option -5"},
        {{"build", "a.bmp", "-5.bmp", "--out", "x.bin"}, "unknown option -5.bmp"},
        {{"build", "a.bmp", "--bogus=1", "--out", "x.bin"}, "unknown option --bogus=1"},
        {{"build", "a.bmp", "--out", "x.bin", "--port", "p"}, "unknown option --port"},
        // ... with the option most likely meant: a letter wrong, missing or swapped.
        {{"inspect", "--jsno", "x.bin"}, "unknown option --jsno (did you mean --json?)"},
        {{"build", "a.bmp", "--otu=x.bin"}, "unknown option --otu=x.bin (did you mean --out?)"},
        {store({"--bin", "x", "--splsh", "2"}), "unknown option --splsh (did you mean --splash?)"},
        {{"detect", "-p", "p", "--trce", "t.log"}, "unknown option --trce (did you mean --trace?)"},
        {{"detect", "-p", "p", "-x"}, "unknown option -x"},
        {{"build", "a.bmp", "--out", "x.bin", "--out", "y.bin"}, "option --out given more than once"},
        {{"build", "a.bmp", "--out=x.bin", "-o", "y.bin"}, "option --out given more than once"},
        {{"convert", "old.bin", "--out", "x.bin", "--out", "y.bin"}, "option --out given more than once"},
        {{"bmp-info", "a.bmp", "--row", "2", "--row", "3"}, "option --row given more than once"},
        {{"detect", "--port", "a", "-p", "b"}, "option --port given more than once"},
        {store({"--bin", "x", "--typematic", "1", "2", "--typematic", "3", "4"}),
         "option --typematic given more than once"},
    };
    // Each case runs the program twice: once for the command's help and once with the faulty
    // arguments.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const std::string& command = c.args[0];
        // The help is fetched again for every case, so the expected usage always matches what the
        // help prints now.
        const std::string help = Cli({command, "--help"}).out;
        // The usage block is the line starting "usage: " and runs up to the first blank line.
        const size_t usageAt = help.find("\nusage: ");
        ASSERT_NE(usageAt, std::string::npos) << help;
        // The block starts one character past the newline at usageAt and ends just after the first
        // newline of "\n\n". It therefore ends in exactly one newline, and the "Run ..." line can
        // follow it directly. If there is no blank line, find gives npos and the block runs to the
        // end of the help.
        const std::string usage = help.substr(usageAt + 1, help.find("\n\n", usageAt) - usageAt);
        const auto r = Cli(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        // An exact match, so stderr may hold nothing but the prefixed message, the usage block and
        // the pointer to the help.
        EXPECT_EQ(r.err, "panelcast-cli " + command + ": " + c.what + "\n" + usage + "Run 'panelcast-cli " + command +
                             " --help' for every option.\n");
    }
}

// A first word that is no command or option: one line naming it, with what it
// most likely meant by edit distance or as the start of a command, and where
// the help is; exit 2. An option there is not called a command.
TEST(CliUsage, UnknownFirstWordSuggestsTheClosest) {
    // Every error about the first word ends with this line instead of a command's usage.
    const std::string help = "Run 'panelcast-cli --help' for the commands.\n";
    const std::pair<const char*, std::string> cases[] = {
        {"stor", "unknown command 'stor' (did you mean 'store'?)"},
        {"stroe", "unknown command 'stroe' (did you mean 'store'?)"},
        {"bmpinfo", "unknown command 'bmpinfo' (did you mean 'bmp-info'?)"},
        {"check_macro", "unknown command 'check_macro' (did you mean 'check-macro'?)"},
        {"insp", "unknown command 'insp' (did you mean 'inspect'?)"},
        {"Detect", "unknown command 'Detect' (did you mean 'detect'?)"},
        {"c", "unknown command 'c'"},
        {"co", "unknown command 'co'"},
        {"flash", "unknown command 'flash'"},
        {"--bogus", "unknown option --bogus"},
        {"--verison", "unknown option --verison (did you mean --version?)"},
        {"--hepl", "unknown option --hepl (did you mean --help?)"},
        {"--json", "unknown option --json"},
    };
    // Every word comes with a second argument, "x", yet stderr names only the first word. An
    // option in first place is reported as an option, not as a command.
    for (const auto& [word, line] : cases) {
        SCOPED_TRACE(word);
        const auto r = Cli({word, "x"});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "panelcast-cli: " + line + "\n" + help);
    }
    // No command at all still shows the list of commands.
    const auto r = Cli({});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("commands:\n"), std::string::npos) << r.err;
}

// The environment gives --port and --baud their defaults; a bad value from it
// is refused as one on the command line would be, named as the variable's
// since nothing on the command line shows it.
TEST(CliUsage, EnvironmentGivesPortAndBaud) {
    // /dev/env sets PANELCAST_PORT for this run only. /dev/null opens but is not a serial device,
    // so detect gets as far as reading the port settings and fails with exit 1. That proves the
    // variable reached --port.
    auto r = RunProgram("/usr/bin/env", {"PANELCAST_PORT=/dev/null", PANELCAST_CLI, "detect"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("GetCommState: Cannot read Serial Port settings\n(/dev/null is not a serial device"),
              std::string::npos)
        << r.err;
    // A bad baud taken from the environment is misuse (exit 2), not a runtime failure. rfind(...,
    // 0) == 0 checks that stderr starts with the message, and the message names the variable as
    // well as the option.
    r = RunProgram("/usr/bin/env", {"PANELCAST_PORT=/dev/null", "PANELCAST_BAUD=1200", PANELCAST_CLI, "detect"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err.rfind("panelcast-cli detect: PANELCAST_BAUD (in the environment, for --baud): 1200 not in {", 0),
              0u)
        << r.err;
    // Typed, in any form, the value is the option's.
    for (const std::vector<std::string>& baud :
         std::vector<std::vector<std::string>>{{"-b", "1200"}, {"-b1200"}, {"--baud", "1200"}, {"--baud=1200"}}) {
        std::vector<std::string> args = {"PANELCAST_PORT=/dev/null", "PANELCAST_BAUD=1200", PANELCAST_CLI, "detect"};
        args.insert(args.end(), baud.begin(), baud.end());
        r = RunProgram("/usr/bin/env", args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.rfind("panelcast-cli detect: --baud: 1200 not in {", 0), 0u) << r.err;
    }
    // The command line wins over the environment.
    r = RunProgram("/usr/bin/env", {"PANELCAST_PORT=/dev/null", PANELCAST_CLI, "detect", "-p", "ttyNOPE"});
    EXPECT_NE(r.err.find("Could not open '/dev/ttyNOPE'"), std::string::npos) << r.err;
}

// Every command's help describes each of its options, with defaults and
// units; both programs tell their version.
TEST(CliUsage, HelpAndVersion) {
    // Both programs print their version on stdout, starting with the program's own name, and exit
    // 0.
    auto r = Cli({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("panelcast-cli ", 0), 0u);
    r = RunProgram(PANELCAST_SIM, {"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("panelcast-sim ", 0), 0u);
    r = RunProgram(PANELCAST_SIM, {"--help"});
    EXPECT_EQ(r.exitCode, 0);
    // Each string is the start of one of the simulator's help lines, with its default after "="
    // where it has one.
    for (const char* option : {"--model K|L|M|MPlus=M", "--memory BYTES=16777216", "--baud-limit BAUD", "--log FILE",
                               "--fault NAME", "drop-link: the line goes dead"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option << "\n" << r.out;
    r = Cli({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("PANELCAST_PORT"), std::string::npos);
    struct Case {
        const char* command;
        std::vector<std::string> options;  // as their help lines begin
    };
    const Case cases[] = {
        {"crc", {"FILE"}},
        {"bmp-info", {"FILE", "--row N=1", "--render OUT.png", "--json"}},
        {"check-macro", {"FILE"}},
        {"fonts", {"LIST"}},
        {"build",
         {"IMAGE", "--list FILE.lst", "--macro FILE", "--fonts FILE.qfl", "-o,--out FILE.bin REQUIRED",
          "--on-image-error abort|skip=abort", "--header PATH", "--no-header", "--project FILE.pcproj",
          "--save-project FILE.pcproj"}},
        {"inspect", {"FILE", "--render DIR", "--json", "-q"}},
        {"convert", {"OLD", "-o,--out NEW.bin REQUIRED"}},
        {"ports", {"--json"}},
        {"detect",
         {"-p,--port PORT REQUIRED (Env:PANELCAST_PORT)", "-b,--baud BAUD=460800 (Env:PANELCAST_BAUD)", "--trace FILE",
          "-v", "-q", "--json"}},
        {"store",
         {"-p,--port PORT", "-b,--baud BAUD=460800", "--controller KL|M|MPlus", "--bin FILE", "--project FILE.pcproj",
          "--power-on-macro TEXT", "--splash TEXT", "--typematic DELAY REPEAT", "--debounce MS",
          "--orientation normal|flipped", "--control-port 0|1|2|3", "--aux-escape HEX", "--trace FILE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // The top-level help lists each command on a line indented by two spaces, with the command
        // followed by a space.
        EXPECT_NE(r.out.find(std::string("\n  ") + c.command + " "), std::string::npos) << r.out;
        const auto help = Cli({c.command, "--help"});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_EQ(help.out.rfind(std::string("panelcast-cli ") + c.command + ": ", 0), 0u) << help.out;
        EXPECT_NE(help.out.find(std::string("\nusage: panelcast-cli ") + c.command), std::string::npos);
        for (const std::string& option : c.options) {
            // The option's line, then its description: on the same line or
            // on the next, indented.
            const size_t at = help.out.find("\n  " + option);
            ASSERT_NE(at, std::string::npos) << option << "\n" << help.out;
            const size_t end = help.out.find('\n', at + 1);
            const std::string line = help.out.substr(at + 1, end - at - 1);
            // A run of three spaces after the two-space indent and the option text marks the
            // description column on the same line. For example, "  --json" followed by padding and
            // its text counts as described here.
            const bool describedHere = line.find("   ", 2 + option.size()) != std::string::npos;
            // The alternative is that the next line starts with exactly 30 spaces and then a
            // non-space, which is where a description goes when the option's text is too long for
            // its line.
            const bool describedBelow =
                help.out.compare(end + 1, 30, std::string(30, ' ')) == 0 && help.out[end + 31] != ' ';
            EXPECT_TRUE(describedHere || describedBelow) << option << "\n" << help.out;
        }
    }
    // The units of the values that have them.
    const std::string storeHelp = Cli({"store", "--help"}).out;
    // Only store's help is checked for units. These are the strings for the delay and repeat
    // values, the debounce time, --aux-escape and the baud rate.
    for (const char* unit : {"units of 10 ms", "milliseconds", "two hexadecimal digits", "bits per second"})
        EXPECT_NE(storeHelp.find(unit), std::string::npos) << unit;
}

// Arguments reach the command as written: images between options, a value
// after "=", a number in decimal, "-" and anything after "--" as file names.
TEST(CliUsage, ArgumentsReachTheCommandAsWritten) {
    TempDir dir;
    const std::string a = dir.Write("a.bmp", testing::Bmp24(2, 2));
    const std::string b = dir.Write("b.bmp", testing::Bmp24(3, 1));
    const std::string macro = dir.WriteText("m.mac", "#define A\n\"a\"\n#end\n");
    // Options placed between the images must not change the result. The second build interleaves
    // them and uses "--out=", and both .bin files must be byte-identical.
    auto r = Cli({"build", a, b, "--macro", macro, "--out", dir.File("grouped.bin")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Cli({"build", a, "--macro", macro, b, "--out=" + dir.File("mixed.bin")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(testing::ReadFileBytes(dir.File("mixed.bin")), testing::ReadFileBytes(dir.File("grouped.bin")));

    // "010" is read as decimal ten and not as octal eight, and it prints back as "10". "--row=2"
    // comes before the file and prints as the two digits "02".
    r = Cli({"bmp-info", a, "--row", "010"});
    EXPECT_EQ(r.out.rfind("Image: 10: " + a + "\n", 0), 0u) << r.out;
    r = Cli({"bmp-info", "--row=2", a});
    EXPECT_EQ(r.out.rfind("Image: 02: " + a + "\n", 0), 0u) << r.out;

    // "-" and anything after "--" are taken as file names, never as options or as stdin. The only
    // error line is therefore "NAME: No such file or directory".
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"crc", "-"}, {"crc", "--", "-5"}, {"check-macro", "--", "--help"}}) {
        r = Cli(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, args.back() + ": No such file or directory\n") << r.err;
    }
}

TEST(CliBmpInfo, PrintsThePanelFieldsInOrder) {
    TempDir dir;
    // A 3x2 image with four colours whose pixel value is its x column, so each of the two rows is
    // 0, 1, 2 and the dump lists 0x00 0x01 0x02 twice.
    const std::string path = dir.Write("small.bmp", testing::Bmp8(3, 2, 4, [](int x, int) { return x * 1u; }));
    auto r = Cli({"bmp-info", path, "--row", "3"});
    EXPECT_EQ(r.exitCode, 0);
    // The fields come in a fixed order. "--row 3" appears as "03", and the dump ends with a
    // trailing space before the newline.
    EXPECT_EQ(r.out, "Image: 03: " + path +
                         "\nSize: 3x2\nColors: 4\nBits per Pixel: 8\nBytes per Line: 3\nTotal bytes: 35\n"
                         "Compressed: Not compressed\nNotes:\nBytes used for pixel data: 6\nStart of Pixel Data\n"
                         "00000: 0x00 0x01 0x02 0x00 0x01 0x02 \n");
    EXPECT_EQ(r.err, "");
}

TEST(CliBmpInfo, ReaderFailurePrintsBoxesAndFails) {
    TempDir dir;
    // The text is long enough that loading fails at the "BM" check rather than earlier, which
    // yields the two-line failure below.
    const std::string path = dir.WriteText("bad.bmp", "not a bitmap at all, but long enough to pass the size test....");
    auto r = Cli({"bmp-info", path});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    // A failed load prints both the specific cause and "Failed to load BMP", each prefixed with
    // the path, and writes nothing to stdout.
    EXPECT_EQ(r.err, path + ": Does not appear to be a BMP file! (no \"BM\" at start of file)\n" + path +
                         ": Failed to load BMP\n");
    // A row of 0, or no FILE at all, is misuse (exit 2) even for a file that would fail to load
    // anyway.
    EXPECT_EQ(Cli({"bmp-info", path, "--row", "0"}).exitCode, 2);
    EXPECT_EQ(Cli({"bmp-info"}).exitCode, 2);
}

}  // namespace
}  // namespace panelcast
