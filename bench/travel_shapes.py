#!/usr/bin/env python3
"""Drives the adapter in its time-travel mode over a recording of any shape
(bench_make_shape) and times what a user of a long recording waits for,
from a fresh launch. Printed as "name value" lines:

  first_stop_s          launch to the first stop (stopOnEntry);
  first_stop_peak_kb    the adapter's peak resident memory then (the load's);
  history_after_launch_s  launch to the answer of `history(NAME)` for the
                        first variable the first stop lists, asked as soon
                        as the stop is shown;
  step_back_median_ms   stepBack from the middle of the recording, 200 times;
  reverse_continue_ms   reverseContinue from the end of the recording to a
                        breakpoint on its first step;
  goto_p50_ms, goto_p95_ms, goto_far_p95_ms
                        goto to 100 random executions of lines spread over
                        the recording, every other one at least half the
                        recording away;
  logpoint_hits, logpoint_last_output_ms
                        logpoints on the lines of the first sources, one
                        after the other, until they hit at least 10,000
                        times, set in one request a source, each with a
                        field naming that variable: from the first request
                        to the last line printed;
  peak_kb               the adapter's peak resident memory once its
                        background work is done (the log says so, or 60 s).

Usage: travel_shapes.py PROGRAM WORKDIR WORKSPACE STEPS
PROGRAM may be a wrapper (taskset). Every wait has a timeout; a missing
answer ends the run with status 1.
"""
import glob
import os
import random
import sys
import time

from dap_session import ENVIRONMENT, Adapter, run_scenario
from travel_session import percentile, timed

LOGPOINT_HITS = 10000
BACKGROUND_DONE = "time travel: background indexes done"


def source_path(workspace, number):
    return os.path.join(workspace, "src%03d.qx" % number)


def launch(program, workdir, workspace):
    adapter = Adapter(program, os.path.join(workdir, "log"))
    adapter.request("initialize", {"adapterID": "bench", "clientID": "bench"})
    began = time.monotonic()
    adapter.request("launch", {"ReplayTmpDir": workdir.rstrip("/") + "/", "replayExecId": "1",
                               "enviromentInfo": ENVIRONMENT, "workspace": workspace,
                               "timeTravel": True, "stopOnEntry": True})
    return adapter, began


def first_variable(adapter):
    """The name of the first variable the stop's innermost frame lists."""
    frames = adapter.request("stackTrace", {"threadId": 1, "startFrame": 0, "levels": 1})
    frame = frames["body"]["stackFrames"][0]
    for scope in adapter.request("scopes", {"frameId": frame["id"]})["body"]["scopes"]:
        listed = adapter.request("variables", {"variablesReference": scope["variablesReference"]})
        for variable in listed["body"]["variables"]:
            return variable["name"]
    raise RuntimeError("the first stop shows no variable")


def targets_of(adapter, workspace, number, lines):
    found = []
    for line in lines:
        answer = adapter.request("gotoTargets", {"source": {"path": source_path(workspace, number)},
                                                 "line": line})
        found += [(int(t["id"]), t["id"]) for t in answer["body"]["targets"]]
    return found


def spread_targets(adapter, workspace):
    """Executions of a few lines of sources spread over the numbers (each
    shape runs its sources at other times of the recording), at least ten."""
    found = []
    for number in range(1, 201, 9):
        found += targets_of(adapter, workspace, number, (2, 97, 233))
    # A short run: more lines of the first sources, until there are ten.
    for number in range(1, 201):
        if len(found) >= 10:
            break
        found += targets_of(adapter, workspace, number, range(3, 402, 7))
    if len(found) < 10:
        raise RuntimeError("fewer than ten goto targets")
    return sorted(set(found))


def gotos(adapter, moments, steps):
    chooser = random.Random(7)
    times, far, position = [], [], None
    for i in range(100):
        candidates = moments
        if i % 2 == 1 and position is not None:
            candidates = [t for t in moments if abs(t[0] - position) >= steps // 2] or moments
        moment, target = chooser.choice(candidates)
        took = timed(adapter, "goto", {"threadId": 1, "targetId": target})
        times.append(took)
        if i % 2 == 1:
            far.append(took)
        position = moment
    print("goto_p50_ms %.3f" % percentile(times, 0.5))
    print("goto_p95_ms %.3f" % percentile(times, 0.95))
    print("goto_far_p95_ms %.3f" % percentile(far, 0.95))
    return moments[len(moments) // 2][1]


def logpoints(adapter, workspace, name):
    """Sources whose lines together hit at least LOGPOINT_HITS times, each set
    in one request; the time from the first request to the last line."""
    plans, hits = [], 0
    for number in range(1, 201):
        lines = []
        ran = adapter.request("breakpointLocations", {
            "source": {"path": source_path(workspace, number)}, "line": 2, "endLine": 401})
        for line in sorted({b["line"] for b in ran["body"]["breakpoints"]}):
            answer = adapter.request("gotoTargets", {
                "source": {"path": source_path(workspace, number)}, "line": line})
            if answer["body"]["targets"]:
                lines.append(line)
                hits += min(len(answer["body"]["targets"]), 10000)
            if hits >= LOGPOINT_HITS:
                break
        if lines:
            plans.append((number, lines))
        if hits >= LOGPOINT_HITS:
            break
    sent = time.monotonic()
    # Each answer is read before the next request (as the lines come, they
    # are kept): a client that only writes would fill the adapter's output.
    for number, lines in plans:
        adapter.request("setBreakpoints", {
            "source": {"path": source_path(workspace, number)}, "lines": lines,
            "breakpoints": [{"line": line, "logMessage": "%s={%s}" % (name, name)}
                            for line in lines]})
    for _ in range(hits):
        adapter.wait_for(lambda m: m.get("event") == "output" and
                         m["body"].get("category") == "console")
    print("logpoint_hits %d" % hits)
    print("logpoint_last_output_ms %.3f" % ((time.monotonic() - sent) * 1000.0))
    for number, _ in plans:
        adapter.request("setBreakpoints", {"source": {"path": source_path(workspace, number)},
                                           "lines": [], "breakpoints": []})


def wait_background(workdir, timeout=60.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for log in glob.glob(os.path.join(workdir, "log", "*.log")):
            with open(log, errors="replace") as text:
                if BACKGROUND_DONE in text.read():
                    return True
        time.sleep(0.1)
    return False


def shapes(program, workdir, workspace, steps):
    adapter, began = launch(program, workdir, workspace)
    adapter.request("configurationDone")
    adapter.event("stopped")
    print("first_stop_s %.4f" % (time.monotonic() - began))
    print("first_stop_peak_kb %d" % adapter.status_kb("VmHWM"))
    name = first_variable(adapter)
    history = adapter.request("evaluate", {"expression": "history(%s)" % name, "context": "repl"})
    print("history_after_launch_s %.4f" % (time.monotonic() - began))
    if not history.get("success"):
        raise RuntimeError("history refused: %s" % history.get("message"))

    middle = gotos(adapter, spread_targets(adapter, workspace), steps)
    timed(adapter, "goto", {"threadId": 1, "targetId": middle})
    backs = [timed(adapter, "stepBack") for _ in range(200)]
    print("step_back_median_ms %.3f" % percentile(backs, 0.5))

    adapter.request("continue", {"threadId": 1})
    adapter.event("stopped")  # the end of the recording
    adapter.request("setBreakpoints", {"source": {"path": source_path(workspace, 1)},
                                       "lines": [1], "breakpoints": [{"line": 1}]})
    print("reverse_continue_ms %.3f" % timed(adapter, "reverseContinue"))
    adapter.request("setBreakpoints", {"source": {"path": source_path(workspace, 1)},
                                       "lines": [], "breakpoints": []})

    logpoints(adapter, workspace, name)
    print("background_done %d" % (1 if wait_background(workdir) else 0))
    print("peak_kb %d" % adapter.status_kb("VmHWM"))
    adapter.close()


def main():
    program, workdir, workspace, steps = sys.argv[1:5]
    return run_scenario(workdir, lambda: shapes(program, workdir, workspace, int(steps)))


if __name__ == "__main__":
    sys.exit(main())
