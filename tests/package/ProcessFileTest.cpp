#include <gtest/gtest.h>

#include "package/PackageDecryption.h"
#include "tests/package/LogCapture.h"
#include "tests/package/PackageBuilder.h"
#include "tests/support/TempDir.h"

using namespace packagetest;

namespace {

const Bytes packageKey = toBytes("K3y-0f-16-bytes!");

Bytes innerArchive(const std::string& dir, const Bytes& recording) {
    writeZip(dir + "inner.zip", {{"tmp.rpl", recording}});
    Bytes bytes = readBytes(dir + "inner.zip");
    std::remove((dir + "inner.zip").c_str());
    return bytes;
}

// An unpacked package: the key block and the encrypted database archive.
struct UnpackedPackage {
    std::string dir = testsupport::makeTempDir(testsupport::testTmpDir(), "work") + "/";
    std::string keyDir = testsupport::makeTempDir(testsupport::testTmpDir(), "keys") + "/";
    Bytes recording = toBytes("SQLite format 3 stand-in\n");

    void writeKeyBlock(const Bytes& block) { writeBytes(dir + "ekf", block); }
    void writeArchive(const Bytes& key) {
        writeBytes(dir + "tmp.crt", aesEncrypt(key, innerArchive(dir, recording)));
    }
    std::string keyFile(EVP_PKEY* key) { return writePrivateKeyFile(key, keyDir + "key.der"); }
};

std::string runProcessfile(const std::string& dir, int* result = nullptr,
                           std::string* log = nullptr) {
    LogCapture capture;
    testing::internal::CaptureStdout();
    int r = orvreplay::processfile(dir);
    std::fflush(stdout);
    if (result != nullptr) *result = r;
    if (log != nullptr) *log = capture.text();
    return testing::internal::GetCapturedStdout();
}

TEST(ProcessFile, RecoversTheRecordingWithTheRightKey) {
    UnpackedPackage package;
    package.writeKeyBlock(rsaEncrypt(sharedKey(), packageKey));
    package.writeArchive(packageKey);
    const std::string keyFile = package.keyFile(sharedKey());
    ScopedEnv env("REPLAY_PACKAGE_KEY_FILE", &keyFile);
    int result = -1;
    EXPECT_EQ(runProcessfile(package.dir, &result), "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(readBytes(package.dir + "tmp.rpl"), package.recording);
    EXPECT_EQ(fileMode(package.dir + "basedados.zip"), 0600);
    EXPECT_EQ(fileMode(package.dir + "tmp.rpl"), 0600);
    EXPECT_TRUE(fileExists(package.dir + "tmp.crt")) << "nothing is deleted";
}

TEST(ProcessFile, KeyBlocksThatDoNotDecryptPrintTheLibraryError) {
    struct Case {
        const char* label;
        Bytes block;
        int keyIndex;
    };
    Bytes damaged = rsaEncrypt(sharedKey(), packageKey);
    damaged[0] ^= 0x55;
    const std::vector<Case> cases = {
        {"wrong key", rsaEncrypt(sharedKey(1), packageKey), 0},
        {"damaged block", damaged, 0},
        {"short block", Bytes(100, 0x11), 0},
        {"empty block", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        UnpackedPackage package;
        package.writeKeyBlock(c.block);
        package.writeArchive(packageKey);
        const std::string keyFile = package.keyFile(sharedKey(c.keyIndex));
        ScopedEnv env("REPLAY_PACKAGE_KEY_FILE", &keyFile);
        const std::string out = runProcessfile(package.dir);
        EXPECT_EQ(out.rfind("error:error:", 0), 0u) << out;
        EXPECT_EQ(out.find('\n'), std::string::npos) << "no line break";
        EXPECT_FALSE(fileExists(package.dir + "basedados.zip"));
        EXPECT_FALSE(fileExists(package.dir + "tmp.rpl"));
    }
}

TEST(ProcessFile, AKeyBlockShorterThanAPackageKeyIsAFailedDecryption) {
    UnpackedPackage package;
    package.writeKeyBlock(rsaEncrypt(sharedKey(), toBytes("only8byt")));
    package.writeArchive(packageKey);
    const std::string keyFile = package.keyFile(sharedKey());
    ScopedEnv env("REPLAY_PACKAGE_KEY_FILE", &keyFile);
    const std::string out = runProcessfile(package.dir);
    EXPECT_EQ(out.rfind("error:", 0), 0u);
    EXPECT_NE(out.find("8 bytes"), std::string::npos) << out;
    EXPECT_FALSE(fileExists(package.dir + "basedados.zip"));
}

TEST(ProcessFile, KeyFileProblemsNameTheVariableAndDecryptNothing) {
    UnpackedPackage package;
    const std::string missing = package.keyDir + "missing.der";
    const std::string garbage = package.keyDir + "garbage.der";
    writeBytes(garbage, toBytes("not a key"));
    const std::string directory = package.keyDir;
    struct Case {
        const char* label;
        const std::string* value;
        const char* problem;
    };
    const std::string empty;
    const std::vector<Case> cases = {
        {"unset", nullptr, "is not set"},
        {"empty", &empty, "is not set"},
        {"missing file", &missing, "cannot be read"},
        {"directory", &directory, "cannot be read"},
        {"no key", &garbage, "is not a DER PKCS #8 RSA private key"},
    };
    package.writeKeyBlock(rsaEncrypt(sharedKey(), packageKey));
    package.writeArchive(packageKey);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScopedEnv env("REPLAY_PACKAGE_KEY_FILE", c.value);
        std::string log;
        const std::string out = runProcessfile(package.dir, nullptr, &log);
        EXPECT_EQ(out.rfind("error:REPLAY_PACKAGE_KEY_FILE ", 0), 0u) << out;
        EXPECT_EQ(log, "error: " + out + "\n") << "logged at severity error";
        EXPECT_NE(out.find(c.problem), std::string::npos) << out;
        if (c.value != nullptr && !c.value->empty()) {
            EXPECT_NE(out.find(*c.value), std::string::npos) << "names the file: " << out;
        }
        EXPECT_FALSE(fileExists(package.dir + "basedados.zip"));
    }
}

TEST(ProcessFile, WithoutKeyBlockNothingHappensAndNothingIsPrinted) {
    UnpackedPackage package;
    package.writeArchive(packageKey);
    ScopedEnv env("REPLAY_PACKAGE_KEY_FILE", nullptr);
    EXPECT_EQ(runProcessfile(package.dir), "");
    EXPECT_FALSE(fileExists(package.dir + "basedados.zip"));
    EXPECT_FALSE(fileExists(package.dir + "tmp.rpl"));
}

TEST(ProcessFile, AMissingArchiveLeavesAnEmptyDatabaseArchive) {
    UnpackedPackage package;
    package.writeKeyBlock(rsaEncrypt(sharedKey(), packageKey));
    const std::string keyFile = package.keyFile(sharedKey());
    ScopedEnv env("REPLAY_PACKAGE_KEY_FILE", &keyFile);
    EXPECT_EQ(runProcessfile(package.dir), "");
    ASSERT_TRUE(fileExists(package.dir + "basedados.zip"));
    EXPECT_TRUE(readBytes(package.dir + "basedados.zip").empty());
    EXPECT_FALSE(fileExists(package.dir + "tmp.rpl"));
}

}  // namespace
