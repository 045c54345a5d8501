// The minisign signature and public-key parsers: the files minisign writes, and what a
// malformed file is refused for.

#include <gtest/gtest.h>

#include "signature/public_key.h"
#include "signature/signature_file.h"
#include "signature/tests/signed_cases.h"

namespace updater::signature {
namespace {

using testing::FixtureKeyId;
using testing::FixtureText;
using testing::Lines;

// Both fixture signatures, one over the BLAKE2b digest and one over the file itself, must parse to
// the key number of the trusted public key and to the same trusted comment.
TEST(SignatureParse, ReadsWhatMinisignWritesForBothAlgorithms) {
    const PublicKeyParse key = ParsePublicKey(FixtureText("trusted.pub"));
    ASSERT_TRUE(key.key) << key.error;
    // The key ID as minisign printed it into the key's comment.
    EXPECT_EQ(KeyIdText(key.key->keyNumber), FixtureKeyId("trusted"));

    const struct {
        const char* file;
        SignedData signedData;
    } cases[] = {{"prehashed.minisig", SignedData::Blake2bDigest},
                 {"legacy.minisig", SignedData::File}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const SignatureFileParse parse = ParseSignatureFile(FixtureText(c.file));
        ASSERT_TRUE(parse.file) << parse.error;
        EXPECT_EQ(parse.file->signedData, c.signedData);
        EXPECT_EQ(parse.file->keyNumber, key.key->keyNumber);
        EXPECT_EQ(parse.file->trustedComment, "V1.2 for model X");
    }
}

// The key is accepted as its bare base64 line, with a trailing newline, or as comment plus key
// line with CRLF breaks. Each form must give the key bytes and key number that the whole file
// gives.
TEST(SignatureParse, PublicKeyAsFileLineOrWithWindowsLineBreaks) {
    const std::vector<std::string> lines = Lines(FixtureText("trusted.pub"));
    const PublicKey expected = *ParsePublicKey(FixtureText("trusted.pub")).key;
    for (const std::string& text :
         {lines[1], lines[1] + "\n", lines[0] + "\r\n" + lines[1] + "\r\n"}) {
        const PublicKeyParse parse = ParsePublicKey(text);
        ASSERT_TRUE(parse.key) << parse.error << " in " << text;
        EXPECT_EQ(parse.key->key, expected.key);
        EXPECT_EQ(parse.key->keyNumber, expected.keyNumber);
    }
}

// Each malformed input must yield no key and exactly the listed reason. These strings are what
// users see, so a change to the parser's wording has to be made here too.
TEST(SignatureParse, MalformedPublicKeysAreRefusedWithTheReason) {
    const std::vector<std::string> lines = Lines(FixtureText("trusted.pub"));
    // A signature line decodes to more bytes than a key.
    const std::string signatureLine = Lines(FixtureText("prehashed.minisig"))[1];
    std::string otherAlgorithm = lines[1];
    otherAlgorithm[2] = 'Z';  // "RWQ" -> "RWZ": the second byte is no longer 'd'
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"", "it is empty"},
        {"\n\n", "it is empty"},
        {lines[1].substr(0, 20), "its key line is not the base64 text of a public key"},
        {lines[1] + "!", "its key line is not the base64 text of a public key"},
        {" " + lines[1], "its key line is not the base64 text of a public key"},
        {signatureLine, "its key line is not the base64 text of a public key"},
        {otherAlgorithm, "it is not an Ed25519 public key"},
        {"not a comment\n" + lines[1],
         "it is neither a public-key line nor a comment line followed by a key line"},
        {lines[0] + "\n" + lines[1] + "\n" + lines[1],
         "it is neither a public-key line nor a comment line followed by a key line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const PublicKeyParse parse = ParsePublicKey(c.text);
        EXPECT_FALSE(parse.key);
        EXPECT_EQ(parse.error, c.error);
    }
}

// The broken files are built from the prehashed fixture's four lines: untrusted comment, signature
// line, trusted comment and the signature of that comment. Each case has one fault, in the order
// the parser meets them.
TEST(SignatureParse, MalformedSignatureFilesAreRefusedWithTheReason) {
    const std::vector<std::string> l = Lines(FixtureText("prehashed.minisig"));
    // This is the same edit as for the public key: the line still decodes as base64, but its
    // algorithm field no longer matches either Ed25519 form.
    std::string otherAlgorithm = l[1];
    otherAlgorithm[2] = 'Z';
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"", "it is empty"},
        {l[1] + "\n", "it does not start with an untrusted comment line"},
        {l[0] + "\n", "it ends before its signature line"},
        {l[0] + "\n" + l[1].substr(0, 40) + "\n",
         "its signature line is not the base64 text of a signature"},
        {l[0] + "\n" + l[3] + "\n", "its signature line is not the base64 text of a signature"},
        {l[0] + "\n" + otherAlgorithm + "\n", "its signature algorithm is not one of Ed25519's"},
        {l[0] + "\n" + l[1] + "\n", "it ends before its trusted comment"},
        {l[0] + "\n" + l[1] + "\ncomment: x\n" + l[3], "its third line is not a trusted comment"},
        {l[0] + "\n" + l[1] + "\n" + l[2] + "\n",
         "it ends before the signature of its trusted comment"},
        {l[0] + "\n" + l[1] + "\n" + l[2] + "\n" + l[3].substr(1),
         "the signature of its trusted comment is not the base64 text of a signature"},
        {l[0] + "\n" + l[1] + "\n" + l[2] + "\n" + l[3] + "\nmore\n",
         "it has lines after the signature of its trusted comment"},
    };
    // Every case must fail with exactly its reason. For example, dropping the first character of
    // the last line makes that text no longer decode as a signature.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const SignatureFileParse parse = ParseSignatureFile(c.text);
        EXPECT_FALSE(parse.file);
        EXPECT_EQ(parse.error, c.error);
    }
    // Windows line breaks and a missing final one are still minisign's file.
    const SignatureFileParse crlf =
        ParseSignatureFile(l[0] + "\r\n" + l[1] + "\r\n" + l[2] + "\r\n" + l[3]);
    // The CRLF breaks must not leave a trailing '\r' on the trusted comment.
    ASSERT_TRUE(crlf.file) << crlf.error;
    EXPECT_EQ(crlf.file->trustedComment, "V1.2 for model X");
}

}  // namespace
}  // namespace updater::signature
