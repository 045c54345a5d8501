#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "signature/signature_verdict.h"

namespace updater::testing {

// The folder of signed fixtures that the build makes with minisign (make_signed_fixtures.sh).
std::filesystem::path SignedFixtures();

// The whole of a fixture file (signature/ or key file); throws when it is missing.
std::string FixtureText(const std::string& name);

// A text's lines, without their line breaks.
std::vector<std::string> Lines(const std::string& text);

// The ID of a fixture's public key ("trusted", "other") as minisign printed it into the file's
// comment, with the leading zeros that minisign leaves out: all 16 digits, as the updater shows it.
std::string FixtureKeyId(const std::string& key);

// One way a signed package reaches an updater: the package and its signature file as minisign
// made them, or with one thing changed, and the keys the updater is given.
struct SignedCase {
    enum class Change {
        None,
        PackageByte,    // one bit of the package flipped after signing
        SignatureByte,  // one bit of the signature
        CommentByte,    // one character of the trusted comment
        Truncated,      // the signature file cut in the middle of its signature line
        Empty,          // an empty signature file
        NoSignature,    // no signature file
    };
    const char* name;
    const char* signature;  // the fixture signature: prehashed, legacy or other
    Change change;
    // The trusted keys: fixture key names, "trusted-wrong-id" for the trusted key with a
    // changed key number.
    std::vector<const char*> keys;
    signature::SignatureState expected;
};

// Every case: good signatures of both algorithms and every refusal.
std::span<const SignedCase> SignedCases();

// A case's files in `dir`: the package (ORVOUpdate.Bin, with readme.txt and the signature file
// beside it) and one public-key file for each trusted key.
struct PreparedCase {
    std::string package;
    std::vector<std::string> keyFiles;
};
PreparedCase PrepareCase(const SignedCase& c, const std::filesystem::path& dir);

// The refusal the updater shows for a case, spelled out here apart from the code; empty for a
// case that verifies.
std::string ExpectedRefusal(const SignedCase& c, const PreparedCase& prepared);

}  // namespace updater::testing
