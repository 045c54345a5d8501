#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace updater {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 over bytes fed in pieces, from the system's cryptographic library.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(std::span<const std::uint8_t> bytes);
    // The digest of everything fed so far; the object starts afresh afterwards.
    Sha256Digest Finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// 64 lower-case hex digits.
std::string Sha256Hex(const Sha256Digest& digest);
// 64 hex digits of either case; nullopt for anything else.
std::optional<Sha256Digest> ParseSha256Hex(std::string_view text);

}  // namespace updater
