// The log file has a fixed name in a temporary directory that others may
// write to: whatever is planted at that name (a symbolic link, a FIFO, a
// hard link) is neither followed nor written, the program says so in one
// line on stderr and every mode still does its work without the log. New
// log files, rotated ones included, are readable by the user only.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/blackbox/ReplayScenario.h"
#include "tests/support/DapClient.h"
#include "tests/support/Process.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Starts the program with TMPDIR set to a new directory, in most tests after putting something at
// the log's name, then judges it by its exit, its stderr and the files it leaves. modes() wraps
// each command line in a function from a temporary directory to a ModeRun, so one loop can put all
// modes through the same planted objects. The fixture builds the recording and the package file
// that those modes read. In every test the order is prepare, run, inspect, as the program finds
// the log's name through TMPDIR alone. The later tests run a single command line to check
// permissions, appending and rotation.
const char* const kLogName = "QuenxDebugBridgeC_0.log";

// Uses lstat, so a link's own mode is returned and not its target's. The mask drops the file type
// and keeps the permission, set-id and sticky bits: 0100600 becomes 0600. A missing path gives -1,
// which the tests use to mean "does not exist".
int modeOf(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// True for a dangling link too, since lstat looks at the link itself, where stat would fail.
bool isSymbolicLink(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Counts newlines, so text after the last newline is not a line: "a\nb" gives 1.
size_t linesOf(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// err holds what the test may count as lines about the log, so a mode that prints a line of its
// own has to take it out first.
struct ModeRun {
    bool answered = false;
    std::string err;
};

// What a refused command line prints on stderr.
const char* const kBogusLine =
    "qxreplay: unrecognised option '--bogus' (qxreplay --help lists the options)\n";

// Runs one mode with TMPDIR set; answered tells whether it did its work.
using Mode = std::function<ModeRun(const std::string& tmpdir)>;

struct NamedMode {
    const char* name;
    Mode run;
};

// The returned functions own copies of the paths and checks they need, so they can run after this
// call has returned.
std::vector<NamedMode> modes(const std::string& workDir, const std::string& package) {
    auto report = [](std::vector<std::string> args, std::function<bool(const std::string&)> ok) {
        // Captured by value because args and ok are gone by the time the mode is run.
        return [args, ok](const std::string& tmpdir) {
            const auto run = testsupport::runProgram(args, "", 30s, {"TMPDIR=" + tmpdir});
            return ModeRun{run.exitStatus == 0 && ok(run.out), run.err};
        };
    };
    return {
        {"help", report({QX_BINARY, "--help"},
                        [](const std::string& out) {
                            return out.find("--getTimeLine") != std::string::npos;
                        })},
        {"timeline",
         report({QX_BINARY, "--getTimeLine", "--tempDir", workDir, "--execId", "1"},
                [](const std::string& out) { return out.rfind("{ \"sources\" : [", 0) == 0; })},
        {"replay-info", report({QX_BINARY, "--replayFile", package},
                               [](const std::string& out) {
                                   // With exceptions turned off, parse gives a discarded value for
                                   // malformed text, and is_object() is then false: bad output
                                   // fails the check instead of throwing.
                                   return json::parse(out, nullptr, false).is_object();
                               })},
        {"option error",
         [](const std::string& tmpdir) {
             // Its own line on stderr and status 2 are its work; what is
             // left of stderr is about the log file.
             const auto run =
                 testsupport::runProgram({QX_BINARY, "--bogus"}, "", 30s, {"TMPDIR=" + tmpdir});
             std::string err = run.err;
             // The position is found once and used twice: to cut the mode's own line out of err,
             // and below to tell whether that line was printed at all.
             const size_t own = err.find(kBogusLine);
             if (own != std::string::npos) err.erase(own, std::string(kBogusLine).size());
             return ModeRun{run.exitStatus == 2 && run.out.empty() && own != std::string::npos,
                            err};
         }},
        {"adapter",
         [](const std::string& tmpdir) {
             testsupport::DapClient client({}, {"TMPDIR=" + tmpdir});
             const json response = client.request("initialize", {{"adapterID", "quenx"}});
             // The client is closed and waited for only if initialize succeeded. stderr is read
             // after that, when the program has had its chance to write.
             const bool answered = response["success"] == true && client.closeAndWait(20s) == 0;
             return ModeRun{answered, client.stderrText()};
         }},
    };
}

struct Planted {
    const char* label;
    // Plants something at path; the victim is a file outside that must stay
    // as it is (or stay missing).
    std::function<void(const std::string& path, const std::string& victim)> plant;
    // Must agree with what plant does, as it picks between checking the victim's text and mode and
    // checking that it is still missing.
    bool victimExists;
    // The words that follow the quoted log path in the message on stderr.
    const char* stderrSays;
};

class LogFileSafety : public ::testing::Test {
  protected:
    void SetUp() override {
        top = testsupport::testTmpDir();
        workDir = testsupport::makeTempDir(top, "work");
        // The timeline mode reads tmp.rpl from the directory it gets as --tempDir, so the file
        // name is part of the set-up.
        testsupport::buildDatabase(workDir + "/tmp.rpl",
                                   replayscenario::recordingSql(replayscenario::nestedCalls()));
        package = top + "/not-a-package.orvpkg";
        // Not a valid package on purpose: the replay-info mode has to answer with a JSON object
        // and status 0 even so.
        testsupport::writeFile(package, "plain text");
    }
    std::string top;
    std::string workDir;
    std::string package;
};

// Four planted objects times five modes make 20 runs.
TEST_F(LogFileSafety, WhatIsPlantedAtTheLogNameIsNeitherFollowedNorWritten) {
    const std::vector<Planted> planted = {
        {"a symbolic link to a file",
         [](const std::string& path, const std::string& victim) {
             testsupport::writeFile(victim, "precious\n");
             ::symlink(victim.c_str(), path.c_str());
         },
         true, "is a symbolic link, which is not followed"},
        {"a symbolic link to a file that does not exist",
         [](const std::string& path, const std::string& victim) {
             ::symlink(victim.c_str(), path.c_str());
         },
         false, "is a symbolic link, which is not followed"},
        {"a hard link to a file",
         [](const std::string& path, const std::string& victim) {
             // A hard link needs an existing file on the same file system, so the victim is
             // written first, and its directory is made from top like the log's.
             testsupport::writeFile(victim, "precious\n");
             ::link(victim.c_str(), path.c_str());
         },
         true, "has other hard links"},
        {"a FIFO",
         [](const std::string& path, const std::string&) { ::mkfifo(path.c_str(), 0600); }, false,
         "is not a regular file"},
    };
    for (const Planted& p : planted) {
        for (const NamedMode& mode : modes(workDir, package)) {
            SCOPED_TRACE(std::string(p.label) + ", " + mode.name);
            // New directories for each run, because planting fails where the name is already
            // taken.
            const std::string tmpdir = testsupport::makeTempDir(top, "tmp");
            const std::string outside = testsupport::makeTempDir(top, "outside");
            const std::string victim = outside + "/victim.txt";
            const std::string logPath = tmpdir + "/" + kLogName;
            p.plant(logPath, victim);
            // Taken after planting and before the run. It is -1 for the dangling link and the
            // FIFO, which have no victim.
            const int victimMode = modeOf(victim);

            const ModeRun run = mode.run(tmpdir);
            EXPECT_TRUE(run.answered) << run.err;
            // One line for the whole run, however many records the mode would have logged.
            EXPECT_EQ(linesOf(run.err), 1u) << run.err;
            EXPECT_NE(
                run.err.find("running without the log file: \"" + logPath + "\" " + p.stderrSays),
                std::string::npos)
                << run.err;
            if (p.victimExists) {
                EXPECT_EQ(testsupport::readFile(victim), "precious\n");
                // A chmod through the link would leave the text as it was, so the mode is compared
                // as well.
                EXPECT_EQ(modeOf(victim), victimMode) << "its mode was changed";
            } else {
                // Opening a dangling link for creation makes its target, which would show here as
                // a mode other than -1.
                EXPECT_EQ(modeOf(victim), -1) << "the link's target was created";
            }
            // Chosen by the label's wording: the label of another symbolic link case has to
            // contain "symbolic" to get this check.
            if (std::string(p.label).find("symbolic") != std::string::npos) {
                EXPECT_TRUE(isSymbolicLink(logPath));
            }
            EXPECT_EQ(modeOf(tmpdir + "/QuenxDebugBridgeC_1.log"), -1) << "no other log instead";
        }
    }
}

// A umask can only take bits away: a file created with 0666 ends as 0644 under 022 and as 0666
// under 0. Getting 0600 under both shows that the program asks for it itself.
TEST_F(LogFileSafety, NewLogFilesAreTheUsersOnlyWhateverTheUmask) {
    for (mode_t mask : {mode_t{022}, mode_t{0}}) {
        SCOPED_TRACE(mask);
        // The umask belongs to the process and is inherited by the program started below, so it is
        // set before the run and put back right after.
        const mode_t old = ::umask(mask);
        const std::string tmpdir = testsupport::makeTempDir(top, "tmp");
        const auto run =
            testsupport::runProgram({QX_BINARY, "--help"}, "", 30s, {"TMPDIR=" + tmpdir});
        ::umask(old);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(modeOf(tmpdir + "/" + kLogName), 0600);
        EXPECT_NE(testsupport::readFile(tmpdir + "/" + kLogName).find("Start OrvReplayPlay"),
                  std::string::npos);
    }
}

// Opening an existing file does not change its mode, so 0600 here has to come from an explicit
// change and not from creation.
TEST_F(LogFileSafety, AnOpenLogOfAnEarlierRunIsMadePrivateAndAppendedTo) {
    const std::string tmpdir = testsupport::makeTempDir(top, "tmp");
    const std::string logPath = tmpdir + "/" + kLogName;
    testsupport::writeFile(logPath, "earlier run\n");
    ::chmod(logPath.c_str(), 0644);
    const auto run = testsupport::runProgram({QX_BINARY, "--help"}, "", 30s, {"TMPDIR=" + tmpdir});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(modeOf(logPath), 0600);
    const std::string log = testsupport::readFile(logPath);
    // rfind with position 0 tests the prefix: the old text is still first, and a new record's
    // bracket follows it directly.
    EXPECT_EQ(log.rfind("earlier run\n[", 0), 0u) << log;
    EXPECT_NE(log.find("] - Start OrvReplayPlay\n"), std::string::npos) << log;
}

// The first record of a run goes to the current file whatever its size; a
// later one that would bring it to 10 MiB starts the next file.
TEST_F(LogFileSafety, RotationStartsThePrivateNextFileAndNeverFollowsALinkThere) {
    // 10u << 20 is 10485760 bytes.
    constexpr size_t kRotationSize = 10u << 20;
    for (bool linkAtNext : {false, true}) {
        SCOPED_TRACE(linkAtNext ? "a link planted at the next file" : "nothing planted");
        const std::string tmpdir = testsupport::makeTempDir(top, "tmp");
        const std::string first = tmpdir + "/" + kLogName;
        const std::string next = tmpdir + "/QuenxDebugBridgeC_1.log";
        const std::string victim = testsupport::makeTempDir(top, "outside") + "/victim.txt";
        // Five bytes short of the limit, so any record crosses it. The start record still goes
        // here as the first of the run, and the second record has to rotate.
        testsupport::writeFile(first, std::string(kRotationSize - 5, '.'));
        ::chmod(first.c_str(), 0600);
        if (linkAtNext) {
            testsupport::writeFile(victim, "precious\n");
            ::symlink(victim.c_str(), next.c_str());
        }
        // An option error writes three records: the start and two errors.
        const auto run =
            testsupport::runProgram({QX_BINARY, "--bogus"}, "", 30s, {"TMPDIR=" + tmpdir});
        EXPECT_EQ(run.exitStatus, 2);
        // The first file took the start record, and only that one.
        const std::string added = testsupport::readFile(first).substr(kRotationSize - 5);
        const std::string start = "] - Start OrvReplayPlay\n";
        EXPECT_EQ(added.front(), '[') << added;
        EXPECT_EQ(linesOf(added), 1u) << added;
        // Together with the single newline counted above, this shows that the added text is
        // exactly one whole record.
        EXPECT_EQ(added.compare(added.size() - start.size(), start.size(), start), 0) << added;
        if (linkAtNext) {
            EXPECT_TRUE(isSymbolicLink(next));
            EXPECT_EQ(testsupport::readFile(victim), "precious\n");
            EXPECT_NE(run.err.find("\"" + next + "\" is a symbolic link"), std::string::npos)
                << run.err;
            EXPECT_NE(run.err.find(kBogusLine), std::string::npos) << run.err;
            // One line about the log and one for the option: the two error records do not each
            // bring a complaint.
            EXPECT_EQ(linesOf(run.err), 2u) << run.err;
        } else {
            EXPECT_EQ(run.err, kBogusLine);
            EXPECT_EQ(modeOf(next), 0600);
            const std::string nextLog = testsupport::readFile(next);
            // Both error records are looked for in the next file, as the first one took only the
            // start record.
            EXPECT_NE(nextLog.find("] - Error with exception\n"), std::string::npos) << nextLog;
            EXPECT_NE(nextLog.find("] - unrecognised option '--bogus'\n"), std::string::npos)
                << nextLog;
        }
    }
}

}  // namespace
