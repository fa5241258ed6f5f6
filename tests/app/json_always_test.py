#!/usr/bin/env python3
"""`wqj5 ... --json` writes JSON on stdout whatever happens: every line parses, a run that ends
early gives an error object (a stable code, the owner's text, the exit code) and the summary
last, and nothing else reaches stdout; a list that finds no unit gives its services and the
summary. No MIDI service is reachable (a JACK server of a name no
server has, and no server started), so no unit is found.
    json_always_test.py WQJ5"""
import json
import os
import subprocess
import sys
import tempfile

wqj5 = sys.argv[1]
failed = []

with tempfile.TemporaryDirectory() as scratch:
    empty = os.path.join(scratch, "empty")
    os.mkdir(empty)
    env = dict(os.environ, HOME=scratch, XDG_DATA_HOME=os.path.join(scratch, "data"),
               JACK_NO_START_SERVER="1", JACK_DEFAULT_SERVER="wqj5-no-server-%d" % os.getpid())
    env.pop("WQJ5_FIRMWARE_DIR", None)
    env.pop("WQJ5_TRACE", None)
    # (arguments, extra environment, the error's code, the exit code)
    cases = [
        (["update", "--json", "--yes"], {}, "stand_in_images", 2),
        (["update", "--json", "--yes"], {"WQJ5_FIRMWARE_DIR": empty}, "images_unusable", 2),
        (["verify", "--json", "--firmware", "/nonexistent/wqj5"], {}, "no_firmware_folder", 2),
        (["update", "--json", "--yes", "--allow-stand-in-images"], {}, "no_unit", 3),
        (["update", "--json", "--all", "--yes", "--allow-stand-in-images"], {}, "no_unit", 3),
        (["update", "--json", "--allow-stand-in-images"], {}, "no_terminal", 2),
        (["versions", "--json"], {}, "no_unit", 3),
        (["versions", "--json", "--ports", "In 1", "Out 1"], {}, "no_such_port", 3),
        (["versions", "--json", "--unit", "0"], {}, "usage", 2),
        (["update", "--json", "--trace", "/nonexistent/wqj5/t.txt"], {}, "trace_unwritable", 2),
    ]
    for args, extra, code, exit_code in cases:
        name = " ".join(args) + "".join(" (%s=%s)" % item for item in extra.items())
        run = subprocess.run([wqj5] + args, env=dict(env, **extra), stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=120)
        try:
            rows = [json.loads(line) for line in run.stdout.decode("latin-1").splitlines()]
        except ValueError as error:
            failed.append("%s: a stdout line is not JSON (%s): %r" % (name, error, run.stdout))
            continue
        errors = [row for row in rows if row.get("event") == "error"]
        if run.returncode != exit_code:
            failed.append("%s: exit code %d, expected %d" % (name, run.returncode, exit_code))
        if len(errors) != 1 or errors[0].get("code") != code or errors[0].get("exit") != exit_code \
                or not errors[0].get("text"):
            failed.append("%s: no error object with code %s: %r" % (name, code, rows))
        if not rows or rows[-1].get("event") != "summary" or rows[-1].get("exit") != exit_code:
            failed.append("%s: the summary is not the last line: %r" % (name, rows))
        if not run.stderr:
            failed.append("%s: stderr does not say what happened" % name)

    # A list that finds nothing is no error: the services, then the summary with no unit.
    run = subprocess.run([wqj5, "list", "--json"], env=env, stdin=subprocess.DEVNULL,
                         capture_output=True, timeout=120)
    try:
        rows = [json.loads(line) for line in run.stdout.decode("latin-1").splitlines()]
    except ValueError as error:
        rows = []
        failed.append("list --json: a stdout line is not JSON (%s): %r" % (error, run.stdout))
    if run.returncode != 0 or not rows or rows[-1] != {"event": "summary", "units": [], "exit": 0} \
            or not any(row.get("event") == "service" for row in rows):
        failed.append("list --json: exit code %d, rows %r" % (run.returncode, rows))

for line in failed:
    print("FAILED:", line)
sys.exit(1 if failed else 0)
