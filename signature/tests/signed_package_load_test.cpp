// The package load of every front end with and without trusted keys.

#include <gtest/gtest.h>

#include "signature/signed_package_load.h"
#include "signature/tests/signed_cases.h"
#include "signature/trusted_keys.h"
#include "tests/support/temp_dir.h"

namespace updater::signature {
namespace {

using testing::SignedCase;

// EXPECT is used rather than ASSERT because gtest's ASSERT cannot return from a function that
// returns a value; every key file must still be accepted.
TrustedKeys KeysOf(const testing::PreparedCase& prepared) {
    TrustedKeys keys;
    for (const std::string& file : prepared.keyFiles)
        EXPECT_FALSE(AddKeyOption(keys, file));
    return keys;
}

// This finds the case with the given change and fixture whose only key is "trusted", which
// excludes the two-key and wrong-ID cases. It throws if the table has no such case.
const SignedCase& Case(SignedCase::Change change, const char* signature = "prehashed") {
    for (const SignedCase& c : testing::SignedCases()) {
        if (c.change == change && c.signature == std::string(signature) && c.keys.size() == 1 &&
            c.keys[0] == std::string("trusted"))
            return c;
    }
    throw std::logic_error("no such case");
}

// Without trusted keys, a missing signature or an altered package changes nothing: the result must
// equal LoadPackage's and carry no verdict.
TEST(SignedPackageLoad, WithoutKeysLoadsAsBeforeSignatureOrNot) {
    for (const auto change : {SignedCase::Change::NoSignature, SignedCase::Change::PackageByte}) {
        testing::TempDir dir;
        const auto prepared = testing::PrepareCase(Case(change), dir.path());
        UpdatePackage plain;
        const PackageLoad expected = LoadPackage(plain, PackageWithReadme(prepared.package));
        UpdatePackage package;
        const SignedPackageLoad load =
            LoadSignedPackage(package, PackageWithReadme(prepared.package), TrustedKeys{});
        EXPECT_FALSE(load.signature);
        EXPECT_EQ(load.load.loaded, expected.loaded);
        EXPECT_EQ(load.load.messages, expected.messages);
        EXPECT_EQ(load.load.welcomeText, expected.welcomeText);
        EXPECT_EQ(package.packageLength, plain.packageLength);
    }
}

// The image decoded from the checked bytes must match, byte for byte, one loaded directly from the
// path. The welcome text gains only the signer line at its end.
TEST(SignedPackageLoad, AVerifiedPackageLoadsWithTheSignerUnderTheReadme) {
    testing::TempDir dir;
    const auto prepared = testing::PrepareCase(Case(SignedCase::Change::None), dir.path());
    UpdatePackage plain;
    const PackageLoad plainLoad = LoadPackage(plain, PackageWithReadme(prepared.package));
    UpdatePackage package;
    const SignedPackageLoad load =
        LoadSignedPackage(package, PackageWithReadme(prepared.package), KeysOf(prepared));
    ASSERT_TRUE(load.load.loaded);
    ASSERT_TRUE(load.signature);
    EXPECT_EQ(load.signature->state, SignatureState::Verified);
    EXPECT_TRUE(load.load.messages.empty());
    EXPECT_EQ(*load.load.welcomeText, *plainLoad.welcomeText + "\r\nSigned with the trusted key " +
                                          testing::FixtureKeyId("trusted") +
                                          ": V1.2 for model X\r\n");
    ASSERT_EQ(package.packageLength, plain.packageLength);
    EXPECT_TRUE(std::equal(package.packageImage.data(),
                           package.packageImage.data() + package.packageLength,
                           plain.packageImage.data()));
}

// An altered package is refused before decoding, so no image and no welcome text exist, and the
// key-source warning comes before the refusal.
TEST(SignedPackageLoad, ARefusalComesAloneBeforeAnyDecoding) {
    testing::TempDir dir;
    const auto prepared = testing::PrepareCase(Case(SignedCase::Change::PackageByte), dir.path());
    TrustedKeys keys = KeysOf(prepared);
    keys.warnings.push_back("a key source's warning");
    UpdatePackage package;
    const SignedPackageLoad load =
        LoadSignedPackage(package, PackageWithReadme(prepared.package), keys);
    EXPECT_FALSE(load.load.loaded);
    EXPECT_FALSE(load.load.welcomeText);
    EXPECT_EQ(load.load.messages,
              (std::vector<std::string>{
                  "a key source's warning",
                  testing::ExpectedRefusal(Case(SignedCase::Change::PackageByte), prepared)}));
    // This is 1 for the refusal plus 1 for the warning that PutWarningsFirst adds.
    EXPECT_EQ(load.load.messagesBeforeWelcome, 2u);
    EXPECT_FALSE(package.packageImage);
}

// Here required is set with no usable key, as a refused key source leaves it. An unsigned package
// must still be refused, with the refusal after the warning.
TEST(SignedPackageLoad, AKeySourceWithoutUsableKeysStillRefusesUnsignedPackages) {
    testing::TempDir dir;
    const auto prepared = testing::PrepareCase(Case(SignedCase::Change::NoSignature), dir.path());
    TrustedKeys refusedOnly;
    refusedOnly.required = true;
    refusedOnly.warnings.push_back("The trusted key \"x.pub\" is refused: another user owns it !");
    UpdatePackage package;
    const SignedPackageLoad load =
        LoadSignedPackage(package, PackageWithReadme(prepared.package), refusedOnly);
    EXPECT_FALSE(load.load.loaded);
    ASSERT_EQ(load.load.messages.size(), 2u);
    EXPECT_EQ(load.load.messages[1],
              testing::ExpectedRefusal(Case(SignedCase::Change::NoSignature), prepared));
}

// When the package cannot be read, the signed load hands over to the loader, so the user sees the
// same messages as without keys.
TEST(SignedPackageLoad, AMissingPackageGivesTheLoadersMessages) {
    testing::TempDir dir;
    const auto prepared = testing::PrepareCase(Case(SignedCase::Change::None), dir.path());
    const PackagePaths missing = PackageWithReadme(dir.File("absent.Bin"));
    UpdatePackage plain;
    const PackageLoad expected = LoadPackage(plain, missing);
    UpdatePackage package;
    const SignedPackageLoad load = LoadSignedPackage(package, missing, KeysOf(prepared));
    EXPECT_FALSE(load.load.loaded);
    EXPECT_EQ(load.load.messages, expected.messages);
}

}  // namespace
}  // namespace updater::signature
