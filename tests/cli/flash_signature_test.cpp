// update_cli with trusted keys: a package reaches the emulated device only when its minisign
// signature verifies with one of them; every other case is refused before any device is touched,
// once for a whole --all or --continuous run. inspect shows the signature.

#include <gtest/gtest.h>

#include "signature/tests/signed_cases.h"
#include "tests/cli/flash_cli_fixture.h"
#include "tests/cli/flash_device_check.h"
#include "tests/cli/flash_trace.h"
#include "tests/cli/store_rows.h"

namespace updater::testing {
namespace {

using Args = std::vector<std::string>;
using signature::SignatureState;

// Gives each signed case a numbered folder of its own, and checks that a refused package reached
// no device.
class FlashSignatureTest : public FlashCliTest {
  protected:
    // A case's files in a folder of their own, and its --trusted-key options.
    std::pair<PreparedCase, Args> Prepare(const SignedCase& c) {
        // cases_ is raised before use, so the first case goes to "case1". Callers that read cases_
        // afterwards get the same number.
        const PreparedCase prepared =
            PrepareCase(c, dir_.path() / ("case" + std::to_string(++cases_)));
        Args keys;
        // Each key file becomes the pair "--trusted-key FILE". A case without key files gives
        // empty options, so its run has no trusted key.
        for (const std::string& file : prepared.keyFiles)
            keys.insert(keys.end(), {"--trusted-key", file});
        return {prepared, keys};
    }

    // Looks the case up by exact name and throws std::logic_error naming it if no case matches, so
    // a misspelt name stops the test.
    static const SignedCase& CaseNamed(const std::string& name) {
        for (const SignedCase& c : SignedCases()) {
            if (c.name == name)
                return c;
        }
        throw std::logic_error(name);
    }

    // Nothing reached a device: no open, no report, the flash as it was.
    static void ExpectUntouched(const FlashRun& run) {
        // Checks that the trace has no open, no report and no status event, and that the single
        // flash and every port's flash are still erased.
        EXPECT_TRUE(EventsNamed(run.trace, "open").empty());
        EXPECT_TRUE(EventsNamed(run.trace, "report").empty());
        EXPECT_TRUE(StatusTexts(run.trace).empty());
        EXPECT_TRUE(AllErased(run.flash));
        for (const auto& [port, flash] : run.portFlash)
            EXPECT_TRUE(AllErased(flash)) << port;
    }

    // Counts the cases prepared in one test and numbers their folders, so no two cases share a
    // package, signature or key file.
    int cases_ = 0;
};

TEST_F(FlashSignatureTest, OnlyAPackageThatVerifiesReachesTheDevice) {
    for (const SignedCase& c : SignedCases()) {
        SCOPED_TRACE(c.name);
        const auto [prepared, keys] = Prepare(c);
        // Uses the number Prepare just took, so case N writes history N.db and no case sees
        // another case's rows.
        const std::string store = dir_.File("history" + std::to_string(cases_) + ".db");
        Args args = keys;
        args.insert(args.end(), {"--history", store});
        // Only the package path is known here, so the other PackedPackage fields stay empty.
        const FlashRun run = Flash(PackedPackage{prepared.package, {}, {}, {}}, args);
        const auto signatures = EventsNamed(run.trace, "signature");
        // Exactly one signature event is expected on every run, whether the package is accepted or
        // refused.
        ASSERT_EQ(signatures.size(), 1u) << run.err;
        EXPECT_EQ(signatures[0]["state"], StateName(c.expected));
        const auto rows = StoreRows(store);
        // A verified package flashes, exits 0 and writes one history row naming the trusted key.
        // Every other state is checked below the continue.
        if (c.expected == SignatureState::Verified) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(signatures[0]["keyId"], FixtureKeyId("trusted"));
            EXPECT_EQ(signatures[0]["trustedComment"], "V1.2 for model X");
            EXPECT_TRUE(FileRecordWritten(run.flash));
            // The row names the key that vouched for the package.
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0].signerKeyId, FixtureKeyId("trusted"));
            continue;
        }
        // A refusal exits 1, writes no history row and gives exactly one message with the expected
        // refusal text.
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(rows.empty());
        const auto messages = EventsNamed(run.trace, "message");
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0]["text"], ExpectedRefusal(c, prepared));
        // The caption of every package load message.
        EXPECT_EQ(messages[0]["caption"], "update");
        ExpectUntouched(run);
    }
}

// --all and --continuous check the signature once, before the first device: a refused package
// leaves every device of the hub, and every device still to come, alone.
TEST_F(FlashSignatureTest, AllAndContinuousRunsCheckOnceBeforeTheFirstDevice) {
    // The trace label joins the first two options, for example "--all --emulate-devices" or "--all
    // --continuous".
    const Args modes[] = {
        {"--all", "--emulate-devices", "3"},
        {"--continuous", "--emulate-devices", "2"},
        {"--all", "--continuous", "--emulate-devices", "2"},
    };
    for (const Args& mode : modes) {
        SCOPED_TRACE(mode[0] + " " + mode[1]);
        // An altered package that must be refused in every mode, so no device of a hub or of a
        // continuous run is opened.
        const SignedCase& altered = CaseNamed("package byte, prehashed");
        const auto [prepared, keys] = Prepare(altered);
        Args args = mode;
        args.insert(args.end(), keys.begin(), keys.end());
        const FlashRun refused = Flash(PackedPackage{prepared.package, {}, {}, {}}, args);
        EXPECT_EQ(refused.status, 1) << refused.err;
        const auto messages = EventsNamed(refused.trace, "message");
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0]["text"], ExpectedRefusal(altered, prepared));
        ExpectUntouched(refused);
    }
    // The accepted run is the control: two continuous devices both report success, yet the trace
    // holds a single signature event.
    const auto [good, keys] = Prepare(CaseNamed("good prehashed"));
    Args args = {"--continuous", "--emulate-devices", "2"};
    args.insert(args.end(), keys.begin(), keys.end());
    const FlashRun run = Flash(PackedPackage{good.package, {}, {}, {}}, args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(EventsNamed(run.trace, "signature").size(), 1u);
    const auto texts = StatusTexts(run.trace);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Updata success !"), 2);
}

TEST_F(FlashSignatureTest, AKeyOptionThatIsNoKeyIsAUsageError) {
    const auto [prepared, keys] = Prepare(CaseNamed("good prehashed"));
    // Passes the package's .minisig signature file where a public key is expected. That is a usage
    // error with status 2, and no device is reached.
    const std::string signature = prepared.package + ".minisig";
    const FlashRun run =
        Flash(PackedPackage{prepared.package, {}, {}, {}}, {"--trusted-key", signature});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--trusted-key \"" + signature + "\" is no public key"),
              std::string::npos)
        << run.err;
    ExpectUntouched(run);
}

TEST_F(FlashSignatureTest, InspectShowsTheSignatureAndItsVerdict) {
    const auto [good, goodKeys] = Prepare(CaseNamed("good legacy"));
    const auto [other, otherKeys] = Prepare(CaseNamed("signed by another key"));
    const auto [unsigned_, unsignedKeys] = Prepare(CaseNamed("no signature file"));
    const std::string trusted = FixtureKeyId("trusted");
    struct Case {
        const char* name;
        std::string package;
        Args keys;
        bool accepted;
        nlohmann::json signature;
        std::string line;
    };
    // The signature object inspect gives for an unsigned package: no file, not verified, and null
    // key, comment and detail.
    const nlohmann::json none = {{"state", "no-signature-file"},
                                 {"verified", false},
                                 {"keyId", nullptr},
                                 {"trustedComment", nullptr},
                                 {"detail", nullptr}};
    // Every fixture signature carries the same trusted comment, so a signed case differs only in
    // its state, key id and verified flag.
    auto signedBy = [](const std::string& state, const std::string& key, bool verified) {
        return nlohmann::json{{"state", state},
                              {"verified", verified},
                              {"keyId", key},
                              {"trustedComment", "V1.2 for model X"},
                              {"detail", nullptr}};
    };
    // Acceptance follows the keys given. Without a trusted key, signed and unsigned packages are
    // both accepted, the signature is "not-checked". With a key, only a matching signature is
    // accepted.
    const Case cases[] = {
        {"unsigned, no key", unsigned_.package, {}, true, none, "Signature    none"},
        {"signed, no key",
         good.package,
         {},
         true,
         signedBy("not-checked", trusted, false),
         "Signature    key " + trusted +
             ", trusted comment \"V1.2 for model X\": not checked, no trusted key is configured"},
        {"signed, trusted key", good.package, goodKeys, true, signedBy("verified", trusted, true),
         "Signature    key " + trusted +
             ", trusted comment \"V1.2 for model X\": verified with a trusted key"},
        {"signed by another key", other.package, otherKeys, false,
         signedBy("unknown-key", FixtureKeyId("other"), false),
         "Verdict: refused: The package is signed by the unknown key " + FixtureKeyId("other") +
             ", not by a trusted key !"},
        {"unsigned, trusted key", unsigned_.package, unsignedKeys, false, none,
         "Verdict: refused: The package is not signed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Args json = {"inspect", "--json", c.package};
        json.insert(json.end(), c.keys.begin(), c.keys.end());
        const CliResult jsonRun = RunCli(json);
        // Inspect exits 0 for an accepted package and 1 for a refused one. The JSON run and the
        // text run must agree.
        EXPECT_EQ(jsonRun.status, c.accepted ? 0 : 1) << jsonRun.err;
        const auto object = nlohmann::json::parse(jsonRun.out);
        EXPECT_EQ(object["accepted"], c.accepted);
        EXPECT_EQ(object["signature"], c.signature);
        Args text = {"inspect", c.package};
        text.insert(text.end(), c.keys.begin(), c.keys.end());
        const CliResult textRun = RunCli(text);
        EXPECT_EQ(textRun.status, c.accepted ? 0 : 1);
        // The text form is checked by one expected line: the Signature line when accepted, the
        // Verdict line when refused.
        EXPECT_NE(textRun.out.find(c.line), std::string::npos) << textRun.out;
    }
}

}  // namespace
}  // namespace updater::testing
