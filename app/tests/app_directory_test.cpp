/*
 * Checks the directory split, caching, the real executable's directory and base-name stripping.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app_directory.h"
#include "app/program_name.h"

namespace updater {
namespace {

TEST(DirectoryPart, KeepsEverythingUpToTheLastSeparator) {
    struct Case {
        const char* fullName;
        char separator;
        const char* directory;
    };
    // A name without a separator, or an empty name, gives an empty directory.
    const Case cases[] = {
        {"C:\\Tools\\update.exe", '\\', "C:\\Tools\\"},
        {"C:\\update.exe", '\\', "C:\\"},  // the root keeps its separator
        {"update.exe", '\\', ""},
        {"/opt/updater/bin/update", '/', "/opt/updater/bin/"},
        {"/update", '/', "/"},
        {"", '/', ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DirectoryPart(c.fullName, c.separator), c.directory) << c.fullName;
    }
}

TEST(AppDirectory, CachesAKnownDirectoryAndAsksAgainWhileItIsEmpty) {
    // Paths with the system's own separator.
    const auto path = [](std::string text) {
        // The same expectations hold on either system's separator.
        std::replace(text.begin(), text.end(), '/', kPathSeparator);
        return text;
    };
    std::vector<std::string> answers = {"update", path("/opt/updater/update"),
                                        path("/elsewhere/update")};
    int calls = 0;
    // Each call takes the next answer. A third call would read past the vector, so two calls prove
    // the cache was used.
    AppDirectory directory([&] { return answers[static_cast<std::size_t>(calls++)]; });

    // "update" has no separator, so the cache stays empty and the next call asks again.
    EXPECT_EQ(directory.Get(), "");  // no separator: nothing cached
    EXPECT_EQ(directory.Get(), path("/opt/updater/"));
    EXPECT_EQ(directory.Get(), path("/opt/updater/"));
    EXPECT_EQ(calls, 2);
}

TEST(AppDirectory, TheRunningExecutableLiesInIt) {
    const std::string directory = GetAppDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(directory.back(), kPathSeparator);
    // rfind at position 0 tests whether the path starts with the directory.
    EXPECT_EQ(ExecutablePath().rfind(directory, 0), 0u);
}

TEST(ProgramName, IsTheFileNameWithoutItsExtension) {
    EXPECT_EQ(BaseNameWithoutExtension("C:\\Tools\\update_direct.exe"), "update_direct");
    EXPECT_EQ(BaseNameWithoutExtension("/usr/bin/update"), "update");
    EXPECT_EQ(BaseNameWithoutExtension("my.tool.exe"), "my.tool");
    // A leading dot is not an extension, so the name stays whole.
    EXPECT_EQ(BaseNameWithoutExtension(".hidden"), ".hidden");
}

}  // namespace
}  // namespace updater
