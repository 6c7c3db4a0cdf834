// The environment description parser on arbitrary text: it must return a
// record whatever the text, never throw and never crash.

#include <cstddef>
#include <cstdint>
#include <string>

#include "environment/EnvironmentInfo.h"
#include "fuzz/support/FuzzProcess.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qxfuzz::quietProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const brisel::compile::EnvironmentInfo info = brisel::compile::enviromentInfoFromJson(text);
    // The language flag is set from the selected environment only.
    qxfuzz::require(!info.languageIs4gl || text.find("4gl") != std::string::npos,
                    "language flag set without \"4gl\" in the text");
    return 0;
}
