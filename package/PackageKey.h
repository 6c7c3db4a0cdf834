#pragma once
// The private key that opens replay packages, and the decryption of a
// package's key block with it.

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

namespace orvreplay {

struct EvpPkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PrivateKey = std::unique_ptr<EVP_PKEY, EvpPkeyDeleter>;

// Name of the environment variable that names the DER PKCS #8 key file.
extern const char* const packageKeyVariable;

// Loads the RSA private key named by REPLAY_PACKAGE_KEY_FILE. On failure
// returns null and sets problem to a sentence naming the variable and what
// is wrong.
PrivateKey loadPackagePrivateKey(std::string& problem);

// Parses DER PKCS #8 PrivateKeyInfo bytes into an RSA key; null when the
// bytes are no such key.
PrivateKey parsePkcs8RsaKey(const std::vector<unsigned char>& der);

// Decrypts the key block with RSA PKCS #1 v1.5 padding. On success fills
// plaintext and returns true; on failure returns false with libcrypto's
// error queue holding the reason (implicit rejection is switched off so
// that a wrong key fails visibly).
bool decryptKeyBlock(EVP_PKEY* key, const std::vector<unsigned char>& block,
                     std::vector<unsigned char>& plaintext);

}  // namespace orvreplay
