/*
 * Decides whether a given password equals the configured one by comparing SHA-256 digests, with an
 * unset master password refusing everyone.
 */
#include "web/PasswordCheck.h"

#include "shell/WrenlowMain.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

namespace wrenlow {

bool PasswordCheck::matches(std::string_view master, const std::optional<std::string>& candidate) {
    // Without the empty test, an empty candidate would match an unset password.
    if (master.empty() || !candidate) return false;
    return constantTimeEquals(master, *candidate);
}

// Missing settings read as an empty password, which matches() refuses.
std::string PasswordCheck::masterPassword() {
    return WrenlowMain::settings ? WrenlowMain::settings->optString("apiPassword", "") : std::string();
}

bool PasswordCheck::constantTimeEquals(std::string_view a, std::string_view b) {
    // Digests first, so texts of different lengths take the same path too.
    unsigned char digestA[SHA256_DIGEST_LENGTH];
    unsigned char digestB[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(a.data()), a.size(), digestA);
    SHA256(reinterpret_cast<const unsigned char*>(b.data()), b.size(), digestB);
    const bool sameDigest = CRYPTO_memcmp(digestA, digestB, sizeof digestA) == 0;
    // A single & evaluates both sides; && could skip the second.
    return sameDigest & (a.size() == b.size());
}

}  // namespace wrenlow
