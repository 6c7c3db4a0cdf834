// Replay packages from elsewhere. The first byte picks the surface:
//   even: the bytes are the outer package, run through the whole replay-info
//         report (copy into a fresh work directory, unzip, decrypt, index);
//   odd:  the bytes are the decrypted database archive: they are encrypted
//         under a package key whose key block opens with this process's key
//         pair, so the decryption chain recovers them and extracts them.
//         The key block is the same for every input: the whole chain (the
//         private key's load, the block's RSA decryption, two thirds of an
//         input's time) runs for one input in kWholeChainEvery, picked by a
//         hash of the bytes; the others run the steps the bytes reach, the
//         archive's decryption and extraction, with the package key.
// After every input the sandbox holds nothing but the input, the key file and
// regular files directly inside the one work directory of that input.

#include <boost/filesystem.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/support/Choices.h"
#include "fuzz/support/FuzzProcess.h"
#include "package/PackageDecryption.h"
#include "package/ReplayInfo.h"
#include "package/ZipUtil.h"
#include "tests/package/PackageBuilder.h"

namespace fs = boost::filesystem;

namespace {

const packagetest::Bytes kPackageKey(16, 0x5c);
constexpr int kWholeChainEvery = 16;

struct KeyFiles {
    packagetest::KeyPair pair;
    std::string keyPath;
    packagetest::Bytes keyBlock;
};

const KeyFiles& keyFiles() {
    static const KeyFiles files = [] {
        KeyFiles made;
        made.pair = packagetest::generateRsaKey(2048);
        made.keyPath = qxfuzz::freshDirectory("key") + "/package.der";
        packagetest::writePrivateKeyFile(made.pair.get(), made.keyPath);
        made.keyBlock = packagetest::rsaEncrypt(made.pair.get(), kPackageKey);
        ::setenv("REPLAY_PACKAGE_KEY_FILE", made.keyPath.c_str(), 1);
        return made;
    }();
    return files;
}

// Every entry below root is a regular file or a directory; files appear only
// directly inside allowed directories (or are the named files).
void requireOnlyInside(const fs::path& root, const std::vector<fs::path>& allowedDirectories,
                       const std::vector<fs::path>& allowedFiles) {
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        const fs::file_status status = fs::symlink_status(it->path());
        qxfuzz::require(!fs::is_symlink(status), "a symbolic link was written");
        if (fs::is_directory(status)) continue;
        qxfuzz::require(fs::is_regular_file(status), "something other than a file was written");
        bool allowed = false;
        for (const fs::path& file : allowedFiles) allowed = allowed || it->path() == file;
        for (const fs::path& dir : allowedDirectories)
            allowed = allowed || it->path().parent_path() == dir;
        qxfuzz::require(allowed, "a file was written outside the work directory");
    }
}

void runOuterPackage(const std::uint8_t* data, std::size_t size) {
    const std::string input = qxfuzz::freshDirectory("input") + "/package.zip";
    qxfuzz::writeFile(input, data, size);
    const fs::path workBase = fs::path(qxfuzz::sandboxDir()) / "tmp" / "OrvReplayWorkDir";
    orvreplay::getReplayInfo(input);

    std::vector<fs::path> workDirectories;
    if (fs::exists(workBase)) {
        for (fs::directory_iterator it(workBase), end; it != end; ++it)
            workDirectories.push_back(it->path());
    }
    qxfuzz::require(workDirectories.size() <= 1, "more than one work directory for one package");
    requireOnlyInside(qxfuzz::sandboxDir(), workDirectories, {input, keyFiles().keyPath});
    boost::system::error_code ignored;
    fs::remove_all(workBase, ignored);
}

void runInnerArchive(const std::uint8_t* data, std::size_t size) {
    // Nested, so that an entry climbing out by a few levels still lands in
    // the sandbox, where the check sees it.
    const std::string work = qxfuzz::freshDirectory("inner/a/b/work");
    packagetest::writeBytes(work + "/ekf", keyFiles().keyBlock);
    packagetest::writeBytes(
        work + "/tmp.crt",
        packagetest::aesEncrypt(kPackageKey, packagetest::Bytes(data, data + size)));
    if (qxfuzz::Choices(data, size).oneIn(kWholeChainEvery)) {
        orvreplay::processfile(work + "/");
    } else {
        packagetest::Bytes key = kPackageKey;
        orvreplay::decryptFile(work + "/tmp.crt", work + "/basedados.zip", key.data());
        zip_util::unzip(work + "/basedados.zip", work + "/");
    }
    requireOnlyInside(qxfuzz::sandboxDir(), {fs::path(work)}, {keyFiles().keyPath});
    boost::system::error_code ignored;
    fs::remove_all(fs::path(qxfuzz::sandboxDir()) / "inner", ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qxfuzz::quietProcess();
    keyFiles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if ((data[0] & 1) == 0) {
        runOuterPackage(data + 1, size - 1);
    } else {
        runInnerArchive(data + 1, size - 1);
    }
    boost::system::error_code ignored;
    fs::remove_all(fs::path(qxfuzz::sandboxDir()) / "input", ignored);
    return 0;
}
