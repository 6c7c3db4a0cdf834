// The executions index of an unpacked package read into its report: an
// index of about SIZE megabytes (default 34) of executions whose
// descriptions have DESCRIPTION characters (default 900; a short one makes
// many small executions) is written to a work directory and read once;
// prints the time, the executions read and the peak resident memory of the
// process (getrusage), which before the read is that of writing the index.
//
// Usage: bench_executions_index <work-dir> [megabytes] [description]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "package/ExecutionsIndex.h"

namespace {

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Executions of about 190 bytes and their description each, written
// straight to the file.
void writeIndex(const std::string& path, long megabytes, long descriptionLength) {
    std::ofstream out(path, std::ios::binary);
    const std::string description(static_cast<std::size_t>(descriptionLength), 'd');
    const long count = megabytes * 1000000 / (descriptionLength + 190);
    out << "{";
    for (long i = 1; i <= count; ++i) {
        out << (i > 1 ? "," : "") << "\"Execution(" << i << ")\":{\"id\":" << i
            << ",\"recordingStart\":1700000000,\"recordingEnd\":1700000100,\"Alias\":\"run " << i
            << "\",\"Description\":\"" << description
            << "\",\"Environment\":\"prod\",\"serverAddress\":\"10.0.0.1\",\"serverBuild\":"
               "\"7.1\",\"startProgram\":\"MAIN.QX\"}";
    }
    out << "}";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <work-dir> [megabytes]\n", argv[0]);
        return 2;
    }
    const std::string directory = std::string(argv[1]) + "/";
    const long megabytes = argc > 2 ? std::atol(argv[2]) : 34;
    const long description = argc > 3 ? std::atol(argv[3]) : 900;
    writeIndex(directory + orvreplay::executionsIndexName, megabytes, description);
    const long before = peakKilobytes();
    const auto start = std::chrono::steady_clock::now();
    orvreplay::ReplayResponse response;
    orvreplay::readExecutionsInfo(directory, response);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("index_mb %ld\nexecutions %zu\nread_s %.3f\npeak_before_kb %ld\npeak_kb %ld\n",
                megabytes, response.execs.size(), seconds, before, peakKilobytes());
    return response.success ? 0 : 1;
}
