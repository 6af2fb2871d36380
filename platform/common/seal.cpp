/*
 * Encrypts a string with AES-256-GCM through OpenSSL and turns it back. The sealed form is nonce,
 * ciphertext, tag in one string, and both directions find the parts by the same two sizes, so
 * changing either makes earlier sealed data unreadable. Each call owns its cipher context, freed
 * on every return.
 */
#include "platform/common/seal.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace rt::common {

namespace {

// OpenSSL's default nonce length for GCM, which is why no call sets it.
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

using Ctx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

}  // namespace

std::string newSealKey() {
    std::string key(kSealKeyBytes, '\0');
    if (RAND_bytes(bytes(key), int(key.size())) != 1) return "";
    return key;
}

std::optional<std::string> seal(std::string_view key, std::string_view plain) {
    if (key.size() != kSealKeyBytes) return std::nullopt;
    // GCM adds no padding: 5 plain bytes give 12 + 5 + 16 = 33.
    std::string out(kNonceBytes + plain.size() + kTagBytes, '\0');
    // Repeating a nonce under one key breaks GCM, so each call draws its own.
    if (RAND_bytes(bytes(out), kNonceBytes) != 1) return std::nullopt;
    Ctx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(out)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), bytes(out) + kNonceBytes, &len, bytes(plain), int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), bytes(out) + kNonceBytes + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes,
                            bytes(out) + kNonceBytes + plain.size()) != 1)
        return std::nullopt;
    return out;
}

std::optional<std::string> unseal(std::string_view key, std::string_view sealed) {
    // Exactly 28 bytes pass: a sealed empty text.
    if (key.size() != kSealKeyBytes || sealed.size() < std::size_t(kNonceBytes + kTagBytes))
        return std::nullopt;
    std::size_t n = sealed.size() - kNonceBytes - kTagBytes;
    std::string plain(n, '\0');
    std::string tag(sealed.substr(kNonceBytes + n));
    Ctx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    // The tag must be set before the final call, which checks it; until that succeeds, the
    // decrypted bytes are unverified and must not be returned.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(sealed)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), bytes(plain), &len, bytes(sealed) + kNonceBytes, int(n)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, bytes(tag)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + len, &len) != 1)
        return std::nullopt;
    return plain;
}

}  // namespace rt::common
