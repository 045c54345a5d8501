/*
 * Collects the public keys that package signatures are checked against into one TrustedKeys, from
 * a built-in list and from each --trusted-key value. A built-in key that does not parse becomes a
 * warning. A command-line value that is no key becomes the usage error, and TrustedKeysWith stops
 * at it. A built-in entry sets required whether or not its key parses, so a refused key file
 * cannot turn the check off.
 */
#include "signature/trusted_keys.h"

#include <fmt/format.h>

#include "package/whole_file.h"
#include "signature/built_in_keys.h"

namespace updater::signature {

namespace {

// A public-key file is two short lines.
constexpr std::size_t kMaxKeyFileBytes = 4096;

}  // namespace

void AddBuiltInKeys(TrustedKeys& keys, std::span<const BuiltInKey> builtIn) {
    for (const BuiltInKey& entry : builtIn) {
        // Set before the parse, so a refused built-in key still makes signatures required; only an
        // empty list leaves the flag as it was.
        keys.required = true;
        const PublicKeyParse parse = ParsePublicKey(entry.line);
        if (parse.key) {
            keys.keys.push_back(*parse.key);
        } else {
            keys.warnings.push_back(fmt::format("The built-in key from \"{}\" is refused: {} !",
                                                entry.file, parse.error));
        }
    }
}

std::optional<std::string> AddKeyOption(TrustedKeys& keys, const std::string& value) {
    // The value is tried as the key's own line first; only when that fails is it taken as a path.
    if (const PublicKeyParse line = ParsePublicKey(value); line.key) {
        keys.keys.push_back(*line.key);
        keys.required = true;
        return std::nullopt;
    }
    // Any status but Read gives the same message, which names both readings because the value may
    // have been meant as either.
    const WholeFile file = ReadWholeFile(value, kMaxKeyFileBytes);
    if (file.status != WholeFileStatus::Read) {
        return fmt::format(
            "--trusted-key \"{}\" is neither a public key nor a public-key file that can be read",
            value);
    }
    // The file's whole contents, as read, go to the same parser as a key line.
    const PublicKeyParse parse = ParsePublicKey(
        std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
    if (!parse.key)
        return fmt::format("--trusted-key \"{}\" is no public key: {}", value, parse.error);
    keys.keys.push_back(*parse.key);
    keys.required = true;
    return std::nullopt;
}

CommandLineKeys TrustedKeysWith(const std::vector<std::string>& trustedKeyOptions) {
    // Starts from the system's keys, so command-line keys are added to them rather than replacing
    // them.
    CommandLineKeys result{SystemTrustedKeys(), std::nullopt};
    for (const std::string& value : trustedKeyOptions) {
        if (auto error = AddKeyOption(result.trusted, value)) {
            result.usageError = std::move(error);
            // Keys from values before the bad one stay in result, but the caller gets the error
            // for the first bad value only.
            break;
        }
    }
    return result;
}

}  // namespace updater::signature
