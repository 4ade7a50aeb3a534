// Value checks and options the commands share, beside CLI11's own.
#pragma once

#include <CLI/CLI.hpp>
#include <charconv>
#include <map>
#include <string>

namespace panelcast::cli {

// Whether the dialog ships beside this program: the help names the dialog's
// boxes and buttons only where there is one (the Windows zip holds the
// command line alone).
#ifdef _WIN32
inline constexpr bool kDialogBeside = false;
#else
inline constexpr bool kDialogBeside = true;
#endif

// `dialogText` where the dialog ships beside this program, else `plainText`.
inline std::string DialogOr(const std::string& dialogText, const std::string& plainText) {
    return kDialogBeside ? dialogText : plainText;
}

// The start of every --project help.
inline std::string ProjectFileHelp() {
    return DialogOr("a project file (.pcproj, as the dialog's \"Save Project\" writes it)",
                    "a project file (.pcproj, as build --save-project writes it)");
}

// How --bin files are read.
inline std::string BinFileCheckHelp() {
    return DialogOr(", loaded and checked as \"Load from .bin file\" does,", ", loaded and checked as inspect does,");
}

// An empty file name or port is a usage error.
inline CLI::Validator NotEmpty() {
    return CLI::Validator(
        [](std::string& value) { return value.empty() ? std::string("must not be empty") : std::string(); }, "");
}

// Exactly one of the names in `choices`, turned into its value for the
// option's variable. CLI11's CheckedTransformer would also take the value
// itself ("--controller 1"); only the names are part of the command line.
template <typename T>
CLI::Validator OneOf(const std::map<std::string, T>& choices) {
    // No description: the option's type name shows the choices in the help.
    return (CLI::IsMember(choices) & CLI::Transformer(choices)).description("");
}

// The same, with the names taken in any letter case ("mplus", "Mplus").
template <typename T>
CLI::Validator OneOfAnyCase(const std::map<std::string, T>& choices) {
    return (CLI::IsMember(choices, CLI::ignore_case) & CLI::Transformer(choices, CLI::ignore_case)).description("");
}

// A decimal whole number from `min` to `max`, for a transform: CLI11's own
// conversion reads "010" as octal 8 and "0x10" as 16, so the value is
// handed on without its leading zeros.
inline CLI::Validator DecimalIn(int min, int max) {
    return CLI::Validator(
        [min, max](std::string& text) {
            int value = 0;
            const char* end = text.data() + text.size();
            const auto [stop, error] = std::from_chars(text.data(), end, value);
            if (error != std::errc() || stop != end || value < min || value > max)
                return text + " is not a whole number from " + std::to_string(min) + " to " + std::to_string(max);
            text = std::to_string(value);
            return std::string();
        },
        "");
}

// -q: the status lines go; the summary, boxes and errors stay. Every
// command takes it, those without status lines too.
inline CLI::Option* AddQuiet(CLI::App& app, bool& quiet) {
    return app.add_flag("-q", quiet, "print no status lines (the result, messages and errors stay)");
}

// --json: one JSON document on stdout in place of the text lines.
inline CLI::Option* AddJson(CLI::App& app, bool& json) {
    return app.add_flag(
        "--json", json,
        DialogOr("print one JSON document on stdout instead of text lines, a failure too (see panelcast-json(7))",
                 "print one JSON document on stdout instead of text lines, a failure too (the schemas folder "
                 "beside the program describes each)"));
}

}  // namespace panelcast::cli
