/*
 * Builds the shared table of signed-package cases and turns each case into real files. It copies
 * the minisign-made package, signature and public keys into a folder, then applies the case's
 * single change: a flipped package or signature bit, an altered comment character, a truncated,
 * empty or missing signature file, or a key with a changed number. ExpectedRefusal restates each
 * refusal text on its own, so tests can compare the updater's output against it. The helpers throw
 * when a fixture is missing or a line is not base64.
 */
#include "signature/tests/signed_cases.h"

#include <algorithm>

#include <sodium.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace updater::testing {

namespace {

using signature::SignatureState;
using Change = SignedCase::Change;

// The file is read in binary mode so CRLF arrives unchanged. A missing fixture throws rather than
// giving empty text that would look like the empty-signature case.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("missing fixture " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Every line, the last one included, ends with "\n", so text split by Lines and joined again gains
// a final break if it had none.
std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// `line` (base64) with one bit of its decoded byte `index` flipped.
std::string FlipDecodedBit(const std::string& line, std::size_t index) {
    // Decoded base64 is never longer than its text, so line.size() bytes are enough; size receives
    // the real count.
    std::vector<unsigned char> bytes(line.size());
    std::size_t size = 0;
    if (sodium_base642bin(bytes.data(), bytes.size(), line.c_str(), line.size(), nullptr, &size,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        throw std::runtime_error("fixture line is not base64: " + line);
    // Flipping the low bit keeps the byte count, so the re-encoded line has the original length
    // and stays valid base64.
    bytes[index] ^= 0x01;
    std::string encoded(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), bytes.data(), size,
                      sodium_base64_VARIANT_ORIGINAL);
    encoded.resize(encoded.size() - 1);  // its terminating zero
    return encoded;
}

}  // namespace

std::filesystem::path SignedFixtures() {
    return UPDATER_SIGNED_FIXTURES;
}

std::string FixtureText(const std::string& name) {
    return ReadText(SignedFixtures() / name);
}

// getline drops each '\n' but keeps a '\r', so CRLF lines end in '\r'. A last line without a break
// is still returned, and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string FixtureKeyId(const std::string& key) {
    const std::string comment = Lines(FixtureText(key + ".pub")).at(0);
    // minisign writes the ID without its leading zeros; the updater shows all 16 digits.
    const std::string digits = comment.substr(comment.rfind(' ') + 1);
    // For example, a 15-digit ID gets one '0' in front, while an ID of 16 or more digits is left
    // as it is.
    return std::string(16 - std::min<std::size_t>(digits.size(), 16), '0') + digits;
}

// The static table is built on the first call, so the returned span stays valid. Element 0 is the
// good prehashed case.
std::span<const SignedCase> SignedCases() {
    static const SignedCase kCases[] = {
        {"good prehashed", "prehashed", Change::None, {"trusted"}, SignatureState::Verified},
        {"good legacy", "legacy", Change::None, {"trusted"}, SignatureState::Verified},
        {"second of two keys signed",
         "prehashed",
         Change::None,
         {"other", "trusted"},
         SignatureState::Verified},
        {"package byte, prehashed",
         "prehashed",
         Change::PackageByte,
         {"trusted"},
         SignatureState::DoesNotVerify},
        {"package byte, legacy",
         "legacy",
         Change::PackageByte,
         {"trusted"},
         SignatureState::DoesNotVerify},
        {"signature byte",
         "prehashed",
         Change::SignatureByte,
         {"trusted"},
         SignatureState::DoesNotVerify},
        {"trusted comment byte",
         "prehashed",
         Change::CommentByte,
         {"trusted"},
         SignatureState::DoesNotVerify},
        {"signed by another key", "other", Change::None, {"trusted"}, SignatureState::UnknownKey},
        {"truncated signature file",
         "prehashed",
         Change::Truncated,
         {"trusted"},
         SignatureState::Malformed},
        {"empty signature file",
         "prehashed",
         Change::Empty,
         {"trusted"},
         SignatureState::Malformed},
        {"no signature file",
         "prehashed",
         Change::NoSignature,
         {"trusted"},
         SignatureState::NoSignatureFile},
        {"public key with the wrong ID",
         "prehashed",
         Change::None,
         {"trusted-wrong-id"},
         SignatureState::UnknownKey},
    };
    return kCases;
}

PreparedCase PrepareCase(const SignedCase& c, const std::filesystem::path& dir) {
    const std::filesystem::path fixtures = SignedFixtures();
    std::filesystem::create_directories(dir);
    PreparedCase prepared;
    // Every case uses this name, so the signature path is always the package path plus ".minisig".
    prepared.package = (dir / "ORVOUpdate.Bin").string();
    std::string package = ReadText(fixtures / "ORVOUpdate.Bin");
    // The middle byte changes after signing, so a signature over the original bytes no longer
    // matches.
    if (c.change == Change::PackageByte)
        package[package.size() / 2] = static_cast<char>(package[package.size() / 2] ^ 0x01);
    WriteText(prepared.package, package);
    WriteText(dir / "readme.txt", ReadText(fixtures / "readme.txt"));

    std::vector<std::string> signature =
        Lines(ReadText(fixtures / (std::string(c.signature) + ".minisig")));
    switch (c.change) {
        case Change::SignatureByte:
            signature.at(1) = FlipDecodedBit(signature.at(1), 40);  // inside the Ed25519 signature
            break;
        case Change::CommentByte:
            // Flipping the low bit of the comment's last character keeps it one line, but the
            // global signature no longer covers it.
            signature.at(2).back() = static_cast<char>(signature.at(2).back() ^ 0x01);
            break;
        default:
            break;
    }
    std::string signatureText = Join(signature);
    // This keeps the first line with its break plus half the signature line. For example, a
    // 100-character signature line keeps 50 characters and so ends mid-base64.
    if (c.change == Change::Truncated)
        signatureText.resize(signatureText.find('\n') + 1 + signature.at(1).size() / 2);
    if (c.change == Change::Empty)
        signatureText.clear();
    if (c.change != Change::NoSignature)
        WriteText(prepared.package + ".minisig", signatureText);

    // "trusted-wrong-id" is a key whose number no fixture signature names, so its case ends as
    // UnknownKey.
    for (const std::string key : c.keys) {
        const std::filesystem::path path = dir / (key + ".pub");
        if (key == "trusted-wrong-id") {
            std::vector<std::string> lines = Lines(ReadText(fixtures / "trusted.pub"));
            lines.at(1) = FlipDecodedBit(lines.at(1), 2);  // the key number's first byte
            WriteText(path, Join(lines));
        } else {
            WriteText(path, ReadText(fixtures / (key + ".pub")));
        }
        prepared.keyFiles.push_back(path.string());
    }
    return prepared;
}

// Only the "other" fixture was signed by the other key. The DoesNotVerify and Malformed reasons
// are chosen by the change, since the table pairs those states only with these changes.
std::string ExpectedRefusal(const SignedCase& c, const PreparedCase& prepared) {
    const std::string signature = prepared.package + ".minisig";
    const std::string signer = c.signature == std::string("other") ? "other" : "trusted";
    switch (c.expected) {
        case SignatureState::Verified:
            return {};
        case SignatureState::NoSignatureFile:
            return "The package is not signed: there is no signature file \"" + signature +
                   "\", and a trusted key is configured !";
        case SignatureState::UnknownKey:
            return "The package is signed by the unknown key " + FixtureKeyId(signer) +
                   ", not by a trusted key !";
        case SignatureState::DoesNotVerify:
            return "The package's signature by the key " + FixtureKeyId(signer) +
                   " does not verify: " +
                   (c.change == Change::CommentByte ? "its trusted comment was altered"
                                                    : "the package or its signature was altered") +
                   " !";
        case SignatureState::Malformed:
            return "The package's signature file \"" + signature + "\" is malformed: " +
                   (c.change == Change::Empty ? "it is empty"
                                              : "its signature line is not the base64 text of a "
                                                "signature") +
                   " !";
    }
    return {};
}

}  // namespace updater::testing
