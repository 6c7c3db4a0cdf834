// Generates a recording of one of the shapes of tests/support/RecordingShapes.h
// with STEPS steps of execution 1 (and a small execution 2), written beside
// OUT first and moved there once whole.
//
// Usage: bench_make_shape SHAPE STEPS OUT.rpl
//        bench_make_shape --list      (the shapes' names, one a line)

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include "tests/support/RecordingShapes.h"

namespace {

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s SHAPE STEPS OUT.rpl\nshapes:", program);
    for (const std::string& name : testsupport::recordingShapeNames())
        std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--list") {
        for (const std::string& name : testsupport::recordingShapeNames())
            std::printf("%s\n", name.c_str());
        return 0;
    }
    if (argc != 4) return usage(argv[0]);
    char* end = nullptr;
    const long long steps = std::strtoll(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || steps < 1) return usage(argv[0]);
    const std::string output = argv[3];
    const std::string partial = output + ".part";
    try {
        testsupport::writeShapedRecording(argv[1], steps, partial);
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return usage(argv[0]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", partial.c_str(), error.what());
        std::remove(partial.c_str());
        return 1;
    }
    if (std::rename(partial.c_str(), output.c_str()) != 0) {
        std::perror(output.c_str());
        return 1;
    }
    return 0;
}
