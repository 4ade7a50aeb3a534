// Parses command lines and environment variables from the input with each
// command's options, as panelcast-cli does before it runs a command (which
// this target never does). A value may be refused with a usage error, but
// nothing else may escape: no other exception, no crash, no read outside a
// buffer. Arguments naming another folder are skipped, so the only files the
// parse can open (a --project file) are in an empty folder of its own.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace panelcast::cli;

Runner (*const kDeclare[])(CLI::App&) = {DeclareCrc,        DeclareBmpInfo, DeclareBuild,  DeclarePorts,
                                         DeclareCheckMacro, DeclareFonts,   DeclareDetect, DeclareInspect,
                                         DeclareConvert,    DeclareStore,   DeclareVerify, DeclareWatch};

// The input after its first byte, split at zero bytes.
std::vector<std::string> Tokens(const uint8_t* data, size_t size) {
    std::vector<std::string> tokens(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            tokens.emplace_back();
        else
            tokens.back().push_back(static_cast<char>(data[i]));
    }
    return tokens;
}

void SetOrClear(const char* name, const std::string& value) {
    if (value.empty())
        ::unsetenv(name);
    else
        ::setenv(name, value.c_str(), 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "panelcast-fuzz-cli";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t command = data[0] % (sizeof kDeclare / sizeof kDeclare[0]);
    std::vector<std::string> tokens = Tokens(data + 1, size - 1);
    // The first two tokens are the port and baud variables, the rest the
    // arguments after the command's name.
    tokens.resize(std::max<size_t>(tokens.size(), 2));
    for (const std::string& t : tokens)
        if (t.find('/') != std::string::npos) return 0;
    SetOrClear("PANELCAST_PORT", tokens[0]);
    SetOrClear("PANELCAST_BAUD", tokens[1]);

    std::vector<char*> argv;
    std::string name = "panelcast-cli";
    argv.push_back(name.data());
    for (size_t i = 2; i < tokens.size(); ++i) argv.push_back(tokens[i].data());

    CLI::App app("fuzz", "panelcast-cli");
    const Runner run = kDeclare[command](app);
    panelcast::fuzz::Require(static_cast<bool>(run));
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError&) {
        // A usage error or a call for help: both print the help.
        panelcast::fuzz::Require(!app.help().empty());
    }
    return 0;
}
