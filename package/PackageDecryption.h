#pragma once
// Recovery of the recording database from an unpacked replay package: the
// key block "ekf" is decrypted with the RSA private key named by
// REPLAY_PACKAGE_KEY_FILE, the database archive "tmp.crt" is decrypted with
// that package key (AES-128-ECB) into "basedados.zip", which is extracted.

#include <openssl/evp.h>

#include <cstdio>
#include <functional>
#include <string>

#include "package/ExtractionBudget.h"

namespace orvreplay {

// Length of the package key at the start of the decrypted key block.
constexpr int packageKeyLength = 16;

// File names inside a work directory.
extern const char* const keyBlockName;          // "ekf"
extern const char* const encryptedArchiveName;  // "tmp.crt"
extern const char* const databaseArchiveName;   // "basedados.zip"
extern const char* const recordingName;         // "tmp.rpl"

// Runs the decryption chain in workDir (ending with "/"), writing within
// budget, and returns an empty string when it recovered the recording
// "tmp.rpl". Otherwise returns a sentence telling the fault, to follow the
// package's name: no "ekf", a key that cannot be loaded or does not decrypt
// the key block (both also printed on stdout as "error:" and the reason), a
// "tmp.crt" that is missing, empty, truncated or does not decrypt (the
// partly decrypted archive is removed), a decrypted archive that is no zip
// or cannot be extracted in full (also printed on stdout; the entries before
// the faulty one stay), or no "tmp.rpl" in it.
std::string recoverDatabase(const std::string& workDir, zip_util::ExtractionBudget& budget);

// recoverDatabase within the default limit for the size of "tmp.crt". A
// missing "ekf" does nothing and prints nothing. Returns 0.
int processfile(const std::string& workDir);

// Decrypts the whole input file with AES-128-ECB under key and writes the
// plaintext to output (created or truncated, mode 0600). Streams the file in
// bounded memory; bad padding in the last block is not reported, the output
// then ends before that block. A missing input leaves output empty.
void decryptFile(const std::string& inputPath, const std::string& outputPath, unsigned char* key);

// How a streamed decryption ended.
enum class DecryptionEnd { decrypted, unreadable, undecryptable, unwritable, badPadding };
using PlaintextSink = std::function<bool(const unsigned char* bytes, size_t size)>;

// Decrypts the rest of in through ctx (set up by aes_init) in bounded memory,
// handing the plaintext to sink piece by piece; stops at the first failure.
// A bad last block (or a length that is no multiple of 16) ends as
// badPadding, with everything before that block handed over.
DecryptionEnd decryptStream(EVP_CIPHER_CTX* ctx, FILE* in, const PlaintextSink& sink);

// Prints "error:" and text on stdout, where the report modes place key
// problems ahead of the report, and logs the same line.
void printError(const std::string& text);

// Resets ctx and sets it up for AES-128-ECB decryption with key, PKCS #7
// padding on. Returns 0.
int aes_init(unsigned char* key, EVP_CIPHER_CTX* ctx);

// Decrypts *length bytes of ciphertext in one piece; returns a buffer (free
// it with std::free) and sets *length to the number of plaintext bytes.
// Returns null for a negative length or when memory runs out.
unsigned char* aes_decrypt(EVP_CIPHER_CTX* ctx, unsigned char* ciphertext, int* length);

}  // namespace orvreplay
