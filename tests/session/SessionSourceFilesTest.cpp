// Resolution of recorded source names to workspace files, and the cache that
// makes each name cost at most one walk.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "dap/JSONOutput.h"
#include "session/ReplayDebugSession.h"
#include "tests/support/DapClient.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

using brisel::debug::FileCache;
using brisel::debug::ReplayDebugSession;
using nlohmann::json;
namespace fs = std::filesystem;

// One session is wired to a dispatcher over in-memory streams, with an empty workspace folder per
// test. Tests fill the folder with file(), call launch(), and only then ask
// session.workspaceFiles(), because the launch request is what tells the session where to look.
class SessionSourceFiles : public ::testing::Test {
  protected:
    SessionSourceFiles() {
        // Handlers have to be registered before launch() calls the dispatcher, which finds the
        // session only through them.
        session.registerRequests(dispatcher);
        workspace = testsupport::makeTempDir(testsupport::testTmpDir(), "ws");
    }

    void launch(const std::string& workspaceArgument, const json& environmentFlags = {}) {
        json environment = {{"selectedEnvironment", "e"},
                            {"environments", {{{"environment", "e"}}}}};
        // The default argument {} makes a null json, and update() throws on null, hence the guard.
        // Given flags are added beside the two keys above and replace a key of the same name.
        if (!environmentFlags.is_null()) environment.update(environmentFlags);
        const json arguments = {{"ReplayTmpDir", recordedWorkDirectory()},
                                {"replayExecId", "1"},
                                {"enviromentInfo", environment.dump()},
                                {"workspace", workspaceArgument}};
        const std::string text = testsupport::makeRequest(1, "launch", arguments).dump();
        dispatcher.call(text.data(), text.size());
        ASSERT_NE(out.str().find("\"success\":true"), std::string::npos) << out.str();
    }

    // The test's folder, ending in "/", with a recording of execution 1: a
    // launch needs one.
    static std::string recordedWorkDirectory() {
        // A test that launches twice, or once per case, reuses the recording the first launch
        // built.
        const std::string dir = testsupport::testTmpDir() + "/";
        if (!fs::exists(dir + "tmp.rpl"))
            testsupport::buildDatabase(
                dir + "tmp.rpl", testsupport::momentsRecordingSql({{"ORDERS.ABC", "MAIN", 1, 1}}));
        return dir;
    }

    // Creates an empty file below the workspace, with its parent folders, and returns the full
    // path a look-up is expected to report.
    std::string file(const std::string& relPath) {
        const fs::path path = fs::path(workspace) / relPath;
        fs::create_directories(path.parent_path());
        testsupport::writeFile(path.string(), "");
        return path.string();
    }

    // Each object down to the session is built from one declared above it, and members are
    // initialised in declaration order, so these lines cannot be reordered freely.
    std::ostringstream out, err;
    vscode_debug::JSONOutput output{out, err};
    vscode_debug::MessageChannel channel{output};
    vscode_debug::JSONRPCDispatcher dispatcher;
    ReplayDebugSession session{channel};
    std::string workspace;
};

TEST_F(SessionSourceFiles, FindsTheFileInAnyLetterCaseAndCachesTheAnswer) {
    const std::string path = file("src/orders.abc");
    // One letter longer than the name asked for: a match on the beginning alone could take this
    // file.
    file("src/orders.abcd");
    fs::create_directories(workspace + "/ORDERS.ABC");  // a directory is never taken
    launch(workspace);

    // The second argument chooses the cache: true accepts and keeps an earlier answer, false looks
    // at the disk again. The result carries the spelling on disk, not the recorded one.
    const FileCache first = session.workspaceFiles()->getFileInfo("ORDERS.ABC", true);
    EXPECT_EQ(first.fileName, "orders.abc");
    EXPECT_EQ(first.path, path);

    // Moved away after it was found: the cached answer stands without a walk;
    // only an uncached look-up sees the change.
    fs::rename(path, workspace + "/moved.txt");
    const FileCache cached = session.workspaceFiles()->getFileInfo("ORDERS.ABC", true);
    EXPECT_EQ(cached.path, path);
    EXPECT_FALSE(session.workspaceFiles()->getFileInfo("ORDERS.ABC", false).found());
}

TEST_F(SessionSourceFiles, ANameNotFoundStaysNotFoundForTheSession) {
    launch(workspace);
    // This miss is itself cached, so the file created next stays unseen until a look-up passes
    // false.
    EXPECT_FALSE(session.workspaceFiles()->getFileInfo("LATE.ABC", true).found());
    const std::string path = file("late.abc");
    const FileCache again = session.workspaceFiles()->getFileInfo("LATE.ABC", true);
    EXPECT_FALSE(again.found());
    EXPECT_TRUE(again.path.empty());
    EXPECT_EQ(session.workspaceFiles()->getFileInfo("LATE.ABC", false).path, path);
}

TEST_F(SessionSourceFiles, ASecondLaunchResolvesInItsOwnWorkspace) {
    const std::string first = file("orders.abc");
    launch(workspace);
    EXPECT_EQ(session.workspaceFiles()->getFileInfo("ORDERS.ABC", true).path, first);
    // Leaves a cached miss beside the cached hit above. After the second launch both names must
    // resolve in the other folder, so neither kind of answer may outlive its workspace.
    EXPECT_FALSE(session.workspaceFiles()->getFileInfo("TAXES.ABC", true).found());
    const std::string other = testsupport::makeTempDir(testsupport::testTmpDir(), "other");
    testsupport::writeFile(other + "/orders.abc", "");
    testsupport::writeFile(other + "/taxes.abc", "");
    launch(other);
    EXPECT_EQ(session.workspaceFiles()->getFileInfo("ORDERS.ABC", true).path,
              other + "/orders.abc");
    EXPECT_EQ(session.workspaceFiles()->getFileInfo("TAXES.ABC", true).path, other + "/taxes.abc");
}

TEST_F(SessionSourceFiles, WorkspacesThatCannotBeWalkedFindWhatTheyCan) {
    struct Case {
        const char* label;
        std::string workspaceArgument;
        std::string name;
        bool found;
    };
    file("deep/a/b/c/target.abc");
    // A link back up the tree, a dangling link and an unreadable folder.
    fs::create_directory_symlink(workspace, workspace + "/deep/loop");
    fs::create_symlink(workspace + "/nothing", workspace + "/deep/dangling");
    // The inner folder must exist before the mode drops to 0, since an ordinary user can create
    // nothing in it afterwards. The mode is restored at the end so that the tree can be deleted.
    fs::create_directories(workspace + "/locked/inner");
    ::chmod((workspace + "/locked").c_str(), 0);
    // LOOP matches the link's own name in another letter case, but the link leads to a folder, so
    // nothing is found. In the case of a file as the folder, the workspace is the very file asked
    // for, and it still must not be returned.
    const Case cases[] = {
        {"loops and locked folders", workspace, "TARGET.ABC", true},
        {"a name only behind the link", workspace, "LOOP", false},
        {"empty workspace argument", "", "TARGET.ABC", false},
        {"missing folder", workspace + "/absent", "TARGET.ABC", false},
        {"a file as the folder", workspace + "/deep/a/b/c/target.abc", "TARGET.ABC", false},
        {"empty recorded name", workspace, "", false},
    };
    for (const Case& c : cases) {
        // Every case gets its own session, so no cached answer for TARGET.ABC reaches the next
        // case.
        std::ostringstream sink;
        vscode_debug::JSONOutput freshOutput{sink, err};
        vscode_debug::MessageChannel freshChannel{freshOutput};
        vscode_debug::JSONRPCDispatcher freshDispatcher;
        ReplayDebugSession fresh{freshChannel};
        fresh.registerRequests(freshDispatcher);
        const json arguments = {{"ReplayTmpDir", recordedWorkDirectory()},
                                {"replayExecId", "1"},
                                {"enviromentInfo", "{}"},
                                {"workspace", c.workspaceArgument}};
        const std::string text = testsupport::makeRequest(1, "launch", arguments).dump();
        freshDispatcher.call(text.data(), text.size());
        // The result of workspaceFiles() is dereferenced for the unusable folders too, so a launch
        // must leave a look-up object even then.
        EXPECT_EQ(fresh.workspaceFiles()->getFileInfo(c.name, true).found(), c.found) << c.label;
    }
    ::chmod((workspace + "/locked").c_str(), 0700);
}

TEST_F(SessionSourceFiles, WorkspaceFoldersAreSearchedInOrder) {
    const std::string second = testsupport::makeTempDir(testsupport::testTmpDir(), "second");
    testsupport::writeFile(second + "/both.abc", "");
    testsupport::writeFile(second + "/only.abc", "");
    const std::string inFirst = file("both.abc");
    // The list is split at semicolons: leading, doubled and trailing ones give empty entries,
    // which must not stop the search. The workspace argument holds none of these files, so the
    // answers come from the list.
    launch("/not/used", {{"workspaceFolders", ";" + workspace + ";;" + second + ";"}});
    EXPECT_EQ(session.workspaceFiles()->getFileInfo("BOTH.ABC", true).path, inFirst);
    EXPECT_EQ(session.workspaceFiles()->getFileInfo("ONLY.ABC", true).path, second + "/only.abc");
    EXPECT_FALSE(session.workspaceFiles()->getFileInfo("NONE.ABC", true).found());
    // The file appears in the second folder after the miss was cached, so the miss stands for the
    // whole list until an uncached look-up.
    testsupport::writeFile(second + "/none.abc", "");
    EXPECT_FALSE(session.workspaceFiles()->getFileInfo("NONE.ABC", true).found());
    EXPECT_TRUE(session.workspaceFiles()->getFileInfo("NONE.ABC", false).found());
}

}  // namespace
