#pragma once
// Recovery of the recording database from an unpacked replay package: the
// key block "ekf" is decrypted with the RSA private key named by
// REPLAY_PACKAGE_KEY_FILE, the database archive "tmp.crt" is decrypted with
// that package key (AES-128-ECB) into "basedados.zip", which is extracted.

#include <openssl/evp.h>

#include <string>

namespace orvreplay {

// Length of the package key at the start of the decrypted key block.
constexpr int packageKeyLength = 16;

// Runs the decryption chain in workDir (ending with "/"). A missing "ekf"
// does nothing; a key that cannot be loaded or does not decrypt the key block
// prints "error:" and the reason on stdout and decrypts nothing. Returns 0.
int processfile(const std::string& workDir);

// Decrypts the whole input file with AES-128-ECB under key and writes the
// plaintext to output (created or truncated, mode 0600). Streams the file in
// bounded memory; bad padding in the last block is not reported, the output
// then ends before that block. A missing input leaves output empty.
void decryptFile(const std::string& inputPath, const std::string& outputPath, unsigned char* key);

// Resets ctx and sets it up for AES-128-ECB decryption with key, PKCS #7
// padding on. Returns 0.
int aes_init(unsigned char* key, EVP_CIPHER_CTX* ctx);

// Decrypts *length bytes of ciphertext in one piece; returns a buffer (free
// it with std::free) and sets *length to the number of plaintext bytes.
// Returns null for a negative length or when memory runs out.
unsigned char* aes_decrypt(EVP_CIPHER_CTX* ctx, unsigned char* ciphertext, int* length);

}  // namespace orvreplay
