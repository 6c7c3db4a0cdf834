#!/usr/bin/env python3
"""Hostile requests and recordings at full size, in both modes.

Builds one recording (sqlite3 module) whose MAIN.QX runs lines 1 to LINES,
holds an array of ELEMENTS elements, a value text of TEXT_MB megabytes and a
moment on a line beyond 32 bits, then drives the adapter over its standard
streams, one adapter per case and mode, and prints one table row per case:
the request's time to its response, the time to the answer of a `threads`
request sent right behind it, the adapter's peak resident memory (VmHWM) at
the stop before the request and how much the request raised it, the size
of the response's frame, and what the response said. Every case is sent at
a stop at line 2, the recording loaded, so the time is the request's own.

Usage: request_hardening.py PROGRAM WORKDIR [--small] [--skip TEXT]... [--only TEXT]...
       request_hardening.py PROGRAM WORKDIR [--small] --during-the-load
(--skip: leaves out the cases whose label holds TEXT, for a program on
which they would take hours; --only: runs only the cases whose label holds
one of the TEXTs; --during-the-load: a setBreakpoints and a threads sent
while the recording loads, instead of the cases)
"""
import json
import os
import sqlite3
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dap_session import ENVIRONMENT, Adapter  # noqa: E402

FULL = {"lines": 32000, "elements": 1000000, "text_mb": 200, "breakpoints": 1000000}
# A request not answered by then counts as never answered.
ANSWER_TIMEOUT = 60
SMALL = {"lines": 2000, "elements": 10000, "text_mb": 2, "breakpoints": 200000}


def wrapped_line(size):
    return size["lines"] + 5


def build_recording(path, size):
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.executescript("""
CREATE TABLE SOURCE (ID INTEGER PRIMARY KEY, SOURCENAME TEXT, COMPILEDATE TEXT);
CREATE TABLE STACK_FRAME (ID INTEGER PRIMARY KEY, SOURCEID INTEGER, FUNCTIONNAME TEXT);
CREATE TABLE STACK_MOMENT (ID INTEGER PRIMARY KEY, STACKFRAMEID INTEGER, SOURCELINE INTEGER,
                           STACKLEVEL INTEGER, TIMELINEID INTEGER, TIMESTAMP INTEGER);
CREATE TABLE TIMELINE (ID INTEGER PRIMARY KEY, TARGETID INTEGER, CURRENTSTACKMOMENTID INTEGER);
CREATE TABLE VARIABLE (ID INTEGER PRIMARY KEY, MODIFIER TEXT, NAME TEXT, TREELEVEL INTEGER);
CREATE TABLE VARIABLE_VALUE (ID INTEGER PRIMARY KEY, TYPE TEXT, VALUEASSTRING TEXT);
CREATE TABLE VARIABLEMOMENTENTITY (ID INTEGER PRIMARY KEY, VARIABLEID INTEGER, VALUEID INTEGER,
                                   STACKMOMENTID INTEGER, TIMELINESTARTID INTEGER, PARENTID INTEGER);
INSERT INTO SOURCE VALUES (1, 'MAIN.QX', '');
INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN');
""")
    lines = size["lines"]
    db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
               "INSERT INTO STACK_MOMENT SELECT i, 1, i, 1, i, i FROM n", (lines,))
    # The last moment's line does not fit 32 bits: it wraps to WRAPPED_LINE,
    # which no other moment runs.
    db.execute("INSERT INTO STACK_MOMENT VALUES (?, 1, ?, 1, ?, ?)",
               (lines + 1, 2**32 + wrapped_line(size), lines + 1, lines + 1))
    db.execute("INSERT INTO TIMELINE SELECT ID, 1, ID FROM STACK_MOMENT")
    db.execute("INSERT INTO VARIABLE VALUES (1, 'LOCAL', 'ARR', 0), (2, 'LOCAL', 'BIG', 0)")
    db.execute("INSERT INTO VARIABLE_VALUE VALUES (1, 'Array', ''), (2, 'Character', ?)",
               ("x" * (size["text_mb"] * 1000000),))
    db.execute("INSERT INTO VARIABLEMOMENTENTITY VALUES (1, 1, 1, 1, 1, 0), (2, 2, 2, 1, 1, 0)")
    elements = size["elements"]
    rows = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
    db.execute(rows + "INSERT INTO VARIABLE SELECT 10 + i, 'LOCAL', '[' || i || ']', 1 FROM n",
               (elements,))
    db.execute(rows + "INSERT INTO VARIABLE_VALUE SELECT 10 + i, 'Numeric', i * 7 FROM n",
               (elements,))
    db.execute(rows + "INSERT INTO VARIABLEMOMENTENTITY SELECT 10 + i, 10 + i, 10 + i, 1, 1, 1 "
               "FROM n", (elements,))
    db.commit()
    db.close()


class Session:
    def __init__(self, program, workdir, workspace, travel):
        self.adapter = Adapter(program, os.path.join(workdir, "log"))
        self.largest_frame = 0
        self.adapter.request("initialize", {"adapterID": "bench", "clientID": "bench"})
        launch = self.adapter.request("launch", {
            "ReplayTmpDir": workdir.rstrip("/") + "/", "replayExecId": "1",
            "enviromentInfo": ENVIRONMENT, "workspace": workspace, "timeTravel": travel,
            "stopOnEntry": True})
        if not launch.get("success"):
            raise RuntimeError("launch failed: %s" % launch.get("message"))
        self.main = os.path.join(workspace, "main.qx")

    def stop_at_first_moment(self):
        self.adapter.request("setBreakpoints", {"source": {"path": self.main},
                                                "lines": [2], "breakpoints": [{"line": 2}]})
        self.adapter.request("configurationDone")
        self.adapter.event("stopped")
        frames = self.adapter.request("stackTrace", {"threadId": 1})["body"]["stackFrames"]
        return frames[0]["id"] if frames else 0

    def timed(self, command, arguments):
        """The response, its time, and the time to the answer of a threads
        request sent right behind it (how long the request held the
        dispatcher)."""
        sent = time.monotonic()
        seq = self.adapter.send(command, arguments)
        behind = self.adapter.send("threads")
        try:
            response = self.adapter.wait_for(lambda m: m.get("type") == "response" and
                                             m.get("request_seq") == seq, ANSWER_TIMEOUT)
        except RuntimeError:
            response = {"success": False, "message": "NO ANSWER in %d s" % ANSWER_TIMEOUT}
        took = time.monotonic() - sent
        arrived = self.adapter.arrivals.get(response.get("seq"))
        whole = arrived - sent if arrived is not None else took
        self.adapter.response(behind)
        return response, took, time.monotonic() - sent, whole

    def peak_mb(self):
        return self.adapter.status_kb("VmHWM") / 1024.0

    def resident_mb(self):
        return self.adapter.status_kb("VmRSS") / 1024.0

    def reset_peak(self):
        """Sets the peak back to the memory resident now (Linux's
        clear_refs), so that the peak after a request is its own and not the
        load's; false when the system does not let it."""
        try:
            with open("/proc/%d/clear_refs" % self.adapter.process.pid, "w") as refs:
                refs.write("5")
            return True
        except OSError:
            return False

    def close(self):
        self.adapter.close()


def said(response):
    if not response.get("success"):
        return "failure: " + response.get("message", "")[:200]
    body = response.get("body", {})
    if "breakpoints" in body:
        verified = sum(1 for b in body["breakpoints"] if b.get("verified"))
        return "success: %d breakpoints, %d verified" % (len(body["breakpoints"]), verified)
    if "variables" in body:
        values = body["variables"]
        longest = max((len(v.get("value", "")) for v in values), default=0)
        return "success: %d variables, the longest value %d characters" % (len(values), longest)
    if "result" in body:
        return "success: a result of %d characters" % len(body["result"])
    return "success"


def size_of(response):
    size = len(json.dumps(response, separators=(",", ":")).encode())
    return "%.1f MB" % (size / 1e6) if size >= 100000 else "%d B" % size


def reference_of(session, frame, name):
    scopes = session.adapter.request("scopes", {"frameId": frame})["body"]["scopes"]
    for variable in session.adapter.request(
            "variables", {"variablesReference": scopes[0]["variablesReference"]})["body"]["variables"]:
        if variable["name"] == name:
            return variable
    raise RuntimeError("no %s listed" % name)


def cases(size):
    lines = size["lines"]
    many = size["breakpoints"]
    wrapped = wrapped_line(size)
    return [
        ("setBreakpoints with %d lines" % lines,
         lambda s, f: ("setBreakpoints", {"source": {"path": s.main},
                                          "lines": list(range(1, lines + 1)),
                                          "breakpoints": [{"line": i} for i in range(1, lines + 1)]})),
        ("setBreakpoints with %d lines" % many,
         lambda s, f: ("setBreakpoints", {"source": {"path": s.main},
                                          "lines": list(range(1, many + 1)),
                                          "breakpoints": [{"line": i} for i in range(1, many + 1)]})),
        ("setBreakpoints on line %d (a moment on line 2^32 + %d)" % (wrapped, wrapped),
         lambda s, f: ("setBreakpoints", {"source": {"path": s.main}, "lines": [wrapped],
                                          "breakpoints": [{"line": wrapped}]})),
        ("variables of ARR (%d elements), whole" % size["elements"],
         lambda s, f: ("variables", {"variablesReference": reference_of(s, f, "ARR")["variablesReference"]})),
        ("variables of ARR, start 10 count 5, no filter",
         lambda s, f: ("variables", {"variablesReference": reference_of(s, f, "ARR")["variablesReference"],
                                     "start": 10, "count": 5})),
        ("variables of the scope holding BIG (%d MB)" % size["text_mb"],
         lambda s, f: ("variables", {"variablesReference": s.adapter.request(
             "scopes", {"frameId": f})["body"]["scopes"][0]["variablesReference"]})),
        ("evaluate BIG, context clipboard",
         lambda s, f: ("evaluate", {"expression": "BIG", "frameId": f, "context": "clipboard"})),
        ("variables of reference -1", lambda s, f: ("variables", {"variablesReference": -1})),
        ("evaluate of a 10 MB expression",
         lambda s, f: ("evaluate", {"expression": "(" * 10000000, "frameId": f, "context": "hover"})),
        ("breakpointLocations of lines 1 to 2^31-1",
         lambda s, f: ("breakpointLocations", {"source": {"path": s.main}, "line": 1,
                                               "endLine": 2147483647})),
        ("gotoTargets of line 3",
         lambda s, f: ("gotoTargets", {"source": {"path": s.main}, "line": 3})),
        ("completions of a 10 MB text",
         lambda s, f: ("completions", {"text": "A" * 10000000, "column": 10000001, "frameId": f})),
        ("setDataBreakpoints with 1000000 entries",
         lambda s, f: ("setDataBreakpoints", {"breakpoints": [{"dataId": "ARR[%d]" % i}
                                                             for i in range(1000000)]})),
    ]


def during_the_load(program, workdir, workspace, size):
    """Right after the launch, while the recording loads: a setBreakpoints
    of every line and a threads behind it. The threads is answered at once;
    the setBreakpoints once the load is over (time travel: the load starts
    at the launch)."""
    print("| Requests sent while the recording loads | Mode | threads answered after | "
          "setBreakpoints answered after | Its response |")
    print("|---|---|---|---|---|")
    lines = size["lines"]
    for travel in (False, True):
        session = Session(program, workdir, workspace, travel)
        if not travel:
            session.adapter.request("configurationDone")  # the load starts here
        sent = time.monotonic()
        seq = session.adapter.send(
            "setBreakpoints", {"source": {"path": session.main}, "lines": list(range(1, lines + 1)),
                               "breakpoints": [{"line": i} for i in range(1, lines + 1)]})
        session.adapter.response(session.adapter.send("threads"))
        behind = time.monotonic() - sent
        response = session.adapter.response(seq)
        took = time.monotonic() - sent
        print("| setBreakpoints with %d lines, then threads | %s | %.2f s | %.2f s | %s |" % (
            lines, "time travel" if travel else "default", behind, took, said(response)))
        sys.stdout.flush()
        session.close()


def main():
    program, workdir = sys.argv[1], sys.argv[2]
    size = SMALL if "--small" in sys.argv else FULL
    workspace = os.path.join(workdir, "workspace")
    os.makedirs(os.path.join(workdir, "log"), exist_ok=True)
    os.makedirs(workspace, exist_ok=True)
    with open(os.path.join(workspace, "main.qx"), "w") as source:
        source.write("".join("line %d\n" % i for i in range(1, size["lines"] + 1)))
    build_recording(os.path.join(workdir, "tmp.rpl"), size)
    if "--during-the-load" in sys.argv:
        during_the_load(program, workdir, workspace, size)
        return
    print("| Case | Mode | Time | The next request answered after | Peak memory at the stop | Peak memory growth | Response | What the client sees | Its frame received whole after |")
    print("|---|---|---|---|---|---|---|---|---|")
    skipped = [sys.argv[i + 1] for i, arg in enumerate(sys.argv[:-1]) if arg == "--skip"]
    only = [sys.argv[i + 1] for i, arg in enumerate(sys.argv[:-1]) if arg == "--only"]
    for label, make in cases(size):
        if any(text in label for text in skipped):
            continue
        if only and not any(text in label for text in only):
            continue
        for travel in (False, True):
            session = Session(program, workdir, workspace, travel)
            # At a stop, the load over: the time is the request's own.
            frame = session.stop_at_first_moment()
            command, arguments = make(session, frame)
            before = session.peak_mb()
            # The growth is that of the request alone where the peak can be
            # reset, else over the load's peak (a floor).
            base = session.resident_mb() if session.reset_peak() else before
            response, took, behind, whole = session.timed(command, arguments)
            print("| %s | %s | %.2f s | %.2f s | %.0f MB | +%.0f MB | %s | %s | %.2f s |" % (
                label, "time travel" if travel else "default", took, behind, before,
                session.peak_mb() - base, size_of(response), said(response).replace("|", "\\|"),
                whole))
            sys.stdout.flush()
            session.close()


if __name__ == "__main__":
    main()
