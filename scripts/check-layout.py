#!/usr/bin/env python3
"""Checks that the program's includes follow its layering.

Each folder may include only itself and the folders listed for it below, so
an include that points up (the replay engine reaching into the session, the
replay thread's loop into the protocol) fails here even where no link
dependency would catch it (a header-only include). It also checks that
every pair of files of the replay engine and the session depends one way:
no X.cpp includes a header that includes, at any depth, X.cpp's own header
X.h. (The symbol table is left out: a symbol owns the scope of its
children and a scope holds symbols, one structure in two files.)

Usage: scripts/check-layout.py [REPOSITORY_ROOT]; exits 1 on any fault.
"""
import os
import re
import sys

# Folder -> the folders its files may include, from the bottom up.
BELOW = {
    "common": [],
    "dap": ["common"],
    "environment": ["common"],
    "symbols": ["common"],
    "replay/timeline": ["common"],
    "replay/load": ["replay/load/fast", "replay/timeline", "common"],
    "replay/load/fast": ["replay/load", "replay/timeline", "common"],
    "replay/index": ["replay/load", "replay/timeline", "common"],
    "replay/conditions": ["symbols", "common"],
    "replay/state": ["replay/conditions", "replay/timeline", "symbols", "common"],
    "replay/engine": ["replay/state", "replay/conditions", "replay/index", "replay/load",
                      "replay/timeline", "symbols", "common"],
    "replay/travel": ["replay/engine", "replay/state", "replay/conditions", "replay/index", "replay/load",
                      "replay/timeline", "symbols", "common"],
    "session/loop": ["replay/travel", "replay/engine", "replay/state", "replay/conditions",
                     "replay/index", "replay/load", "replay/timeline", "symbols", "common"],
    "session/inspect": ["session/loop", "replay/travel", "replay/engine", "replay/state",
                        "replay/conditions", "replay/index", "replay/load", "replay/timeline", "symbols",
                        "dap", "common"],
    "session": ["session/inspect", "session/loop", "replay/travel", "replay/engine",
                "replay/state", "replay/conditions", "replay/index", "replay/load", "replay/timeline",
                "symbols", "dap", "environment", "common"],
    "package": ["common"],
    "overview": ["replay/load", "replay/timeline", "common"],
}
# The entry point wires everything together; tests, fuzzers and benchmarks
# may reach anything.
UNCHECKED = ("app", "tests", "fuzz", "bench", "examples", "build")

# Folders whose pairs of files must depend one way.
ONE_WAY = ("replay/", "session/")

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def sources(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(".") and d != "node_modules"
                   and not d.startswith("build")]
        for name in files:
            if name.endswith((".h", ".cpp")):
                yield os.path.relpath(os.path.join(folder, name), root)


def includes_of(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        return [i for i in INCLUDE.findall(f.read()) if os.path.exists(os.path.join(root, i))]


def layering_faults(root, graph):
    faults = []
    for path, included in graph.items():
        folder = os.path.dirname(path)
        if folder.split("/")[0] in UNCHECKED:
            continue
        if folder not in BELOW:
            faults.append(f"{path}: folder {folder} has no place in the layering")
            continue
        allowed = set(BELOW[folder]) | {folder}
        for header in included:
            target = os.path.dirname(header)
            if target not in allowed:
                faults.append(f"{path}: includes {header}, above or beside {folder}")
    return faults


def reaches(graph, start, goal):
    seen, todo = set(), [start]
    while todo:
        header = todo.pop()
        if header == goal:
            return True
        if header in seen:
            continue
        seen.add(header)
        todo.extend(graph.get(header, []))
    return False


def cycle_faults(graph):
    faults = []
    for path, included in graph.items():
        if not path.endswith(".cpp") or not path.startswith(ONE_WAY):
            continue
        own = path[:-4] + ".h"
        if own not in graph:
            continue
        for header in included:
            if header != own and reaches(graph, header, own):
                faults.append(f"{path}: includes {header}, which includes {own}")
    return faults


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    graph = {path: includes_of(root, path) for path in sources(root)}
    faults = layering_faults(root, graph) + cycle_faults(graph)
    for fault in sorted(faults):
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) break the layering", file=sys.stderr)
        return 1
    print(f"layering: {len(graph)} files, every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
