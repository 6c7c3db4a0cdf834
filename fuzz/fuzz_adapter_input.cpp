// Raw bytes on the adapter's stdin after a session was launched on a small
// recording, configured, and stopped at its first breakpoint: framing,
// dispatch and every request handler meet whatever the bytes hold, while the
// replay thread runs the commands they post. Every frame written must be
// well-formed (the harness's output watcher checks). Each input gets a
// session of its own, whose destruction stops and joins the replay thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/FuzzProcess.h"
#include "fuzz/support/SessionHarness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qxfuzz::quietProcess();
    qxfuzz::smallRecording();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qxfuzz::SessionHarness harness;
    harness.launchOnSmallRecording();
    harness.feed(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
