#!/usr/bin/env python3
"""Drives the adapter over its standard streams and times a debug session.

Scenarios (one adapter process each), printed as "name value" lines:
  session      launch to the first stop (a breakpoint at step 1) and the resident
               memory then, the median and p99 of N `next` requests to their
               `stopped` events (none for N 0), `continue` to `terminated`,
               and the adapter's peak resident memory at the end;
  breakpoints  `configurationDone` with N breakpoints (some at lines never
               executed), request to response;
  quiet        a replay whose workspace holds only the first step's source:
               every moment is reported, few stop; resident memory at the
               first stop (the load done) against the highest seen later;
  late         launch to a first stop near the end of a recording of
               make_span_recording.sh: a breakpoint on line 9 of WORK.QX, which
               only the second-to-last step runs;
  relaunch     the same recording launched N times in one adapter, each run to
               its first stop: resident memory after each (a relaunch must
               release the replay it replaces).

Usage: dap_session.py PROGRAM WORKDIR WORKSPACE SCENARIO [ARG]
Every wait has a timeout; a missing answer ends the run with status 1.
"""
import json
import os
import select
import subprocess
import sys
import time

TIMEOUT = 600.0
ENVIRONMENT = '{"selectedEnvironment":"e","environments":[{"environment":"e"}]}'


class Adapter:
    def __init__(self, program, log_dir):
        env = dict(os.environ, TMPDIR=log_dir)
        self.process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, env=env)
        self.pending = bytearray()
        self.messages = []
        # When each message's frame had come whole, by its seq: the time
        # before the client parsed it.
        self.arrivals = {}
        self.seq = 0

    def send(self, command, arguments=None):
        self.seq += 1
        body = {"seq": self.seq, "type": "request", "command": command}
        if arguments is not None:
            body["arguments"] = arguments
        data = json.dumps(body).encode()
        self.process.stdin.write(b"Content-Length: %d\r\n\r\n" % len(data) + data)
        self.process.stdin.flush()
        return self.seq

    def _read(self, deadline):
        fd = self.process.stdout.fileno()
        ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            return False
        chunk = os.read(fd, 1 << 20)
        if not chunk:
            raise RuntimeError("adapter closed stdout")
        # A bytearray grows in place, and the header is looked for at its
        # start only: a frame of many megabytes arrives in time linear in it.
        self.pending += chunk
        while True:
            end = self.pending.find(b"\r\n\r\n", 0, 1024)
            if end < 0:
                break
            length = int(bytes(self.pending[:end]).split(b":")[1])
            if len(self.pending) < end + 4 + length:
                break
            arrived = time.monotonic()
            message = json.loads(bytes(self.pending[end + 4:end + 4 + length]))
            if isinstance(message, dict):
                self.arrivals[message.get("seq")] = arrived
            self.messages.append(message)
            del self.pending[:end + 4 + length]
        return True

    def wait_for(self, match, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while True:
            for index, message in enumerate(self.messages):
                if match(message):
                    del self.messages[index]
                    return message
            if time.monotonic() > deadline or (not self._read(deadline) and
                                               time.monotonic() > deadline):
                raise RuntimeError("no answer in time")

    def response(self, seq):
        return self.wait_for(lambda m: m.get("type") == "response" and m.get("request_seq") == seq)

    def event(self, name):
        return self.wait_for(lambda m: m.get("type") == "event" and m.get("event") == name)

    def request(self, command, arguments=None):
        return self.response(self.send(command, arguments))

    def status_kb(self, field):
        with open("/proc/%d/status" % self.process.pid) as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        return 0

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=60)


def start(program, workdir, workspace):
    adapter = Adapter(program, os.path.join(workdir, "log"))
    adapter.request("initialize", {"adapterID": "bench", "clientID": "bench"})
    began = time.monotonic()
    launch = adapter.request("launch", {"ReplayTmpDir": workdir.rstrip("/") + "/",
                                        "replayExecId": "1", "enviromentInfo": ENVIRONMENT,
                                        "stopOnEntry": False, "workspace": workspace})
    if not launch.get("success"):
        raise RuntimeError("launch failed: %s" % launch.get("message"))
    return adapter, began


def set_breakpoints(adapter, workspace, lines_by_source):
    for source, lines in lines_by_source.items():
        adapter.request("setBreakpoints", {
            "source": {"name": source, "path": os.path.join(workspace, source)},
            "lines": lines, "breakpoints": [{"line": line} for line in lines]})


def first_source():
    """The source of step 1, as the recording generator places it."""
    return "src%03d.qx" % 1


def session(program, workdir, workspace, steps):
    adapter, began = start(program, workdir, workspace)
    set_breakpoints(adapter, workspace, {first_source(): [1]})
    adapter.request("configurationDone")
    adapter.event("stopped")
    print("first_stop_s %.4f" % (time.monotonic() - began))
    print("first_stop_rss_kb %d" % adapter.status_kb("VmRSS"))
    latencies = []
    for _ in range(steps):
        sent = time.monotonic()
        adapter.send("next", {"threadId": 1})
        adapter.event("stopped")
        latencies.append((time.monotonic() - sent) * 1000.0)
    latencies.sort()
    if latencies:
        print("next_median_ms %.3f" % latencies[len(latencies) // 2])
        print("next_p99_ms %.3f" % latencies[len(latencies) * 99 // 100])
    sent = time.monotonic()
    adapter.send("continue", {"threadId": 1})
    adapter.event("terminated")
    print("continue_s %.4f" % (time.monotonic() - sent))
    print("peak_kb %d" % adapter.status_kb("VmHWM"))
    adapter.close()


def breakpoints(program, workdir, workspace, count):
    adapter, _ = start(program, workdir, workspace)
    # Three lines in four were executed in their source; the rest never were.
    wanted = {}
    for i in range(count):
        source = "src%03d.qx" % (1 + (i * 37) % 200)
        line = 2 + (i * 53) % 400 if i % 4 else 500 + i
        wanted.setdefault(source, []).append(line)
    set_breakpoints(adapter, workspace, wanted)
    sent = time.monotonic()
    adapter.request("configurationDone")
    print("configuration_done_s %.4f" % (time.monotonic() - sent))
    adapter.close()


def quiet(program, workdir, workspace, _):
    # WORKSPACE holds only the source of step 1: after the first stop every
    # moment is reported, and only the rare moments in that source stop.
    adapter, _ = start(program, workdir, workspace)
    set_breakpoints(adapter, workspace, {first_source(): [1]})
    adapter.request("configurationDone")
    adapter.event("stopped")
    began = time.monotonic()
    resident = [adapter.status_kb("VmRSS")]
    while True:
        adapter.send("stepIn", {"threadId": 1})
        event = adapter.wait_for(lambda m: m.get("event") in ("stopped", "terminated"))
        resident.append(adapter.status_kb("VmRSS"))
        if event["event"] == "terminated":
            break
    # The first half fills the symbol tree (every function is met); the
    # second half shows what the reports themselves keep.
    print("quiet_run_s %.4f" % (time.monotonic() - began))
    print("quiet_stops %d" % (len(resident) - 1))
    print("quiet_rss_first_stop_kb %d" % resident[0])
    print("quiet_rss_middle_kb %d" % resident[len(resident) // 2])
    print("quiet_rss_max_kb %d" % max(resident))
    adapter.close()


def late(program, workdir, workspace, _):
    adapter, began = start(program, workdir, workspace)
    set_breakpoints(adapter, workspace, {"work.qx": [9]})
    adapter.request("configurationDone")
    adapter.event("stopped")
    print("late_first_stop_s %.4f" % (time.monotonic() - began))
    adapter.close()


def relaunch(program, workdir, workspace, count):
    adapter, _ = start(program, workdir, workspace)
    resident = []
    for run in range(max(count, 2)):
        if run > 0:
            adapter.request("launch", {"ReplayTmpDir": workdir.rstrip("/") + "/",
                                       "replayExecId": "1", "enviromentInfo": ENVIRONMENT,
                                       "workspace": workspace})
        set_breakpoints(adapter, workspace, {first_source(): [1]})
        adapter.request("configurationDone")
        adapter.event("stopped")
        resident.append(adapter.status_kb("VmRSS"))
    print("relaunch_rss_first_kb %d" % resident[0])
    print("relaunch_rss_last_kb %d" % resident[-1])
    print("relaunch_count %d" % len(resident))
    adapter.close()


def run_scenario(workdir, scenario):
    """Runs scenario() with WORKDIR/log made: the exit status, 1 with the
    error on stderr when the adapter failed to answer or the arguments were
    wrong (an unknown scenario name included)."""
    os.makedirs(os.path.join(workdir, "log"), exist_ok=True)
    try:
        scenario()
    except (RuntimeError, OSError, ValueError, KeyError) as error:
        print("error %s" % error, file=sys.stderr)
        return 1
    return 0


def main():
    program, workdir, workspace, scenario = sys.argv[1:5]
    argument = int(sys.argv[5]) if len(sys.argv) > 5 else 0
    scenarios = {"session": session, "breakpoints": breakpoints, "quiet": quiet,
                 "late": late, "relaunch": relaunch}
    return run_scenario(
        workdir, lambda: scenarios[scenario](program, workdir, workspace, argument))


if __name__ == "__main__":
    sys.exit(main())
