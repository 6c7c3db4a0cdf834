#pragma once
// Work directories of the replay-info report: each unpacked package gets a
// directory of its own, <temp>/OrvReplayWorkDir/<uuid>/, readable by the
// user only, since it holds the decrypted recording of a customer's run.

#include <string>

namespace orvreplay {

// A random version-4 UUID in the canonical 36-character lower-case form.
std::string make_uuid();

// Makes sure base is a private directory of the user: creates it with mode
// 0700 when missing; an existing one is used only when it is a real
// directory (not a symbolic link) owned by the user, and its mode is then
// tightened to 0700. Returns an empty string on success, otherwise a
// sentence naming the directory and the problem.
std::string preparePrivateBaseDirectory(const std::string& base);

// Creates the new directory path with mode 0700. Returns an empty string on
// success, otherwise a sentence naming the directory and the problem.
std::string createPrivateDirectory(const std::string& path);

// Checks that path names a regular file that can be opened for reading.
// Returns an empty string when it does, otherwise a sentence naming it.
std::string checkReadableFile(const std::string& path);

// Copies the file source to target (created with mode 0600 or truncated,
// never through a symbolic link) in bounded memory. Returns an empty string
// on success, otherwise a sentence naming the file and the problem.
std::string copyFilePrivately(const std::string& source, const std::string& target);

}  // namespace orvreplay
