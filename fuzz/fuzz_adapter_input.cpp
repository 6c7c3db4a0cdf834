// Raw bytes on the adapter's stdin after a session was launched on a small
// recording, configured, and stopped at its first breakpoint (or, for about
// half the inputs, launched with time travel and stopped on entry): framing,
// dispatch and every request handler meet whatever the bytes hold, while the
// replay thread runs the commands they post. Every frame written must be
// well-formed (the harness's output watcher checks), and every command the
// session accepted must stop or end the replay. Sessions are kept from input
// to input when the input can be undone (see SessionPool.h).

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/Choices.h"
#include "fuzz/support/FuzzProcess.h"
#include "fuzz/support/SessionPool.h"
#include "fuzz/support/SqliteMemory.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qxfuzz::quietProcess();
    qxfuzz::useQuickSqliteMemory();
    qxfuzz::smallRecording();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Mode = qxfuzz::SessionPool::Mode;
    static qxfuzz::SessionPool sessions;
    // The mode comes from a hash of the bytes, which stay the adapter's input.
    const Mode mode = qxfuzz::Choices(data, size).oneIn(2) ? Mode::TimeTravel : Mode::Launched;
    sessions.acquire(mode).feed(std::string(reinterpret_cast<const char*>(data), size));
    sessions.release();
    return 0;
}
