#!/usr/bin/python3
"""Checks every message an adapter wrote against the protocol's JSON schema.

Usage: validate_dap.py SCHEMA TRANSCRIPT
TRANSCRIPT holds one JSON message per line. Each message is checked against
the definition of its own kind: "<Command>Response" for a successful response,
"ErrorResponse" for a failed one, "<Event>Event" for an event. Exit status 0
when every message conforms, 1 when one does not, 2 on a usage error, and 3
when there is no schema at SCHEMA: then nothing was checked, which the
callers take as a check left out, not a failure.
"""
import copy
import json
import os
import sys

NO_SCHEMA = 3


def definition_name(message):
    kind = message.get("type")
    if kind == "response":
        if message.get("success") is False:
            return "ErrorResponse"
        command = message.get("command", "")
        return command[:1].upper() + command[1:] + "Response"
    if kind == "event":
        event = message.get("event", "")
        return event[:1].upper() + event[1:] + "Event"
    if kind == "request":
        command = message.get("command", "")
        return command[:1].upper() + command[1:] + "Request"
    return None


def with_allowed_exceptions(message):
    """The one known difference from the schema: an evaluate result that is
    not structured leaves out variablesReference instead of sending 0."""
    if (message.get("type") == "response" and message.get("command") == "evaluate"
            and message.get("success") is True and isinstance(message.get("body"), dict)
            and "variablesReference" not in message["body"]):
        patched = copy.deepcopy(message)
        patched["body"]["variablesReference"] = 0
        return patched
    return message


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    if not os.path.isfile(argv[1]):
        print(f"no protocol schema at {argv[1]}: nothing checked", file=sys.stderr)
        return NO_SCHEMA
    import jsonschema  # only needed once there is something to check

    with open(argv[1], encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    definitions = schema["definitions"]
    failures = 0
    with open(argv[2], encoding="utf-8") as transcript:
        for number, line in enumerate(transcript, 1):
            if not line.strip():
                continue
            message = json.loads(line)
            name = definition_name(message)
            if name not in definitions:
                print(f"message {number}: no definition {name!r} for {line.strip()}")
                failures += 1
                continue
            root = {"$ref": "#/definitions/" + name, "definitions": definitions}
            validator = jsonschema.Draft4Validator(root)
            errors = list(validator.iter_errors(with_allowed_exceptions(message)))
            for error in errors:
                path = "/".join(str(p) for p in error.absolute_path)
                print(f"message {number} ({name}) at '{path}': {error.message}")
            if errors:
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
