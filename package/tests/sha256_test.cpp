/*
 * Tests the SHA-256 hasher against well-known digests of the empty input, "abc" and a 56-byte
 * message, and tests the reading and writing of digests as hex.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/sha256.h"

namespace updater {
namespace {

// Views a string's characters as bytes without copying, so the view is only good while `text`
// lives.
std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Sha256, KnownDigestsWhateverThePieces) {
    // Finish on a fresh object gives the digest of no bytes, and the checks after it show that
    // Finish also starts the object afresh.
    Sha256 sha;
    EXPECT_EQ(Sha256Hex(sha.Finish()),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    sha.Update(Bytes("abc"));
    EXPECT_EQ(Sha256Hex(sha.Finish()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The same bytes in two pieces; the object started afresh after Finish.
    const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    // Each substr temporary lives until the end of its statement, which is long enough for Update.
    // The 20 and 36 bytes are hashed as one 56-byte message.
    sha.Update(Bytes(text.substr(0, 20)));
    sha.Update(Bytes(text.substr(20)));
    EXPECT_EQ(Sha256Hex(sha.Finish()),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256, HexIsReadInEitherCaseAndNothingElse) {
    const std::string digest = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
    const auto parsed = ParseSha256Hex(digest);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(Sha256Hex(*parsed),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The refused texts are: empty, 63 digits, 65 digits, a non-hex 'g', and a "0x" prefix that
    // keeps the length at 64 characters.
    for (const std::string& bad : {std::string(), digest.substr(1), digest + "0",
                                   digest.substr(0, 63) + "g", "0x" + digest.substr(2)}) {
        EXPECT_FALSE(ParseSha256Hex(bad)) << bad;
    }
}

}  // namespace
}  // namespace updater
