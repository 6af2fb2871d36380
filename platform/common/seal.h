// Authenticated encryption of small secrets with a 256-bit key (AES-256-GCM): what a platform's secret
// store does with the installation key it keeps.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rt::common {

constexpr std::size_t kSealKeyBytes = 32;

// kSealKeyBytes random bytes from the system's generator; "" when it fails.
std::string newSealKey();
// A fresh nonce, the ciphertext and its tag; nullopt when the key has the wrong size.
std::optional<std::string> seal(std::string_view key, std::string_view plain);
// nullopt when the bytes were not sealed with this key or were changed.
std::optional<std::string> unseal(std::string_view key, std::string_view sealed);

}  // namespace rt::common
