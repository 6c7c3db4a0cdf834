#!/usr/bin/env python3
"""Times the breakpoints of the time-travel mode over the adapter's standard
streams, on a recording of make_loop_recording.sh: LOOP.QX line 11 runs once
per iteration of a loop in the middle of the recording, I taking the
iteration's number at every run.

Scenarios (one adapter process each), printed as "name value" lines:
  logpoint   the replay stands at the first moment; a logpoint on line 11
             printing I is set right after the first stop, while the adapter
             still builds its checkpoints behind the load ("early_"), then
             changed once the adapter is idle, which prints it again: for
             each, the setBreakpoints answer and the last of its output events
             (one per iteration) after the request, and the adapter's CPU time
             meanwhile;
  condition  the replay stands at line 9, right before the loop, the adapter
             idle; a condition on line 11 that reads I and is false at every
             iteration, and a breakpoint on line 13 after the loop: continue
             to its stopped event (the condition evaluated at every iteration
             on the way), and the adapter's CPU time meanwhile;
  access     the same with a condition that reads an element of the array
             AITEMS and a member of the object OREC (and I) at every
             iteration, with arithmetic.

The CPU times tell the adapter's own cost apart from waiting for a shared
processor.

Usage: smart_breakpoints.py PROGRAM WORKDIR WORKSPACE SCENARIO ITERATIONS
Every wait has a timeout; a missing or wrong answer ends the run with status 1.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dap_session import ENVIRONMENT, TIMEOUT, Adapter, run_scenario  # noqa: E402

LOOP_SOURCE = "loop.qx"
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def start(program, workdir, workspace, stop_on_entry):
    adapter = Adapter(program, os.path.join(workdir, "log"))
    adapter.request("initialize", {"adapterID": "bench", "clientID": "bench"})
    launch = adapter.request("launch", {"ReplayTmpDir": workdir.rstrip("/") + "/",
                                        "replayExecId": "1", "enviromentInfo": ENVIRONMENT,
                                        "workspace": workspace, "timeTravel": True,
                                        "stopOnEntry": stop_on_entry})
    if not launch.get("success"):
        raise RuntimeError("launch failed: %s" % launch.get("message"))
    return adapter


def set_loop_breakpoints(adapter, workspace, breakpoints):
    return adapter.send("setBreakpoints", {
        "source": {"name": LOOP_SOURCE, "path": os.path.join(workspace, LOOP_SOURCE)},
        "lines": [b["line"] for b in breakpoints], "breakpoints": breakpoints})


def cpu_ticks(adapter):
    with open("/proc/%d/stat" % adapter.process.pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def wait_until_idle(adapter):
    """Waits until the adapter has spent no CPU for half a second: the load
    and the checkpoints behind it are done."""
    deadline = time.monotonic() + TIMEOUT
    before = cpu_ticks(adapter)
    while time.monotonic() < deadline:
        time.sleep(0.5)
        now = cpu_ticks(adapter)
        if now == before:
            return
        before = now
    raise RuntimeError("the adapter never became idle")


def take_outputs(adapter, count):
    """Waits for count output events; returns the last one."""
    deadline = time.monotonic() + TIMEOUT
    seen, last = 0, None
    while True:
        kept = []
        for message in adapter.messages:
            if message.get("event") == "output":
                seen, last = seen + 1, message
            else:
                kept.append(message)
        adapter.messages = kept
        if seen >= count:
            return last
        if not adapter._read(deadline) and time.monotonic() > deadline:
            raise RuntimeError("%d of %d output events" % (seen, count))


def top_line(adapter):
    frames = adapter.request("stackTrace", {"threadId": 1, "startFrame": 0, "levels": 1})
    return frames["body"]["stackFrames"][0]["line"]


def print_logpoint(adapter, workspace, iterations, message, prefix):
    ticks = cpu_ticks(adapter)
    sent = time.monotonic()
    seq = set_loop_breakpoints(adapter, workspace, [{"line": 11, "logMessage": message}])
    adapter.response(seq)
    answered = time.monotonic() - sent
    last = take_outputs(adapter, iterations)
    done = time.monotonic() - sent
    if not last["body"]["output"].endswith(" %s\n" % message.replace("{I}", str(iterations))):
        raise RuntimeError("unexpected last line: %r" % last["body"]["output"])
    print("logpoint_%sresponse_s %.4f" % (prefix, answered))
    print("logpoint_%sall_output_s %.4f" % (prefix, done))
    print("logpoint_%scpu_s %.2f" % (prefix, (cpu_ticks(adapter) - ticks) / CLOCK_TICKS))


def logpoint(program, workdir, workspace, iterations):
    adapter = start(program, workdir, workspace, True)
    adapter.request("configurationDone")
    adapter.event("stopped")
    print_logpoint(adapter, workspace, iterations, "I={I}", "early_")
    wait_until_idle(adapter)
    print_logpoint(adapter, workspace, iterations, "again I={I}", "")
    print("logpoint_lines %d" % iterations)
    adapter.close()


def condition(program, workdir, workspace, _, text="I < 0", prefix="condition"):
    adapter = start(program, workdir, workspace, False)
    adapter.response(set_loop_breakpoints(adapter, workspace, [{"line": 9}]))
    adapter.request("configurationDone")
    adapter.event("stopped")
    if top_line(adapter) != 9:
        raise RuntimeError("the first stop is not line 9")
    answer = adapter.response(set_loop_breakpoints(
        adapter, workspace, [{"line": 11, "condition": text}, {"line": 13}]))
    if not all(b["verified"] for b in answer["body"]["breakpoints"]):
        raise RuntimeError("breakpoints refused: %s" % answer["body"])
    wait_until_idle(adapter)
    ticks = cpu_ticks(adapter)
    sent = time.monotonic()
    adapter.send("continue", {"threadId": 1})
    adapter.event("stopped")
    print("%s_continue_s %.4f" % (prefix, time.monotonic() - sent))
    print("%s_continue_cpu_s %.2f" % (prefix, (cpu_ticks(adapter) - ticks) / CLOCK_TICKS))
    if top_line(adapter) != 13:
        raise RuntimeError("continue did not stop at line 13")
    adapter.close()


def access(program, workdir, workspace, iterations):
    condition(program, workdir, workspace, iterations, "AITEMS[2] + OREC:NVAL = -I", "access")


def main():
    program, workdir, workspace, scenario, iterations = sys.argv[1:6]
    scenarios = {"logpoint": logpoint, "condition": condition, "access": access}
    return run_scenario(
        workdir, lambda: scenarios[scenario](program, workdir, workspace, int(iterations)))


if __name__ == "__main__":
    sys.exit(main())
