// Signature checks of packages made and signed by minisign: every case of the shared table,
// checked on the files as an updater finds them.

#include <gtest/gtest.h>

#include "package/whole_file.h"
#include "signature/package_signature.h"
#include "signature/tests/signed_cases.h"
#include "signature/trusted_keys.h"
#include "tests/support/temp_dir.h"

namespace updater::signature {
namespace {

using testing::SignedCases;

// Each case gets its own temporary folder, so no case's files reach the next one. Every key file
// must be accepted, since AddKeyOption returns no error on success. States are compared by name so
// that a failure prints readable text, and the refusal is compared with the text spelled out
// separately by ExpectedRefusal.
TEST(SignatureCheck, EveryCaseOfTheTableComesToItsVerdict) {
    for (const testing::SignedCase& c : SignedCases()) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const testing::PreparedCase prepared = testing::PrepareCase(c, dir.path());
        TrustedKeys keys;
        for (const std::string& file : prepared.keyFiles)
            ASSERT_FALSE(AddKeyOption(keys, file));
        const WholeFile package = ReadWholeFile(prepared.package, 1 << 24);
        // The read must succeed, so the verdict below comes from the signature check alone and not
        // from a read failure.
        ASSERT_EQ(package.status, WholeFileStatus::Read);
        const SignatureVerdict verdict =
            CheckPackageSignature(prepared.package, package.bytes, keys.keys);
        EXPECT_EQ(StateName(verdict.state), std::string(StateName(c.expected)));
        EXPECT_EQ(RefusalText(verdict, SignaturePath(prepared.package)),
                  testing::ExpectedRefusal(c, prepared));
        if (c.expected == SignatureState::Verified) {
            EXPECT_EQ(verdict.trustedComment, "V1.2 for model X");
        }
    }
}

// With an empty key list the signature file is still parsed, so the verdict carries the signer's
// key ID and the trusted comment while the state stays UnknownKey.
TEST(SignatureCheck, NoKeysTellsTheSignerWithoutTrustingIt) {
    testing::TempDir dir;
    const testing::PreparedCase prepared = testing::PrepareCase(SignedCases()[0], dir.path());
    const WholeFile package = ReadWholeFile(prepared.package, 1 << 24);
    const SignatureVerdict verdict = CheckPackageSignature(prepared.package, package.bytes, {});
    EXPECT_EQ(verdict.state, SignatureState::UnknownKey);
    EXPECT_EQ(verdict.keyId, testing::FixtureKeyId("trusted"));
    EXPECT_EQ(verdict.trustedComment, "V1.2 for model X");
}

// A directory sits at the signature path. It exists but cannot be read as a file, so it must count
// as Malformed rather than NoSignatureFile.
TEST(SignatureCheck, ASignatureFileThatIsNoFileIsMalformed) {
    testing::TempDir dir;
    const std::string package = dir.Write("p.bin", std::string("data"));
    std::filesystem::create_directory(package + ".minisig");
    const std::vector<std::uint8_t> bytes{'d', 'a', 't', 'a'};
    const SignatureVerdict verdict = CheckPackageSignature(package, bytes, {});
    EXPECT_EQ(verdict.state, SignatureState::Malformed);
    EXPECT_EQ(verdict.detail, "it cannot be read as a file");
}

TEST(SignatureCheck, TrustedCommentIsShownOnOneLine) {
    // CR, LF, tab and DEL each become one space, so "\r\n" gives two spaces; non-ASCII UTF-8 text
    // passes through unchanged.
    EXPECT_EQ(PrintableComment("V1.2\r\nfor\tX\x7f"), "V1.2  for X ");
    EXPECT_EQ(PrintableComment("für Modell X"), "für Modell X");
}

}  // namespace
}  // namespace updater::signature
