// Where trusted keys come from: --trusted-key values, the built-in keys and the root-owned
// folder, and what happens to a key source that cannot be trusted.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "signature/built_in_keys.h"
#include "signature/tests/signed_cases.h"
#include "signature/trusted_keys.h"
#include "tests/support/temp_dir.h"
#ifndef _WIN32
#include "signature/posix/trusted_key_folder.h"
#endif

namespace updater::signature {
namespace {

std::string Fixture(const std::string& name) {
    std::ifstream in(testing::SignedFixtures() / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns the second line of a key file, which is the bare base64 key. If there is no second
// break, substr clamps npos - start and takes the rest of the text.
std::string KeyLine(const std::string& key) {
    const std::string text = Fixture(key + ".pub");
    const std::size_t start = text.find('\n') + 1;
    return text.substr(start, text.find('\n', start) - start);
}

// Each accepted key sets required, and AddKeyOption returns no error for it. A missing path, a
// directory or a file that is no public key is refused with a message naming the value, and none
// of them adds a key.
TEST(TrustedKeys, KeyOptionIsALineOrAFile) {
    testing::TempDir dir;
    TrustedKeys keys;
    EXPECT_FALSE(AddKeyOption(keys, KeyLine("trusted")));
    EXPECT_FALSE(AddKeyOption(keys, dir.Write("other.pub", Fixture("other.pub"))));
    ASSERT_EQ(keys.keys.size(), 2u);
    EXPECT_TRUE(keys.required);
    EXPECT_EQ(KeyIdText(keys.keys[0].keyNumber), testing::FixtureKeyId("trusted"));
    EXPECT_EQ(KeyIdText(keys.keys[1].keyNumber), testing::FixtureKeyId("other"));

    const std::string missing = dir.File("missing.pub");
    const std::string notAKey = dir.Write("package.minisig", Fixture("prehashed.minisig"));
    const struct {
        std::string value;
        std::string error;
    } refused[] = {
        {missing, "--trusted-key \"" + missing +
                      "\" is neither a public key nor a public-key file that can be read"},
        {notAKey, "--trusted-key \"" + notAKey +
                      "\" is no public key: it is neither a public-key line nor a comment line "
                      "followed by a key line"},
        {dir.path().string(), "--trusted-key \"" + dir.path().string() +
                                  "\" is neither a public key nor a public-key file that can be "
                                  "read"},
    };
    for (const auto& c : refused) {
        TrustedKeys none;
        EXPECT_EQ(AddKeyOption(none, c.value).value_or(""), c.error);
        EXPECT_TRUE(none.keys.empty());
    }
}

// A built-in key that fails to parse becomes a warning, and the valid one still sets required. An
// empty built-in list leaves required false.
TEST(TrustedKeys, BuiltInKeysAndABadOneThatStillRequiresSignatures) {
    const std::string line = KeyLine("trusted");
    const BuiltInKey builtIn[] = {{"vendor.pub", line.c_str()}, {"broken.pub", "RWQ"}};
    TrustedKeys keys;
    AddBuiltInKeys(keys, builtIn);
    ASSERT_EQ(keys.keys.size(), 1u);
    EXPECT_TRUE(keys.required);
    ASSERT_EQ(keys.warnings.size(), 1u);
    EXPECT_EQ(keys.warnings[0],
              "The built-in key from \"broken.pub\" is refused: its key line is not the base64 "
              "text of a public key !");
    // This test program has none built in: without other keys nothing is required.
    TrustedKeys none;
    AddBuiltInKeys(none, BuiltInKeys());
    EXPECT_FALSE(none.required);
}

#ifndef _WIN32
// Each test gets its own temporary folder. Put sets a file's mode after writing it, 0644 by
// default, so a test can make a key writable by group or others.
class TrustedKeyFolder : public ::testing::Test {
  protected:
    std::string Put(const std::string& name, const std::string& text, mode_t mode = 0644) {
        const std::string path = dir_.Write(name, text);
        chmod(path.c_str(), mode);
        return path;
    }
    TrustedKeys Read() {
        TrustedKeys keys;
        AddFolderKeys(keys, dir_.path().string());
        return keys;
    }
    testing::TempDir dir_;
};

// A missing folder, or one without .pub files, leaves required false and adds no warning.
TEST_F(TrustedKeyFolder, MissingOrWithoutKeyFilesRequiresNothing) {
    TrustedKeys keys;
    AddFolderKeys(keys, dir_.File("absent"));
    EXPECT_FALSE(keys.required);
    EXPECT_TRUE(keys.warnings.empty());
    Put("README", "keys go here");
    EXPECT_FALSE(Read().required);
}

// The folder is set to 0755 so only the files' modes matter. Only the valid 0644 .pub file is
// taken; the group-writable and the unparsable keys each give one warning, in the order shown, and
// the .bak file is passed over without a warning.
TEST_F(TrustedKeyFolder, TakesItsPubFilesAndRefusesWhatOthersCanWrite) {
    chmod(dir_.path().c_str(), 0755);
    Put("a-trusted.pub", Fixture("trusted.pub"));
    const std::string writable = Put("b-other.pub", Fixture("other.pub"), 0664);
    const std::string broken = Put("c-broken.pub", "untrusted comment: x\nRWQ\n");
    Put("d-trusted.pub.bak", Fixture("other.pub"));
    const TrustedKeys keys = Read();
    EXPECT_TRUE(keys.required);
    ASSERT_EQ(keys.keys.size(), 1u);
    EXPECT_EQ(KeyIdText(keys.keys[0].keyNumber), testing::FixtureKeyId("trusted"));
    EXPECT_EQ(
        keys.warnings,
        (std::vector<std::string>{
            "The trusted key \"" + writable + "\" is refused: its group or others can write it !",
            "The trusted key \"" + broken +
                "\" is refused: its key line is not the base64 text of a public key !"}));
}

// A folder writable by others trusts none of its keys, not even a valid 0644 one. It still sets
// required, so unsigned packages are refused.
TEST_F(TrustedKeyFolder, AFolderOthersCanWriteTrustsNoneButStillRequiresSignatures) {
    Put("trusted.pub", Fixture("trusted.pub"));
    chmod(dir_.path().c_str(), 0777);
    const TrustedKeys keys = Read();
    EXPECT_TRUE(keys.required);
    EXPECT_TRUE(keys.keys.empty());
    EXPECT_EQ(
        keys.warnings,
        (std::vector<std::string>{"The trusted-key folder \"" + dir_.path().string() +
                                  "\" is refused, its group or others can write it: none of its "
                                  "keys is trusted !"}));
    // Puts the folder back to owner-only mode before the fixture's TempDir is destroyed.
    chmod(dir_.path().c_str(), 0700);
}
#endif

}  // namespace
}  // namespace updater::signature
