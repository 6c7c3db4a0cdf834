#!/usr/bin/env python3
"""Times the sessions of one recording with and without its index file.

Scenarios (one adapter process each), printed as "name value" lines:
  first   the first open (no index yet): launch to the first stop (a
          breakpoint at step 1) and the adapter's peak memory then; the time
          until the index file is written and its size; the adapter's peak
          memory once it is;
  later   a later open: launch to the first stop, and the resident memory then;
  travel  the first time-travel open on the index: launch to the first stop;
          the time until its time-travel index file is written beside the
          index, its size, and the adapter's peak memory then;
  gotos   a later open in the time-travel mode (on both files): launch to
          the first stop, 1,000 gotos (QX_INDEX_GOTOS)
          to random executions of lines spread over the recording (p50, p95),
          and the resident memory (RssAnon + RssFile) after them.

The cache folder is $XDG_CACHE_HOME/qxreplay (the caller sets it).
Usage: index_session.py PROGRAM WORKDIR WORKSPACE SCENARIO
"""
import glob
import os
import random
import sys
import time

from dap_session import ENVIRONMENT, Adapter, set_breakpoints
from travel_session import executions, percentile, timed


def launch(program, workdir, workspace, travel):
    adapter = Adapter(program, os.path.join(workdir, "log"))
    adapter.request("initialize", {"adapterID": "bench", "clientID": "bench"})
    began = time.monotonic()
    arguments = {"ReplayTmpDir": workdir.rstrip("/") + "/", "replayExecId": "1",
                 "enviromentInfo": ENVIRONMENT, "workspace": workspace, "stopOnEntry": travel}
    if travel:
        arguments["timeTravel"] = True
    launched = adapter.request("launch", arguments)
    if not launched.get("success"):
        raise RuntimeError("launch failed: %s" % launched.get("message"))
    return adapter, began


def first_stop(program, workdir, workspace):
    adapter, began = launch(program, workdir, workspace, False)
    set_breakpoints(adapter, workspace, {"src001.qx": [1]})
    adapter.request("configurationDone")
    adapter.event("stopped")
    return adapter, time.monotonic() - began


TRAVEL_SUFFIX = "-travel.qxi"


def cache_files(travel=False):
    folder = os.path.join(os.environ["XDG_CACHE_HOME"], "qxreplay")
    indexes = [f for f in glob.glob(os.path.join(folder, "*.qxi"))
               if f.endswith(TRAVEL_SUFFIX) == travel]
    return indexes, glob.glob(os.path.join(folder, "*.tmp"))


def wait_written(travel):
    began = time.monotonic()
    while True:
        indexes, partial = cache_files(travel)
        if indexes and not partial:
            return indexes[0], time.monotonic() - began
        if time.monotonic() - began > 3600:
            raise RuntimeError("no index written")
        time.sleep(0.05)


def first(program, workdir, workspace):
    adapter, took = first_stop(program, workdir, workspace)
    print("first_open_first_stop_s %.4f" % took)
    print("first_open_peak_at_stop_mb %.1f" % (adapter.status_kb("VmHWM") / 1024.0))
    index, took = wait_written(False)
    print("index_written_after_stop_s %.3f" % took)
    print("index_bytes %d" % os.path.getsize(index))
    print("first_open_peak_mb %.1f" % (adapter.status_kb("VmHWM") / 1024.0))
    adapter.close()


def later(program, workdir, workspace):
    adapter, took = first_stop(program, workdir, workspace)
    print("later_open_first_stop_s %.4f" % took)
    print("later_open_resident_at_stop_mb %.1f" % (adapter.status_kb("VmRSS") / 1024.0))
    adapter.close()


def travel(program, workdir, workspace):
    adapter, began = launch(program, workdir, workspace, True)
    adapter.request("configurationDone")
    adapter.event("stopped")
    print("travel_first_open_first_stop_s %.4f" % (time.monotonic() - began))
    index, took = wait_written(True)
    print("travel_index_written_after_stop_s %.3f" % took)
    print("travel_index_bytes %d" % os.path.getsize(index))
    print("travel_first_open_peak_mb %.1f" % (adapter.status_kb("VmHWM") / 1024.0))
    adapter.close()


def gotos(program, workdir, workspace):
    adapter, began = launch(program, workdir, workspace, True)
    adapter.request("configurationDone")
    adapter.event("stopped")
    print("travel_later_open_first_stop_s %.4f" % (time.monotonic() - began))
    targets = [t for source in ("src050.qx", "src120.qx", "src180.qx")
               for t in executions(adapter, workspace, source)]
    chooser = random.Random(11)
    count = int(os.environ.get("QX_INDEX_GOTOS", "1000"))
    times = [timed(adapter, "goto", {"threadId": 1, "targetId": chooser.choice(targets)["id"]})
             for _ in range(count)]
    print("gotos %d" % count)
    print("goto_random_p50_ms %.3f" % percentile(times, 0.5))
    print("goto_random_p95_ms %.3f" % percentile(times, 0.95))
    resident = adapter.status_kb("RssAnon") + adapter.status_kb("RssFile")
    print("resident_after_gotos_mb %.1f" % (resident / 1024.0))
    adapter.close()


if __name__ == "__main__":
    program, workdir, workspace, scenario = sys.argv[1:5]
    {"first": first, "later": later, "travel": travel, "gotos": gotos}[scenario](program, workdir, workspace)
