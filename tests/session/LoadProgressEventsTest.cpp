// The progress of a recording's load as events: start, updates from the
// ticker while the load lasts, end; nothing when not enabled.

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <sstream>
#include <thread>

#include "dap/JSONOutput.h"
#include "dap/MessageChannel.h"
#include "session/LoadProgressEvents.h"
#include "tests/support/DapClient.h"
#include "tests/support/LockedTextBuffer.h"

namespace {

using brisel::debug::LoadProgressEvents;
using nlohmann::json;
using namespace std::chrono_literals;

// Members are built in declaration order, and output, channel and progress each need one declared
// earlier. Destruction runs the other way, so progress goes first, while the channel and the
// stream it reports through still exist.
class LoadProgress : public ::testing::Test {
  protected:
    // Gives everything written since the test began, not only what is new: the frames are taken
    // from a local copy and the buffer keeps its text. The first test relies on this when it
    // indexes past the messages it has already seen.
    std::vector<json> messages() {
        std::string bytes = buffer.text();
        return testsupport::takeFrames(bytes);
    }

    // Waits (ten seconds at most) until some message is an update.
    bool updateArrives() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const json& message : messages())
                if (message["event"] == "progressUpdate") return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    testsupport::LockedTextBuffer buffer;
    std::ostream out{&buffer};
    std::ostringstream err;
    vscode_debug::JSONOutput output{out, err};
    vscode_debug::MessageChannel channel{output};
    LoadProgressEvents progress{channel, 10ms};
};

TEST_F(LoadProgress, StartUpdatesWhileItLastsAndEnd) {
    progress.enable(true);
    progress.started();
    progress.advanced(0.25);
    // Without this wait the load could end before the first 10 ms tick, leaving a start and an end
    // with no update between them.
    ASSERT_TRUE(updateArrives());
    progress.advanced(0.2);  // never backwards
    progress.advanced(0.6);
    progress.ended();
    const auto sent = messages();
    ASSERT_GE(sent.size(), 3u);
    const json& start = sent.front();
    EXPECT_EQ(start["event"], "progressStart");
    EXPECT_EQ(start["body"]["title"], "Loading recording");
    EXPECT_EQ(start["body"]["cancellable"], false);
    const json id = start["body"]["progressId"];
    // The seq is copied from the message itself, so the comparison leaves its value open but still
    // fixes every other member.
    EXPECT_EQ(sent.back(), json({{"type", "event"},
                                 {"event", "progressEnd"},
                                 {"seq", sent.back()["seq"]},
                                 {"body", {{"progressId", id}}}}));
    int percentage = 0;
    // Skips the first and the last message; everything between them has to be an update.
    for (std::size_t i = 1; i + 1 < sent.size(); ++i) {
        EXPECT_EQ(sent[i]["event"], "progressUpdate") << i;
        EXPECT_EQ(sent[i]["body"]["progressId"], id) << i;
        const int now = sent[i]["body"]["percentage"];
        // The advance to 0.6 sets the upper bound of 60, but no update has to show it, because the
        // load may end before the next tick.
        EXPECT_TRUE(now >= percentage && now <= 60) << now;
        percentage = now;
    }
    EXPECT_GE(percentage, 25);

    // The next load has an id of its own.
    progress.started();
    progress.ended();
    const auto again = messages();
    // At least two more, not exactly two, since a tick may still put an update between the start
    // and the end.
    ASSERT_GE(again.size(), sent.size() + 2);
    EXPECT_EQ(again[sent.size()]["event"], "progressStart");
    EXPECT_NE(again[sent.size()]["body"]["progressId"], id);
    EXPECT_EQ(again.back()["event"], "progressEnd");
    EXPECT_EQ(again.back()["body"]["progressId"], again[sent.size()]["body"]["progressId"]);
}

TEST_F(LoadProgress, NothingWhenNotEnabled) {
    progress.started();
    progress.advanced(0.5);
    std::this_thread::sleep_for(50ms);  // several ticks, were there a ticker
    progress.ended();
    EXPECT_TRUE(messages().empty());
    // Enabled after a load started: that load stays unreported.
    progress.started();
    progress.enable(true);
    progress.ended();
    EXPECT_TRUE(messages().empty());
}

}  // namespace
