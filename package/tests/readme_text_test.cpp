#include <gtest/gtest.h>
#include <sys/stat.h>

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

TEST(ReadmeLines, Utf8IsKeptAndAnythingElseIsReadAsGbk) {
    EXPECT_EQ(ReadmeLineToUtf8("plain ascii"), "plain ascii");
    EXPECT_EQ(ReadmeLineToUtf8("\xE5\x8D\x87\xE7\xBA\xA7"), "\xE5\x8D\x87\xE7\xBA\xA7");  // UTF-8
    // "升级" (upgrade) in GBK.
    EXPECT_EQ(ReadmeLineToUtf8("\xC9\xFD\xBC\xB6 v2"), "\xE5\x8D\x87\xE7\xBA\xA7 v2");
    // A byte that starts no GBK character is replaced, the rest kept.
    EXPECT_EQ(ReadmeLineToUtf8("a\xFF"
                               "b"),
              "a\xEF\xBF\xBD"
              "b");
    // A lead byte at the end of the line has no trail byte.
    EXPECT_EQ(ReadmeLineToUtf8("ab\xC9"), "ab\xEF\xBF\xBD");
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
