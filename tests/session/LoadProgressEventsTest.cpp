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
    ASSERT_TRUE(updateArrives());
    progress.advanced(0.2);  // never backwards
    progress.advanced(0.6);
    progress.ended(false);
    const auto sent = messages();
    ASSERT_GE(sent.size(), 3u);
    const json& start = sent.front();
    EXPECT_EQ(start["event"], "progressStart");
    EXPECT_EQ(start["body"]["title"], "Loading recording");
    EXPECT_EQ(start["body"]["cancellable"], false);
    const json id = start["body"]["progressId"];
    EXPECT_EQ(sent.back(), json({{"type", "event"},
                                 {"event", "progressEnd"},
                                 {"seq", sent.back()["seq"]},
                                 {"body", {{"progressId", id}}}}));
    int percentage = 0;
    for (std::size_t i = 1; i + 1 < sent.size(); ++i) {
        EXPECT_EQ(sent[i]["event"], "progressUpdate") << i;
        EXPECT_EQ(sent[i]["body"]["progressId"], id) << i;
        const int now = sent[i]["body"]["percentage"];
        EXPECT_TRUE(now >= percentage && now <= 60) << now;
        percentage = now;
    }
    EXPECT_GE(percentage, 25);

    // The next load has an id of its own.
    progress.started();
    progress.ended(true);
    const auto again = messages();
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
    progress.ended(true);
    EXPECT_TRUE(messages().empty());
    // Enabled after a load started: that load stays unreported.
    progress.started();
    progress.enable(true);
    progress.ended(true);
    EXPECT_TRUE(messages().empty());
}

// A load that ends between two ticks still shows where it ended, right
// before progressEnd: 100 when it loaded (whatever its meter said last),
// the part it got to when it failed; nothing is repeated.
TEST_F(LoadProgress, TheLastUpdateShowsWhereTheLoadEndedThenTheEnd) {
    struct Case {
        const char* label;
        double lastReport;
        bool loaded;
        std::vector<int> updates;  // the percentages shown after the start
    };
    const Case cases[] = {
        {"loaded, the meter stuck at 18%", 0.18, true, {100}},
        {"loaded, the meter at its end", 1.0, true, {100}},
        {"failed at 30%", 0.3, false, {30}},
        {"failed before any part", 0.0, false, {}},
    };
    for (const auto& c : cases) {
        testsupport::LockedTextBuffer sink;
        std::ostream sinkStream{&sink};
        vscode_debug::JSONOutput sinkOutput{sinkStream, err};
        vscode_debug::MessageChannel sinkChannel{sinkOutput};
        LoadProgressEvents slow{sinkChannel, std::chrono::hours(1)};  // no tick comes
        slow.enable(true);
        slow.started();
        slow.advanced(c.lastReport);
        slow.ended(c.loaded);
        std::string bytes = sink.text();
        const auto sent = testsupport::takeFrames(bytes);
        ASSERT_EQ(sent.size(), c.updates.size() + 2) << c.label;
        EXPECT_EQ(sent.front()["event"], "progressStart") << c.label;
        EXPECT_EQ(sent.back()["event"], "progressEnd") << c.label;
        for (std::size_t i = 0; i < c.updates.size(); ++i) {
            EXPECT_EQ(sent[i + 1]["event"], "progressUpdate") << c.label;
            EXPECT_EQ(sent[i + 1]["body"]["percentage"], c.updates[i]) << c.label;
        }
    }
}

}  // namespace
