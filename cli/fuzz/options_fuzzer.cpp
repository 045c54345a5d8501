// libFuzzer target: the input is an update_cli command line, its arguments separated by NUL
// bytes (at most 64 are taken). The whole line goes through the parser as the program runs it,
// and every argument through each number and value parser on its own.
//
// Besides the sanitizers, the target aborts when parsing breaks its contract: the parser ends
// with options or with a parse error and never with another exception, and every number and
// value parser agrees with a plain reference reading of the same text, in what it accepts and
// in the value it gives.

#include <CLI/CLI.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/emulation_options.h"
#include "cli/number_parsing.h"

namespace {

using namespace updater;
using namespace updater::cli;

void Expect(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "options_fuzzer: broken contract: %s\n", what);
        std::abort();
    }
}

constexpr std::size_t kMaxArguments = 64;

std::vector<std::string> SplitArguments(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= input.size() && arguments.size() < kMaxArguments) {
        const std::size_t end = std::min(input.find('\0', start), input.size());
        arguments.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Digits of `base` only, at least one, read without overflow past 32 bits.
std::optional<std::uint32_t> ReferenceNumber(std::string_view digits, int base) {
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        const int digit = HexValue(c);
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        if (value > UINT32_MAX)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

bool HasHexPrefix(std::string_view text) {
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

bool AllHex(std::string_view text) {
    for (char c : text) {
        if (HexValue(c) < 0)
            return false;
    }
    return true;
}

void CheckNumberParsers(const std::string& text) {
    const std::optional<std::uint32_t> decimal = ReferenceNumber(text, 10);
    Expect(ParseDecimalU32(text) == decimal, "ParseDecimalU32 reads plain decimal digits");

    const std::optional<std::uint32_t> any =
        HasHexPrefix(text) && text.size() > 2 ? ReferenceNumber(text.substr(2), 16) : decimal;
    Expect(ParseU32(text) == any, "ParseU32 reads decimal or 0x hexadecimal");

    const auto tag = ParseVersionTag(text);
    if (text.size() == 10 && HasHexPrefix(text)) {
        Expect(tag.has_value() == AllHex(std::string_view(text).substr(2)),
               "a 0x version tag is eight hex digits");
        for (std::size_t i = 0; tag && i < 4; ++i) {
            Expect((*tag)[i] == HexValue(text[2 + 2 * i]) * 16 + HexValue(text[3 + 2 * i]),
                   "a 0x version tag holds its bytes in order");
        }
    } else if (text.size() == 4) {
        bool printable = true;
        for (char c : text)
            printable = printable && static_cast<unsigned char>(c) >= 0x20 &&
                        static_cast<unsigned char>(c) <= 0x7E;
        Expect(tag.has_value() == printable, "a version tag is four printable characters");
        Expect(!tag || std::string_view(reinterpret_cast<const char*>(tag->data()), 4) == text,
               "a version tag of characters holds them");
    } else {
        Expect(!tag, "a version tag has four characters or ten");
    }

    Expect(ParseVersionHex(text).has_value() == (text.size() == 28 && AllHex(text)),
           "an emulated version is 28 hex digits");
    const std::string_view chip =
        text.size() == 6 && HasHexPrefix(text) ? std::string_view(text).substr(2) : text;
    const auto parsedChip = ParseChipHex(text);
    Expect(parsedChip.has_value() == (chip.size() == 4 && AllHex(chip)),
           "a chip ID is four hex digits");
    Expect(!parsedChip || *parsedChip == chip, "a chip ID keeps its digits");

    if (const auto fault = ParseFaultOption(text)) {
        Expect(!fault->device || *fault->device < UINT32_MAX, "a fault's device is a number");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> arguments = SplitArguments(data, size);
    for (const std::string& argument : arguments)
        CheckNumberParsers(argument);

    std::vector<char*> argv;
    std::string program = "update_cli";
    argv.push_back(program.data());
    std::vector<std::string> owned = arguments;
    for (std::string& argument : owned)
        argv.push_back(argument.data());
    // Built once: making the parser costs far more than a parse, and a parse clears what the
    // one before it found.
    static CommandOptions options;
    static CLI::App& app = []() -> CLI::App& {
        static CLI::App parser{"fuzzed", "update_cli"};
        AddCommands(parser, options);
        return parser;
    }();
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError&) {
        return 0;
    }
    Expect(!app.get_subcommands().empty(), "a parsed command line names a subcommand");
    return 0;
}
