#!/usr/bin/env python3
"""Times watches of the time-travel mode's expressions over the adapter's
standard streams, on a recording of make_loop_recording.sh: the replay runs
to LOOP.QX line 13, right after the loop in the middle of the recording, and
waits for the adapter to be idle (checkpoints built). Then each watch is
evaluated ROUNDS times in the innermost frame (context "watch"), each
answer checked, and its round trip timed from the request to the response.

Printed as "name value" lines (milliseconds):
  chain_median_ms, chain_p99_ms   OREC:OCUST:OADDR:CCITY, a member chain
                                  three deep ("Porto");
  mixed_median_ms, mixed_p99_ms   AITEMS[2] * OREC:NVAL + LEN(AITEMS), an
                                  element, a member, arithmetic and LEN ("17").

Usage: expression_watch.py PROGRAM WORKDIR WORKSPACE [ROUNDS]
Every wait has a timeout; a missing or wrong answer ends the run with status 1.
"""
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dap_session import run_scenario  # noqa: E402
from smart_breakpoints import set_loop_breakpoints, start, top_line, wait_until_idle  # noqa: E402

WATCHES = {
    "chain": ("OREC:OCUST:OADDR:CCITY", "Porto"),
    "mixed": ("AITEMS[2] * OREC:NVAL + LEN(AITEMS)", "17"),
}


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * (len(ordered) - 1) + 0.5))]


def watches(program, workdir, workspace, rounds):
    adapter = start(program, workdir, workspace, False)
    adapter.response(set_loop_breakpoints(adapter, workspace, [{"line": 13}]))
    adapter.request("configurationDone")
    adapter.event("stopped")
    if top_line(adapter) != 13:
        raise RuntimeError("the first stop is not line 13")
    wait_until_idle(adapter)
    frames = adapter.request("stackTrace", {"threadId": 1, "startFrame": 0, "levels": 1})
    frame = frames["body"]["stackFrames"][0]["id"]
    for name, (expression, expected) in WATCHES.items():
        times = []
        for _ in range(rounds):
            sent = time.monotonic()
            answer = adapter.request("evaluate", {"expression": expression, "frameId": frame,
                                                  "context": "watch"})
            times.append((time.monotonic() - sent) * 1000.0)
            if not answer.get("success") or answer["body"]["result"] != expected:
                raise RuntimeError("%s answered %s" % (expression, answer))
        print("%s_median_ms %.3f" % (name, statistics.median(times)))
        print("%s_p99_ms %.3f" % (name, percentile(times, 0.99)))
    adapter.close()


def main():
    program, workdir, workspace = sys.argv[1:4]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 200
    return run_scenario(workdir, lambda: watches(program, workdir, workspace, rounds))


if __name__ == "__main__":
    sys.exit(main())
