#!/usr/bin/env python3
"""Drives the adapter in its time-travel mode over its standard streams and
times the commands that go back and jump, from a fresh launch.

Scenarios (one adapter process each), printed as "name value" lines:
  travel   on a bench recording (bench/make_recording.sh): step back from the
           middle (median, p95), reverse continue across the whole recording
           (from its end to a breakpoint at its first step), goto to random
           executions of a line (half of them at least 500k steps away: p50,
           p95) and restart;
  span     on a recording whose one call spans all but its first and last
           steps: a step back over that call, and the stack, scopes and
           variables of a caller frame whose call lies about a million steps
           back.

Usage: travel_session.py PROGRAM WORKDIR WORKSPACE SCENARIO
Every wait has a timeout; a missing answer ends the run with status 1.
"""
import os
import random
import sys
import time

from dap_session import ENVIRONMENT, Adapter, run_scenario, set_breakpoints


def launch(program, workdir, workspace):
    adapter = Adapter(program, os.path.join(workdir, "log"))
    adapter.request("initialize", {"adapterID": "bench", "clientID": "bench"})
    adapter.request("launch", {"ReplayTmpDir": workdir.rstrip("/") + "/", "replayExecId": "1",
                               "enviromentInfo": ENVIRONMENT, "workspace": workspace,
                               "timeTravel": True, "stopOnEntry": True})
    return adapter


def timed(adapter, command, arguments=None):
    """Milliseconds from the command to its stopped event."""
    sent = time.monotonic()
    adapter.request(command, arguments if arguments is not None else {"threadId": 1})
    adapter.event("stopped")
    return (time.monotonic() - sent) * 1000.0


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * (len(ordered) - 1) + 0.5))]


def executions(adapter, workspace, source):
    """The goto targets of the first line of the source that ran at least ten
    times; on a recording too short for that, those of all its lines."""
    every = []
    for line in range(2, 402):
        targets = adapter.request("gotoTargets", {"source": {"path": os.path.join(workspace, source)},
                                                  "line": line})["body"]["targets"]
        if len(targets) >= 10:
            return targets
        every += targets
    if len(every) < 2:
        raise RuntimeError("%s ran fewer than two lines" % source)
    return sorted(every, key=lambda target: int(target["id"]))


def travel(program, workdir, workspace):
    adapter = launch(program, workdir, workspace)
    adapter.request("configurationDone")
    adapter.event("stopped")
    # The middle of the recording: an execution of a line about halfway through.
    targets = executions(adapter, workspace, "src100.qx")
    timed(adapter, "goto", {"threadId": 1, "targetId": targets[len(targets) // 2]["id"]})
    backs = [timed(adapter, "stepBack") for _ in range(200)]
    print("step_back_median_ms %.3f" % percentile(backs, 0.5))
    print("step_back_p95_ms %.3f" % percentile(backs, 0.95))

    # Reverse continue from the end to a breakpoint at the first step only.
    adapter.request("continue", {"threadId": 1})
    adapter.event("stopped")  # the end of the recording
    set_breakpoints(adapter, workspace, {"src001.qx": [1]})
    print("reverse_continue_whole_ms %.3f" % timed(adapter, "reverseContinue"))
    set_breakpoints(adapter, workspace, {"src001.qx": []})

    # Goto: executions of one line spread over the recording.
    moments = sorted((int(t["id"]), t) for t in executions(adapter, workspace, "src050.qx"))
    chooser = random.Random(7)
    times, far = [], []
    position = None
    for i in range(100):
        if i % 2 == 1 and position is not None:
            candidates = [t for m, t in moments if abs(m - position) >= 500000]
        else:
            candidates = [t for _, t in moments]
        if not candidates:
            candidates = [t for _, t in moments]
        target = chooser.choice(candidates)
        took = timed(adapter, "goto", {"threadId": 1, "targetId": target["id"]})
        times.append(took)
        if i % 2 == 1:
            far.append(took)
        position = int(target["id"])
    print("goto_p50_ms %.3f" % percentile(times, 0.5))
    print("goto_p95_ms %.3f" % percentile(times, 0.95))
    print("goto_far_p95_ms %.3f" % percentile(far or times, 0.95))
    print("goto_targets %d" % len(moments))
    print("restart_ms %.3f" % timed(adapter, "restart", {}))
    adapter.close()


def span(program, workdir, workspace):
    adapter = launch(program, workdir, workspace)
    adapter.request("configurationDone")
    adapter.event("stopped")  # the entry: MAIN line 1
    # To the last moment, back in MAIN, then one step back over the call.
    adapter.request("continue", {"threadId": 1})
    adapter.event("stopped")
    print("step_back_over_call_ms %.3f" % timed(adapter, "stepBack"))
    # Deep in the call, at its end: the outermost caller's call is a million
    # steps back.
    set_breakpoints(adapter, workspace, {"work.qx": [9]})
    timed(adapter, "continue")
    sent = time.monotonic()
    frames = adapter.request("stackTrace", {"threadId": 1, "startFrame": 0, "levels": 0})
    caller = frames["body"]["stackFrames"][-1]
    scopes = adapter.request("scopes", {"frameId": caller["id"]})["body"]["scopes"]
    for scope in scopes:
        adapter.request("variables", {"variablesReference": scope["variablesReference"]})
    print("caller_frame_ms %.3f" % ((time.monotonic() - sent) * 1000.0))
    adapter.close()


def main():
    program, workdir, workspace, scenario = sys.argv[1:5]
    scenarios = {"travel": travel, "span": span}
    return run_scenario(workdir, lambda: scenarios[scenario](program, workdir, workspace))


if __name__ == "__main__":
    sys.exit(main())
