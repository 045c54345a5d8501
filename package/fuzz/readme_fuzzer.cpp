// libFuzzer target: the input is a readme file's bytes, split into lines and turned into the
// welcome page's text as the loader does it: each line as UTF-8 when it is UTF-8, otherwise
// decoded from GBK.
//
// Besides the sanitizers, the target aborts when the text breaks its contract: the lines are the
// input's, with line feeds (and the carriage return before each) taken out and nothing else
// lost; every line on the page is valid UTF-8; a line that was UTF-8 is unchanged, a plain ASCII
// one in particular; and the page holds the lines in order, each followed by "\r\n".

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "package/readme_text.h"

namespace {

using namespace updater;

void Expect(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "readme_fuzzer: broken contract: %s\n", what);
        std::abort();
    }
}

// The input as the lines should give it back: every "\r\n" a "\n", and a last line end added.
std::string Normalized(std::string_view content) {
    std::string out;
    out.reserve(content.size() + 1);
    for (std::size_t i = 0; i < content.size(); ++i) {
        if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n')
            continue;
        out += content[i];
    }
    if (!out.empty() && out.back() != '\n')
        out += '\n';
    return out;
}

bool IsAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = SplitTextLines(content);

    std::string joined;
    for (const std::string& line : lines) {
        Expect(line.find('\n') == std::string::npos, "a line holds no line feed");
        joined += line;
        joined += '\n';
    }
    Expect(joined == Normalized(content), "the lines are the input's, line ends aside");

    std::vector<std::string> shown;
    for (const std::string& line : lines) {
        std::string utf8 = ReadmeLineToUtf8(line);
        Expect(IsValidUtf8(utf8), "a line on the page is valid UTF-8");
        Expect(utf8.find('\0') == std::string::npos, "a line on the page holds no NUL");
        const bool nul = line.find('\0') != std::string::npos;
        if (IsValidUtf8(line) && !nul)
            Expect(utf8 == line, "a UTF-8 line without NUL is unchanged");
        Expect(!IsAscii(line) || nul || utf8 == line, "an ASCII line without NUL is unchanged");
        shown.push_back(std::move(utf8));
    }

    const std::string page = BuildWelcomeText(&lines);
    std::string tail;
    for (const std::string& line : shown)
        tail += line + "\r\n";
    Expect(page.size() >= tail.size() &&
               page.compare(page.size() - tail.size(), tail.size(), tail) == 0,
           "the page ends with the lines in order, each followed by \"\\r\\n\"");
    return 0;
}
