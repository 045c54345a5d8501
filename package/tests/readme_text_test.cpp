#include <gtest/gtest.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <string>
#include <vector>

#include "package/readme_file.h"
#include "package/readme_text.h"
#include "tests/support/temp_dir.h"

namespace updater {
namespace {

using Lines = std::vector<std::string>;

TEST(SplitTextLines, LineEndsAreCrLfOrLf) {
    struct Case {
        std::string content;
        Lines lines;
    };
    const Case cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"one\r\ntwo\n", {"one", "two"}},
        {"one\ntwo\r\nlast", {"one", "two", "last"}},
        {"\n\r\n", {"", ""}},
        {"lone\rcr\n", {"lone\rcr"}},
        {"cr cr lf\r\r\n", {"cr cr lf\r"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitTextLines(c.content), c.lines) << c.content;
    }
    const std::string longLine(100000, 'x');
    EXPECT_EQ(SplitTextLines(longLine + "\r\nnext"), (Lines{longLine, "next"}));
}

// A readme is left out, as one that does not open, when it is no regular file or larger than
// any readme: nothing is read without end.
TEST(ReadTextFileLines, ReadsOnlyRegularFilesUpToTheBound) {
    testing::TempDir dir;
    const std::string text = dir.Write("readme.txt", std::string("one\ntwo"));
    EXPECT_EQ(ReadTextFileLines(text), (Lines{"one", "two"}));
    EXPECT_EQ(ReadTextFileLines(text, 7), (Lines{"one", "two"}));
    EXPECT_EQ(ReadTextFileLines(text, 6), std::nullopt);
#ifdef _WIN32
    EXPECT_EQ(ReadTextFileLines("NUL"), std::nullopt);
#else
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ReadTextFileLines(fifo), std::nullopt);
    EXPECT_EQ(ReadTextFileLines("/dev/zero"), std::nullopt);
#endif
    EXPECT_EQ(ReadTextFileLines(dir.path().string()), std::nullopt);
    EXPECT_EQ(ReadTextFileLines(dir.File("missing")), std::nullopt);
}

// The welcome page shows a readme that fits the bound, says so of one that does not, and shows
// nothing for one that is not there to read.
TEST(ReadmeLinesToShow, ALargerReadmeIsSaidToBeTooLarge) {
    testing::TempDir dir;
    const std::string text = dir.Write("readme.txt", std::string("one\ntwo"));
    const struct {
        const char* what;
        std::string path;
        std::size_t bound;
        std::optional<Lines> shown;
    } cases[] = {
        {"at the bound", text, 7, Lines{"one", "two"}},
        {"one byte over", text, 6, Lines{kReadmeTooLargeLine}},
        {"missing", dir.File("missing"), 7, std::nullopt},
        {"a folder", dir.path().string(), 7, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadmeLinesToShow(c.path, c.bound), c.shown) << c.what;
}

TEST(WelcomeText, ThreeLineBreaksThenEveryLineWithCrLf) {
    EXPECT_EQ(BuildWelcomeText(nullptr), "\r\n\r\n\r\n");
    const Lines lines = {"Hello", "", "last"};
    EXPECT_EQ(BuildWelcomeText(&lines), "\r\n\r\n\r\nHello\r\n\r\nlast\r\n");
}

// A line that is not UTF-8 is read in the code page a text file of the system is in: the ANSI
// code page on Windows, GBK on Linux. Each case names the code page it holds for (0: any).
TEST(ReadmeLines, Utf8IsKeptAndAnythingElseIsReadInTheLocalCodePage) {
    constexpr unsigned kGbk = 936;
    struct Case {
        unsigned codePage;
        std::string line;
        std::string shown;
    };
    const Case cases[] = {
        {0, "plain ascii", "plain ascii"},
        {0, "\xE5\x8D\x87\xE7\xBA\xA7", "\xE5\x8D\x87\xE7\xBA\xA7"},  // UTF-8
        // "升级" (upgrade) in GBK.
        {kGbk, "\xC9\xFD\xBC\xB6 v2", "\xE5\x8D\x87\xE7\xBA\xA7 v2"},
        // A byte that starts no GBK character is replaced, the rest kept.
        {kGbk,
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        // A lead byte at the end of the line has no trail byte.
        {kGbk, "ab\xC9", "ab\xEF\xBF\xBD"},
        // "café über 5 €" in Windows-1252: one byte each, no pairs.
        {1252,
         "caf\xE9 \xFC"
         "ber 5 \x80",
         "caf\xC3\xA9 \xC3\xBC"
         "ber 5 \xE2\x82\xAC"},
        {1252, "\xC9\xFD", "\xC3\x89\xC3\xBD"},
        // A NUL would end the text in the window: it is shown as U+FFFD, the rest kept.
        {0, std::string("one\0two", 7), "one\xEF\xBF\xBDtwo"},
        {kGbk, std::string("\xC9\xFD\0z", 4), "\xE5\x8D\x87\xEF\xBF\xBDz"},
        {1252, std::string("\xE9\0z", 3), "\xC3\xA9\xEF\xBF\xBDz"},
    };
#ifdef _WIN32
    // The test prefix's code page (1252 in an English locale, 936 in a Chinese one).
    const unsigned local = GetACP();
#else
    const unsigned local = kGbk;
#endif
    int localCases = 0;
    for (const auto& c : cases) {
        if (c.codePage != 0 && c.codePage != local)
            continue;
        localCases += c.codePage != 0;
        EXPECT_EQ(ReadmeLineToUtf8(c.line), c.shown) << c.line;
    }
    EXPECT_GT(localCases, 0) << "no case for the code page " << local;
}

// A readme read from its file as the welcome page shows it: nothing after a NUL byte is lost.
TEST(WelcomeText, ANulByteCutsNothingOff) {
    testing::TempDir dir;
    const std::string readme =
        dir.Write("readme.txt", std::string("first\r\nbefore\0after\r\nlast line\r\n", 32));
    const auto lines = ReadTextFileLines(readme);
    ASSERT_TRUE(lines);
    const std::string text = BuildWelcomeText(&*lines);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_EQ(text,
              "\r\n\r\n\r\nfirst\r\nbefore\xEF\xBF\xBD"
              "after\r\nlast line\r\n");
}

TEST(IsValidUtf8, RejectsOverlongSurrogatesAndTruncation) {
    EXPECT_TRUE(IsValidUtf8("\xF0\x9F\x98\x80"));
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));          // overlong
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(IsValidUtf8("\xE5\x8D"));          // truncated
    EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));  // above U+10FFFF
}

}  // namespace
}  // namespace updater
