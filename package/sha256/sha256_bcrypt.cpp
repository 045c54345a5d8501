/*
 * Supplies SHA-256 through Windows CNG. State holds the algorithm provider and the current hash
 * object. The constructor opens the provider and then creates the hash. Finish completes the
 * digest, destroys the hash and creates a new one so the object can be fed again. The destructor
 * releases both handles.
 */
#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <stdexcept>

#include "package/sha256.h"

namespace updater {

struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;

    // Throws when no hash object can be created, which can also happen from Finish.
    void Begin() {
        if (BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) != 0)
            throw std::runtime_error("SHA-256 is not available");
    }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    if (BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
        throw std::runtime_error("SHA-256 is not available");
    state_->Begin();
}

Sha256::~Sha256() {
    BCryptDestroyHash(state_->hash);
    BCryptCloseAlgorithmProvider(state_->algorithm, 0);
}

void Sha256::Update(std::span<const std::uint8_t> bytes) {
    // BCryptHashData takes at most 4 GiB at a time and a non-const pointer.
    constexpr std::size_t kPiece = 1u << 30;
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), kPiece);
        BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(n), 0);
        bytes = bytes.subspan(n);
    }
}

Sha256Digest Sha256::Finish() {
    Sha256Digest digest{};
    BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    BCryptDestroyHash(state_->hash);
    // A new hash is created after the digest is taken; if this throws, the digest is lost to the
    // caller.
    state_->Begin();
    return digest;
}

}  // namespace updater
