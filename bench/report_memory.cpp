// Memory over a long run of reported moments that never stop: the editor
// steps into a source the workspace does not hold, so every moment of it is
// reported, evaluated (frames and scope containers registered) and stepped
// over, until the replay reaches a source it can show. Prints, at eight
// checkpoints of the run, the peak and current resident memory and the
// registrations alive against those given out: flat figures mean the
// registrations of reports that did not stop are released.
// Usage: bench_report_memory <work-dir> [moments]   (default 400000)

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "replay/ReplayDebugEventLoop.h"
#include "tests/support/Recording.h"

namespace {

// FOUND.QX line 1, then `moments` lines of LOST.QX, then FOUND.QX line 2;
// all at level 1. LOST has six locals (one an array of three) and a static.
bool generate(const std::string& path, long moments) {
    const std::string last = std::to_string(moments + 2);
    try {
        testsupport::buildDatabase(
            path,
            testsupport::recordingSchemaSql() +
                "BEGIN;"
                "INSERT INTO SOURCE VALUES (1, 'FOUND.QX', ''), (2, 'LOST.QX', '');"
                "INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN'), (2, 2, 'MAIN');"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                last +
                ") "
                "INSERT INTO STACK_MOMENT SELECT i, CASE WHEN i = 1 OR i = " +
                last +
                " THEN 1 ELSE 2 END,"
                " CASE WHEN i = 1 THEN 1 WHEN i = " +
                last +
                " THEN 2 ELSE i % 1000 + 1 END, 1, i, i "
                "FROM n;"
                "INSERT INTO TIMELINE SELECT ID, 1, ID FROM STACK_MOMENT;"
                "CREATE TEMP TABLE CHANGE (VARIABLEID INTEGER, MODIFIER TEXT, NAME TEXT, TREELEVEL "
                "INTEGER, PARENTID INTEGER, TYPE TEXT, VALUE TEXT);"
                "INSERT INTO CHANGE VALUES (1, 'LOCAL', 'NCOUNT', 0, 0, 'Numeric', '12'),"
                " (2, 'LOCAL', 'CNAME', 0, 0, 'Character', 'a customer name of some length'),"
                " (3, 'LOCAL', 'NTOTAL', 0, 0, 'Numeric', '1234.56'),"
                " (4, 'LOCAL', 'DWHEN', 0, 0, 'Date', '2024-01-02'),"
                " (5, 'LOCAL', 'LDONE', 0, 0, 'Boolean', '.F.'),"
                " (6, 'LOCAL', 'AITEMS', 0, 0, 'Array', ''),"
                " (7, 'LOCAL', '[1]', 1, 6, 'Numeric', '1'), (8, 'LOCAL', '[2]', 1, 6, 'Numeric', "
                "'2'),"
                " (9, 'LOCAL', '[3]', 1, 6, 'Numeric', '3'),"
                " (10, 'STATIC', 'NCALLS', 0, 0, 'Numeric', '99');"
                "INSERT INTO VARIABLE SELECT VARIABLEID, MODIFIER, NAME, TREELEVEL FROM CHANGE;"
                "INSERT INTO VARIABLE_VALUE SELECT VARIABLEID, TYPE, VALUE FROM CHANGE;"
                "INSERT INTO VARIABLEMOMENTENTITY SELECT VARIABLEID, VARIABLEID, VARIABLEID, 2, 2, "
                "PARENTID FROM CHANGE;"
                "COMMIT;");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return false;
    }
    return true;
}

// Kilobytes of one "Vm...:" line of /proc/self/status.
long statusKilobytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::atol(line.c_str() + prefix.size());
    }
    return -1;
}

struct Checkpoint {
    long reports;
    long peakKb;
    long residentKb;
    size_t liveFrames;
    size_t liveContainers;
    long framesGiven;
    long containersGiven;
};

class BenchHost : public brisel::debug::ReplayHost {
  public:
    explicit BenchHost(long checkpointEvery) : checkpointEvery(checkpointEvery) {
        env.debug_showStatics = true;
    }

    bool isConfigured() const override { return true; }
    brisel::debug::FileCache getFileInfo(std::string name, bool) override {
        if (name != "FOUND.QX") return brisel::debug::FileCache();
        return brisel::debug::FileCache("found.qx", "/bench/found.qx");
    }
    void SendStoppedEventEvent(std::string, std::string, std::string) override { signal(); }
    void SendTerminateEvent() override { signal(); }
    const brisel::compile::EnvironmentInfo& getEnvironmentInfo() const override { return env; }
    brisel::debug::FrameHandles& frameHandles() override { return frames; }
    brisel::debug::VariableHandles& variableHandles() override { return variables; }
    int getCurrentFrameId() const override { return currentFrameId; }
    // Called once per evaluated report, on the replay thread under the state mutex.
    void setCurrentFrameId(int id) override {
        currentFrameId = id;
        if (++reports % checkpointEvery == 0) {
            checkpoints.push_back({reports, statusKilobytes("VmHWM"), statusKilobytes("VmRSS"),
                                   frames.size(), variables.size(), frames.peekNextHandle() - 1000L,
                                   variables.peekNextHandle() - 1000L});
        }
    }

    void waitForEvents(long count) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return events >= count; });
    }

    std::vector<Checkpoint> checkpoints;

  private:
    void signal() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++events;
        }
        changed.notify_all();
    }
    brisel::compile::EnvironmentInfo env;
    brisel::debug::FrameHandles frames;
    brisel::debug::VariableHandles variables;
    int currentFrameId = 0;
    long checkpointEvery;
    long reports = 0;
    std::mutex mutex;
    std::condition_variable changed;
    long events = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <work-dir> [moments]\n", argv[0]);
        return 2;
    }
    const long moments = argc > 2 ? std::atol(argv[2]) : 400000;
    if (moments < 8) return 2;
    const std::string path = std::string(argv[1]) + "/report_memory.rpl";
    if (!generate(path, moments)) return 1;
    std::printf("moments in the missing source  %ld\n", moments);
    std::printf("resident before the replay     %ld kB\n", statusKilobytes("VmRSS"));

    BenchHost host(moments / 8);
    const auto start = std::chrono::steady_clock::now();
    {
        brisel::debug::ReplayDebugEventLoop loop(path, "1", &host);
        loop.setBreakPoints("FOUND", "found.qx", "/bench/found.qx", {{1, ""}});
        loop.sendAllBreakPointToEmulator();
        loop.startEmulation();
        host.waitForEvents(1);  // stopped on FOUND.QX line 1
        loop.UIStepInto();      // every LOST.QX moment is reported, none stops
        host.waitForEvents(2);  // stopped on FOUND.QX line 2
        loop.UIContinue();
        host.waitForEvents(3);  // terminated
        loop.shutdown();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("replay                         %.2f s\n\n", seconds);
    std::printf("%10s %10s %10s %8s %10s %12s %14s\n", "reports", "peak kB", "rss kB", "frames",
                "containers", "frame ids", "container refs");
    for (const Checkpoint& c : host.checkpoints) {
        std::printf("%10ld %10ld %10ld %8zu %10zu %12ld %14ld\n", c.reports, c.peakKb, c.residentKb,
                    c.liveFrames, c.liveContainers, c.framesGiven, c.containersGiven);
    }
    std::remove(path.c_str());
    return 0;
}
