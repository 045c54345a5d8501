/*
 * Supplies SHA-256 through Nettle. The context lives in State, is initialised by the constructor,
 * and is reset by Nettle's digest call, so no extra work is needed after Finish.
 */
#include <nettle/sha2.h>

#include "package/sha256.h"

namespace updater {

struct Sha256::State {
    sha256_ctx context;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    sha256_init(&state_->context);
}

Sha256::~Sha256() = default;

void Sha256::Update(std::span<const std::uint8_t> bytes) {
    // Nettle takes the whole length in one call, so no splitting is needed.
    sha256_update(&state_->context, bytes.size(), bytes.data());
}

Sha256Digest Sha256::Finish() {
    Sha256Digest digest{};
    sha256_digest(&state_->context, digest.size(), digest.data());  // also starts afresh
    return digest;
}

}  // namespace updater
