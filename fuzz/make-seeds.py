#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into OUTDIR/<target>/.

Every seed is made here from text and code, so nothing binary lives in the
repository. Usage: make-seeds.py OUTDIR
"""
import io
import json
import os
import random
import sqlite3
import sys
import tempfile
import warnings
import zipfile

RNG = random.Random(20240101)
# The duplicate-name seed is meant.
warnings.filterwarnings("ignore", message="Duplicate name")

ENVIRONMENT = {
    "selectedEnvironment": "PROD",
    "environments": [
        {"name": "TEST", "environment": "PROD"},
        {"environment": "PROD", "dravolinPath": "/opt/d", "server": "srv", "port": 1234,
         "kavro_language": "4gl", "defragPackAllInfo": True},
    ],
    "startProgram": "start.p", "workspaceFolders": "/w1;/w2", "debug_showStatics": True,
    "debug_showPrivates": "1", "compile_threads": 4, "logger": True,
}

REQUESTS = {
    "initialize": {"adapterID": "quenx", "linesStartAt1": True, "columnsStartAt1": True},
    "launch": {"ReplayTmpDir": "/nowhere/", "replayExecId": "1",
               "enviromentInfo": json.dumps(ENVIRONMENT), "stopOnEntry": True,
               "workspace": "/nowhere"},
    "setBreakpoints": {"source": {"name": "main.qx", "path": "/w/main.qx"},
                       "breakpoints": [{"line": 3}, {"line": 5, "condition": "n > 1"}],
                       "lines": [3, 5], "sourceModified": False},
    "setExceptionBreakpoints": {"filters": []},
    "configurationDone": None,
    "threads": None,
    "stackTrace": {"threadId": 1, "startFrame": 0, "levels": 20},
    "scopes": {"frameId": 1000},
    "variables": {"variablesReference": 1001, "filter": "indexed", "start": 0, "count": 10},
    "evaluate": {"expression": "nTotal", "frameId": 1000, "context": "watch"},
    "continue": {"threadId": 1},
    "next": {"threadId": 1},
    "stepIn": {"threadId": 1},
    "stepOut": {"threadId": 1},
    "pause": {"threadId": 1},
    "source": {"sourceReference": 666, "source": {"name": "X.QX"}},
    "disconnect": {"restart": False, "terminateDebuggee": True},
    "stepBack": {"threadId": 1},
    "reverseContinue": {"threadId": 1},
    # The harness asks for the goto targets of lines 3 and 5 after a
    # time-travel launch: their ids are 2 and 7.
    "goto": {"threadId": 1, "targetId": 7},
    "gotoTargets": {"source": {"name": "main.qx", "path": "/w/main.qx"}, "line": 5},
    "restartFrame": {"frameId": 1001},
    "restart": {"arguments": {}},
    "terminate": {"restart": False},
    "breakpointLocations": {"source": {"name": "main.qx", "path": "/w/main.qx"}, "line": 1,
                            "endLine": 9},
    "completions": {"text": "nT", "column": 3, "frameId": 1000},
    "loadedSources": {},
}
# The order of the fuzz target's command table.
COMMANDS = ["initialize", "launch", "setBreakpoints", "setExceptionBreakpoints",
            "configurationDone", "threads", "stackTrace", "scopes", "variables", "evaluate",
            "continue", "next", "stepIn", "stepOut", "pause", "source", "disconnect",
            "unknownCommand", "stepBack", "reverseContinue", "goto", "gotoTargets",
            "restartFrame", "restart", "terminate", "breakpointLocations", "completions",
            "loadedSources"]
# Breakpoints of the time-travel mode: conditions, hit conditions, logpoints.
TRAVEL_BREAKPOINTS = {"source": {"name": "main.qx", "path": "/w/main.qx"},
                      "breakpoints": [{"line": 3, "condition": "nTotal > 5"},
                                      {"line": 5, "hitCondition": ">= 2"},
                                      {"line": 6, "logMessage": "total {nTotal}"}]}


def body(seq, command, arguments):
    message = {"seq": seq, "type": "request", "command": command}
    if arguments is not None:
        message["arguments"] = arguments
    return json.dumps(message).encode()


def framed(payload, header=None):
    header = header if header is not None else b"Content-Length: %d" % len(payload)
    return header + b"\r\n\r\n" + payload


def write(outdir, target, name, data):
    folder = os.path.join(outdir, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def adapter_seeds(outdir):
    stop_cycle = [("threads", None),
                  ("stackTrace", {"threadId": 1, "startFrame": 0, "levels": 1}),
                  ("stackTrace", REQUESTS["stackTrace"]),
                  ("scopes", REQUESTS["scopes"]), ("variables", REQUESTS["variables"]),
                  ("variables", {"variablesReference": 1002}),
                  ("variables", {"variablesReference": 1005}),
                  ("evaluate", REQUESTS["evaluate"]), ("next", REQUESTS["next"]),
                  ("stackTrace", REQUESTS["stackTrace"]), ("stepIn", REQUESTS["stepIn"]),
                  ("continue", REQUESTS["continue"]), ("pause", REQUESTS["pause"])]
    write(outdir, "fuzz_adapter_input", "stop-cycle",
          b"".join(framed(body(10 + i, c, a)) for i, (c, a) in enumerate(stop_cycle)))
    travel_cycle = [("setBreakpoints", TRAVEL_BREAKPOINTS), ("continue", REQUESTS["continue"]),
                    ("stepBack", REQUESTS["stepBack"]), ("reverseContinue", None),
                    ("goto", REQUESTS["goto"]), ("stackTrace", REQUESTS["stackTrace"]),
                    ("restartFrame", REQUESTS["restartFrame"]),
                    ("variables", {"variablesReference": 1001, "filter": "named"}),
                    ("completions", REQUESTS["completions"]), ("restart", None)]
    write(outdir, "fuzz_adapter_input", "travel-cycle",
          b"".join(framed(body(50 + i, c, a)) for i, (c, a) in enumerate(travel_cycle)))
    for i, command in enumerate(COMMANDS):
        write(outdir, "fuzz_adapter_input", "single-" + command,
              framed(body(20 + i, command, REQUESTS.get(command))))
    odd = {
        "no-length": b"\r\n\r\n{}",
        "length-not-a-number": framed(b"{}", b"Content-Length: abc"),
        "length-too-long": b"Content-Length: 500\r\n\r\n{\"seq\":1}",
        "length-huge": b"Content-Length: 99999999999999999999\r\n\r\n",
        "length-plus": framed(body(1, "threads", None), b"Content-Length: +%d" % len(body(1, "threads", None))),
        "two-headers": b"Content-Length: 2\r\nContent-Type: x\r\n\r\n{}",
        "bare-newlines": b"Content-Length: 2\n\n{}",
        "not-an-object": framed(b"[1,2,3]"),
        "command-not-string": framed(b"{\"command\":5,\"seq\":1}"),
        "invalid-utf8": framed(b"{\"command\":\"evaluate\",\"seq\":1,\"arguments\":{\"expression\":\"\xff\xfe\"}}"),
    }
    for name, data in odd.items():
        write(outdir, "fuzz_adapter_input", name, data)


def request_body_seeds(outdir):
    for index, command in enumerate(COMMANDS):
        text = body(30 + index, command, REQUESTS.get(command))
        write(outdir, "fuzz_request_bodies", "plain-" + command, bytes([index]) + text)
        write(outdir, "fuzz_request_bodies", "travel-" + command, bytes([0x80 | index]) + text)
        write(outdir, "fuzz_request_bodies", "launched-" + command,
              bytes([0x80 | (index + len(COMMANDS))]) + text)
        arguments = REQUESTS.get(command)
        if isinstance(arguments, dict):
            for key in arguments:
                mutated = dict(arguments)
                mutated[key] = [None, {"x": 1}, -1, 2 ** 40, "", True][len(key) % 6]
                write(outdir, "fuzz_request_bodies", "typed-%s-%s" % (command, key),
                      bytes([0x80 | index]) + body(40, command, mutated))
    write(outdir, "fuzz_request_bodies", "travel-conditions",
          bytes([0x80 | COMMANDS.index("setBreakpoints")]) +
          body(41, "setBreakpoints", TRAVEL_BREAKPOINTS))


def zip_bytes(entries, compression=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression) as archive:
        for name, data in entries:
            archive.writestr(zipfile.ZipInfo(name), data, compress_type=compression)
    return buffer.getvalue()


def small_database():
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "tmp.rpl")
        db = sqlite3.connect(path)
        db.executescript("""
CREATE TABLE SOURCE (ID INTEGER PRIMARY KEY, SOURCENAME TEXT, COMPILEDATE TEXT);
CREATE TABLE STACK_FRAME (ID INTEGER PRIMARY KEY, SOURCEID INTEGER, FUNCTIONNAME TEXT);
CREATE TABLE STACK_MOMENT (ID INTEGER PRIMARY KEY, STACKFRAMEID INTEGER, SOURCELINE INTEGER,
                           STACKLEVEL INTEGER, TIMELINEID INTEGER, TIMESTAMP INTEGER);
CREATE TABLE TIMELINE (ID INTEGER PRIMARY KEY, TARGETID INTEGER, CURRENTSTACKMOMENTID INTEGER);
INSERT INTO SOURCE VALUES (1, 'MAIN.QX', '2024-01-01');
INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN');
INSERT INTO STACK_MOMENT VALUES (1, 1, 2, 1, 1, 100);
INSERT INTO TIMELINE VALUES (1, 1, 1);
""")
        db.commit()
        db.close()
        with open(path, "rb") as f:
            return f.read()


def package_seeds(outdir):
    index = json.dumps({"Execution(1)": {"id": "1", "program": "ORDERS.QX", "user": "u",
                                         "date": "2024-01-01", "environment": "PROD"}}).encode()
    outer = {
        "outer-package": [("ekf", bytes(256)), ("tmp.crt", bytes(32)), ("EXECUTIONSINFO.TXT", index)],
        "outer-index-only": [("EXECUTIONSINFO.TXT", index)],
        "outer-escaping-names": [("../up.txt", b"x"), ("/abs.txt", b"x"), ("a/../../b", b"x"),
                                 ("dir/", b""), ("EXECUTIONSINFO.TXT", b"{]")],
        "outer-duplicate-names": [("EXECUTIONSINFO.TXT", b"{\"Execution(1)\":"),
                                  ("EXECUTIONSINFO.TXT", b"{}}")],
    }
    for name, entries in outer.items():
        write(outdir, "fuzz_package", name, b"\x00" + zip_bytes(entries))
    write(outdir, "fuzz_package", "outer-stored", b"\x00" + zip_bytes(outer["outer-package"], zipfile.ZIP_STORED))
    database = small_database()
    inner = {
        "inner-database": [("tmp.rpl", database), ("EXECUTIONSINFO.TXT", index)],
        "inner-escaping": [("../../../escape.txt", b"x"), ("tmp.rpl", b"SQLite format 3\x00")],
    }
    for name, entries in inner.items():
        write(outdir, "fuzz_package", name, b"\x01" + zip_bytes(entries))
    write(outdir, "fuzz_package", "inner-not-a-zip", b"\x01PK\x03\x04garbage")


def environment_seeds(outdir):
    write(outdir, "fuzz_environment", "full", json.dumps(ENVIRONMENT, indent=1).encode())
    write(outdir, "fuzz_environment", "by-name",
          b'{"selectedEnvironment":"T","environments":[{"name":"T","environment":"E","port":"x"}]}')
    write(outdir, "fuzz_environment", "missing-environments", b'{"selectedEnvironment":"T"}')
    write(outdir, "fuzz_environment", "wrong-types",
          b'{"selectedEnvironment":["x"],"environments":{"a":1},"compile_threads":"many"}')


def recording_seeds(outdir):
    for i in range(24):
        length = RNG.choice([8, 32, 128, 512, 2048])
        write(outdir, "fuzz_recording", "random-%02d" % i,
              bytes(RNG.getrandbits(8) for _ in range(length)))


def index_seeds(outdir):
    # The first byte picks the damage (see fuzz_index.cpp, and the same in
    # fuzz_travel_index.cpp): the file kept whole, a few bytes changed with
    # and without their checksums made to fit, and cuts.
    for target in ("fuzz_index", "fuzz_travel_index"):
        write(outdir, target, "whole", b"\x01")
        for i in range(12):
            patches = bytes(RNG.getrandbits(8) for _ in range(3 * RNG.choice([1, 2, 8])))
            write(outdir, target, "patched-%02d" % i, bytes([1 + (i % 2)]) + patches)
        for i in range(6):
            write(outdir, target, "cut-%02d" % i, bytes([3, RNG.getrandbits(8), RNG.getrandbits(8)]))
        write(outdir, target, "not-an-index", b"\x00QXRINDEX" + bytes(64))


EXPRESSIONS = [
    "N * 2 + I", "O:P:Q + 0.2 = 0.3", "A[I][1] - -1", "A[2, 2] + C", "LEN(A) + LEN(O) + LEN(C)",
    "::QTY / (I - 2)", "N > 12 .AND. L .OR. !(C = 'text')", "BAD + 1", "NOSUCH:X", "(N",
]


def expression_seeds(outdir):
    for number, text in enumerate(EXPRESSIONS):
        write(outdir, "fuzz_expression", "case-%d" % number, text.encode())


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-seeds.py OUTDIR")
    outdir = sys.argv[1]
    adapter_seeds(outdir)
    request_body_seeds(outdir)
    package_seeds(outdir)
    environment_seeds(outdir)
    recording_seeds(outdir)
    index_seeds(outdir)
    expression_seeds(outdir)


if __name__ == "__main__":
    main()
