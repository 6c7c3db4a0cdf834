#!/usr/bin/env python3
"""Step latency through the real program: from writing a `next` request to
reading its `stopped` event, over the adapter's standard streams, and the CPU
the replay thread spends while the replay stays stopped.

Generates a recording of STEPS + 10 moments in one source (all at level 1),
stops at the first moment, then times STEPS `next` requests one after the
other and prints the median, 95th percentile and maximum; then leaves the
replay stopped for IDLE seconds and prints the CPU time of each thread.

Usage: step_latency_program.py PROGRAM [STEPS=500] [IDLE=3]
Goals: median under 2 ms; CPU near zero while stopped.
"""
import json
import os
import select
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

TIMEOUT = 30.0
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def make_recording(path, moments):
    db = sqlite3.connect(path)
    db.executescript("""
        CREATE TABLE SOURCE (ID INTEGER PRIMARY KEY, SOURCENAME TEXT, COMPILEDATE TEXT);
        CREATE TABLE STACK_FRAME (ID INTEGER PRIMARY KEY, SOURCEID INTEGER, FUNCTIONNAME TEXT);
        CREATE TABLE STACK_MOMENT (ID INTEGER PRIMARY KEY, STACKFRAMEID INTEGER,
            SOURCELINE INTEGER, STACKLEVEL INTEGER, TIMELINEID INTEGER, TIMESTAMP INTEGER);
        CREATE TABLE TIMELINE (ID INTEGER PRIMARY KEY, TARGETID INTEGER,
            CURRENTSTACKMOMENTID INTEGER);
        CREATE TABLE VARIABLE (ID INTEGER PRIMARY KEY, MODIFIER TEXT, NAME TEXT,
            TREELEVEL INTEGER);
        CREATE TABLE VARIABLE_VALUE (ID INTEGER PRIMARY KEY, TYPE TEXT, VALUEASSTRING TEXT);
        CREATE TABLE VARIABLEMOMENTENTITY (ID INTEGER PRIMARY KEY, VARIABLEID INTEGER,
            VALUEID INTEGER, STACKMOMENTID INTEGER, TIMELINESTARTID INTEGER, PARENTID INTEGER);
        INSERT INTO SOURCE VALUES (1, 'STEP.QX', '');
        INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN');
    """)
    db.executemany("INSERT INTO STACK_MOMENT VALUES (?, 1, ?, 1, ?, ?)",
                   ((i, 1 + i % 50, i, i) for i in range(1, moments + 1)))
    db.execute("INSERT INTO TIMELINE SELECT ID, 1, ID FROM STACK_MOMENT")
    db.commit()
    db.close()


class Adapter:
    def __init__(self, program, log_dir):
        self.process = subprocess.Popen([program], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE,
                                        env=dict(os.environ, TMPDIR=log_dir))
        self.seq = 0
        self.buffer = b""

    def send(self, command, arguments=None):
        self.seq += 1
        message = {"seq": self.seq, "type": "request", "command": command}
        if arguments is not None:
            message["arguments"] = arguments
        body = json.dumps(message).encode()
        os.write(self.process.stdin.fileno(),
                 b"Content-Length: %d\r\n\r\n" % len(body) + body)
        return self.seq

    def read(self):
        deadline = time.monotonic() + TIMEOUT
        while True:
            end = self.buffer.find(b"\r\n\r\n")
            if end >= 0:
                length = int(self.buffer[:end].split(b":")[1])
                if len(self.buffer) >= end + 4 + length:
                    body = self.buffer[end + 4:end + 4 + length]
                    self.buffer = self.buffer[end + 4 + length:]
                    return json.loads(body)
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise TimeoutError("no message from the adapter")
            if select.select([self.process.stdout], [], [], remaining)[0]:
                chunk = os.read(self.process.stdout.fileno(), 1 << 16)
                if not chunk:
                    raise EOFError("the adapter closed its output")
                self.buffer += chunk

    def until(self, match):
        while True:
            message = self.read()
            if match(message):
                return message

    def request(self, command, arguments=None):
        seq = self.send(command, arguments)
        return self.until(lambda m: m.get("type") == "response" and m["request_seq"] == seq)

    def stopped(self):
        return self.until(lambda m: m.get("event") in ("stopped", "terminated"))


def thread_cpu_seconds(pid):
    result = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/stat" % (pid, tid)) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        result[int(tid)] = (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
    return result


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    program = sys.argv[1]
    steps = int(sys.argv[2]) if len(sys.argv) > 2 else 500
    idle = float(sys.argv[3]) if len(sys.argv) > 3 else 3.0
    with tempfile.TemporaryDirectory() as work:
        make_recording(os.path.join(work, "tmp.rpl"), steps + 10)
        workspace = os.path.join(work, "ws")
        os.mkdir(workspace)
        source = os.path.join(workspace, "step.qx")
        open(source, "w").close()
        adapter = Adapter(program, work)
        adapter.request("initialize", {"adapterID": "bench"})
        environment = {"selectedEnvironment": "e", "environments": [{"environment": "e"}]}
        adapter.request("launch", {"ReplayTmpDir": work + "/", "replayExecId": "1",
                                   "enviromentInfo": json.dumps(environment),
                                   "workspace": workspace})
        adapter.request("setBreakpoints", {"source": {"path": source},
                                           "breakpoints": [{"line": 2}], "lines": [2]})
        adapter.request("configurationDone")
        if adapter.stopped().get("event") != "stopped":
            raise RuntimeError("the replay did not stop at its breakpoint")

        latencies = []
        for _ in range(steps):
            start = time.perf_counter()
            adapter.send("next", {"threadId": 1})
            event = adapter.stopped()
            latencies.append((time.perf_counter() - start) * 1000.0)
            if event.get("event") != "stopped":
                raise RuntimeError("the replay ended before the last step")
        latencies.sort()
        print("steps                       %d" % steps)
        print("next -> stopped median      %.3f ms" % statistics.median(latencies))
        print("next -> stopped p95         %.3f ms" % latencies[int(len(latencies) * 0.95) - 1])
        print("next -> stopped max         %.3f ms" % latencies[-1])

        pid = adapter.process.pid
        before = thread_cpu_seconds(pid)
        time.sleep(idle)
        after = thread_cpu_seconds(pid)
        for tid in sorted(after):
            name = "request thread" if tid == pid else "replay thread "
            used = after[tid] - before.get(tid, 0.0)
            print("%s CPU stopped %.1f s: %.3f s (%d)" % (name, idle, used, tid))
        adapter.process.stdin.close()
        status = adapter.process.wait(timeout=TIMEOUT)
        print("exit status                 %d" % status)
        return 0 if status == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
