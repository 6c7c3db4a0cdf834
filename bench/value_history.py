#!/usr/bin/env python3
"""Times the value history and the data breakpoints of the time-travel mode
over the adapter's standard streams, on a recording of
make_loop_recording.sh: in the middle of the recording LOOP.QX runs a loop
whose variable I changes at each of its iterations, and nowhere else.

One adapter process; the replay runs to line 13, right after the loop, and
waits for the adapter to be idle (checkpoints built). Then, printed as
"name value" lines (milliseconds, and the adapter's CPU time meanwhile):
  history_*        evaluate of history(I), then its first page of 100 changes;
  near_forward_*   continue to the next change of I, one loop iteration
                   ahead (median of 20, from inside the loop);
  near_backward_*  reverse continue to the change before (median of 20);
  far_forward_*    continue from the first moment (after restart) to the
                   first change of I, half the recording away;
  far_backward_*   reverse continue from the end of the recording to the
                   last change of I, about as far.

Usage: value_history.py PROGRAM WORKDIR WORKSPACE ITERATIONS
Every wait has a timeout; a missing or wrong answer ends the run with status 1.
"""
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dap_session import run_scenario  # noqa: E402
from smart_breakpoints import (CLOCK_TICKS, cpu_ticks, set_loop_breakpoints, start,  # noqa: E402
                               top_line, wait_until_idle)


class Timer:
    """Wall milliseconds and adapter CPU seconds of one measured action."""

    def __init__(self, adapter):
        self.adapter = adapter

    def __enter__(self):
        self.ticks = cpu_ticks(self.adapter)
        self.start = time.monotonic()
        return self

    def __exit__(self, *_):
        self.ms = (time.monotonic() - self.start) * 1000.0
        self.cpu = (cpu_ticks(self.adapter) - self.ticks) / CLOCK_TICKS


def stop_after(adapter, command):
    """Sends the command; returns the body of its stopped event."""
    adapter.send(command, {"threadId": 1})
    return adapter.event("stopped")["body"]


def watch_i(adapter, expected_changes):
    """Evaluates history(I) and reads its first page; sets a data breakpoint on I."""
    frames = adapter.request("stackTrace", {"threadId": 1, "startFrame": 0, "levels": 1})
    frame = frames["body"]["stackFrames"][0]["id"]
    with Timer(adapter) as history:
        answer = adapter.request("evaluate", {"expression": "history(I)", "frameId": frame,
                                              "context": "repl"})
        page = adapter.request("variables", {"variablesReference": answer["body"]["variablesReference"],
                                             "filter": "indexed", "start": 0, "count": 100})
    if answer["body"]["result"] != "%d changes" % expected_changes:
        raise RuntimeError("history(I) answered %r" % answer["body"]["result"])
    if len(page["body"]["variables"]) != 100 or page["body"]["variables"][0]["value"] != "1":
        raise RuntimeError("unexpected first page: %r" % page["body"]["variables"][:2])
    print("history_ms %.2f" % history.ms)
    print("history_cpu_s %.3f" % history.cpu)
    info = adapter.request("dataBreakpointInfo", {"name": "I", "frameId": frame})
    return set_data_breakpoint(adapter, info["body"]["dataId"])


def set_data_breakpoint(adapter, data_id):
    """Replaces the data breakpoints by one on data_id (None: by none); returns
    the one there was."""
    breakpoints = [] if data_id is None else [{"dataId": data_id}]
    answer = adapter.request("setDataBreakpoints", {"breakpoints": breakpoints})
    if not all(b["verified"] for b in answer["body"]["breakpoints"]):
        raise RuntimeError("data breakpoint refused: %s" % answer["body"])
    return data_id


def near(adapter, command, name):
    walls, cpus = [], []
    for _ in range(20):
        with Timer(adapter) as timer:
            body = stop_after(adapter, command)
        if body["reason"] != "data breakpoint":
            raise RuntimeError("%s stopped for %r" % (command, body))
        walls.append(timer.ms)
        cpus.append(timer.cpu)
    print("%s_ms %.2f" % (name, statistics.median(walls)))
    print("%s_cpu_s %.3f" % (name, statistics.median(cpus)))


def far(adapter, command, name, description):
    with Timer(adapter) as timer:
        body = stop_after(adapter, command)
    if body.get("description") != description:
        raise RuntimeError("%s stopped for %r" % (command, body))
    print("%s_ms %.2f" % (name, timer.ms))
    print("%s_cpu_s %.3f" % (name, timer.cpu))


def run(program, workdir, workspace, iterations):
    adapter = start(program, workdir, workspace, True)
    adapter.response(set_loop_breakpoints(adapter, workspace, [{"line": 13}]))
    adapter.request("configurationDone")
    adapter.event("stopped")
    stop_after(adapter, "continue")
    if top_line(adapter) != 13:
        raise RuntimeError("continue did not stop at line 13")
    adapter.response(set_loop_breakpoints(adapter, workspace, []))
    wait_until_idle(adapter)
    data_id = watch_i(adapter, iterations)
    # Into the loop, then one iteration at a time each way.
    for _ in range(25):
        stop_after(adapter, "reverseContinue")
    near(adapter, "continue", "near_forward")
    near(adapter, "reverseContinue", "near_backward")
    adapter.request("restart")
    adapter.event("stopped")
    far(adapter, "continue", "far_forward", "I: NIL \u2192 1")
    set_data_breakpoint(adapter, None)
    stop_after(adapter, "continue")
    set_data_breakpoint(adapter, data_id)
    far(adapter, "reverseContinue", "far_backward",
        "I: %d \u2192 %d" % (iterations - 1, iterations))
    adapter.close()


def main():
    program, workdir, workspace, iterations = sys.argv[1:5]
    return run_scenario(workdir, lambda: run(program, workdir, workspace, int(iterations)))


if __name__ == "__main__":
    sys.exit(main())
