#!/usr/bin/env python3
"""A short scripted debug session over the demo recording.

Speaks framed protocol messages to the program in its adapter mode, the way
an editor does: sets a breakpoint, continues to it, steps over, into and out,
and prints each stop with its call stack. With --time-travel it launches the
time-travel mode instead and goes back and forth in the recording: a
breakpoint in a loop, a step back, a reverse continue and a jump to a line,
printing the value of nTotal at each stop; then the history of nTotal and a
data breakpoint on it, run to backwards and forwards.

Usage: demo-session.py [--time-travel] <program> <work-dir> <workspace>
"""
import json
import os
import select
import subprocess
import sys
import time

TIMEOUT = 10.0


class Adapter:
    def __init__(self, program):
        self.process = subprocess.Popen([program], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE)
        self.seq = 0
        self.buffer = b""
        self.pending = []

    def send(self, command, arguments=None):
        self.seq += 1
        message = {"seq": self.seq, "type": "request", "command": command}
        if arguments is not None:
            message["arguments"] = arguments
        body = json.dumps(message).encode()
        self.process.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.process.stdin.flush()
        return self.seq

    def _read_message(self, deadline):
        while True:
            header_end = self.buffer.find(b"\r\n\r\n")
            if header_end >= 0:
                length = int(self.buffer[:header_end].split(b":")[1])
                start = header_end + 4
                if len(self.buffer) >= start + length:
                    body = self.buffer[start:start + length]
                    self.buffer = self.buffer[start + length:]
                    return json.loads(body)
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise TimeoutError("no message from the adapter")
            ready, _, _ = select.select([self.process.stdout], [], [], remaining)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 65536)
                if not chunk:
                    raise EOFError("the adapter closed its output")
                self.buffer += chunk

    def wait_for(self, match):
        deadline = time.monotonic() + TIMEOUT
        for i, message in enumerate(self.pending):
            if match(message):
                return self.pending.pop(i)
        while True:
            message = self._read_message(deadline)
            if match(message):
                return message
            self.pending.append(message)

    def request(self, command, arguments=None):
        seq = self.send(command, arguments)
        response = self.wait_for(lambda m: m.get("type") == "response"
                                 and m.get("request_seq") == seq)
        if not response.get("success"):
            raise RuntimeError("%s failed: %s" % (command, response.get("message")))
        return response

    def next_event(self, *names):
        return self.wait_for(lambda m: m.get("type") == "event" and m.get("event") in names)

    def close(self):
        self.process.stdin.close()
        return self.process.wait(timeout=TIMEOUT)


def show_stop(adapter, what):
    event = adapter.next_event("stopped", "terminated")
    if event["event"] == "terminated":
        print("%-28s -> terminated" % what)
        return False
    top = adapter.request("stackTrace", {"threadId": 1, "startFrame": 0, "levels": 1})
    rest = adapter.request("stackTrace", {"threadId": 1, "startFrame": 1, "levels": 20})
    frames = top["body"]["stackFrames"] + rest["body"]["stackFrames"]
    print("%-28s -> stopped (%s)" % (what, event["body"]["reason"]))
    for depth, frame in enumerate(frames):
        print("    #%d %-14s %s:%d" % (depth, frame["name"], frame["source"]["name"],
                                      frame["line"]))
    return True


def launch(adapter, work_dir, workspace, time_travel):
    adapter.request("initialize", {"adapterID": "quenx", "linesStartAt1": True})
    environment = {"selectedEnvironment": "demo", "environments": [{"environment": "demo"}]}
    arguments = {"ReplayTmpDir": work_dir.rstrip("/") + "/", "replayExecId": "1",
                 "enviromentInfo": json.dumps(environment), "stopOnEntry": not time_travel,
                 "workspace": workspace}
    if time_travel:
        arguments["timeTravel"] = True
    adapter.request("launch", arguments)
    adapter.next_event("initialized")


def show_total(adapter):
    top = adapter.request("stackTrace", {"threadId": 1, "startFrame": 0, "levels": 1})
    frame = top["body"]["stackFrames"][0]["id"]
    value = adapter.request("evaluate", {"expression": "nTotal", "frameId": frame, "context": "watch"})
    print("    nTotal = %s" % value["body"]["result"])


def time_travel_session(adapter, workspace):
    capabilities = adapter.next_event("capabilities")
    print("time-travel capabilities: %s" % ", ".join(sorted(capabilities["body"]["capabilities"])))
    orders = os.path.join(workspace, "orders.qx")
    answer = adapter.request("setBreakpoints", {"source": {"path": orders},
                                                "breakpoints": [{"line": 24}], "lines": [24]})
    print("breakpoint %s:24 (the loop's body) verified: %s"
          % (orders, answer["body"]["breakpoints"][0]["verified"]))
    adapter.request("configurationDone")
    show_stop(adapter, "run to the breakpoint")
    show_total(adapter)
    for command, what in (("continue", "continue"), ("continue", "continue"),
                          ("stepBack", "step back"), ("reverseContinue", "reverse continue")):
        adapter.request(command, {"threadId": 1})
        show_stop(adapter, what)
        show_total(adapter)
    targets = adapter.request("gotoTargets", {"source": {"path": orders}, "line": 26})
    target = targets["body"]["targets"][0]
    adapter.request("goto", {"threadId": 1, "targetId": target["id"]})
    show_stop(adapter, "jump to line 26 (%s)" % target["label"])
    show_total(adapter)
    show_history_and_data_breakpoint(adapter)


def show_history_and_data_breakpoint(adapter):
    top = adapter.request("stackTrace", {"threadId": 1, "startFrame": 0, "levels": 1})
    frame = top["body"]["stackFrames"][0]["id"]
    history = adapter.request("evaluate", {"expression": "history(nTotal)", "frameId": frame,
                                           "context": "repl"})
    print("history(nTotal): %s" % history["body"]["result"])
    changes = adapter.request("variables",
                              {"variablesReference": history["body"]["variablesReference"]})
    for change in changes["body"]["variables"]:
        print("    %-34s %s" % (change["name"], change["value"]))
    info = adapter.request("dataBreakpointInfo", {"name": "nTotal", "frameId": frame})
    answer = adapter.request("setDataBreakpoints",
                             {"breakpoints": [{"dataId": info["body"]["dataId"]}]})
    print("data breakpoint (%s) verified: %s"
          % (info["body"]["description"], answer["body"]["breakpoints"][0]["verified"]))
    for command, what in (("reverseContinue", "reverse continue"), ("continue", "continue")):
        adapter.request(command, {"threadId": 1})
        event = adapter.next_event("stopped")
        top = adapter.request("stackTrace", {"threadId": 1, "startFrame": 0, "levels": 1})
        print("%-28s -> stopped (%s) at line %d: %s"
              % (what, event["body"]["reason"], top["body"]["stackFrames"][0]["line"],
                 event["body"].get("description", "")))


def main():
    arguments = sys.argv[1:]
    time_travel = bool(arguments) and arguments[0] == "--time-travel"
    if time_travel:
        arguments = arguments[1:]
    if len(arguments) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, work_dir, workspace = arguments
    workspace = os.path.abspath(workspace)
    adapter = Adapter(program)
    launch(adapter, work_dir, workspace, time_travel)
    if time_travel:
        time_travel_session(adapter, workspace)
        status = adapter.close()
        print("adapter exit status:", status)
        return status
    orders = os.path.join(workspace, "orders.qx")
    answer = adapter.request("setBreakpoints", {"source": {"path": orders},
                                                "breakpoints": [{"line": 14}], "lines": [14]})
    print("breakpoint %s:14 verified: %s" % (orders, answer["body"]["breakpoints"][0]["verified"]))
    adapter.request("configurationDone")
    show_stop(adapter, "run to the breakpoint")
    for command, what in (("next", "step over"), ("stepIn", "step into OrderTotal"),
                          ("next", "step over"), ("stepOut", "step out of OrderTotal"),
                          ("continue", "continue")):
        adapter.request(command, {"threadId": 1})
        if not show_stop(adapter, what):
            break
    status = adapter.close()
    print("adapter exit status:", status)
    return status


if __name__ == "__main__":
    sys.exit(main())
