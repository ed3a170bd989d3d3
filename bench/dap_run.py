#!/usr/bin/env python3
"""Times a run of PROGRAM through `zarvik-cli dap` with "log": false, as an
editor starts one: initialize, launch, configurationDone, to the event that
ends the run (the stop at the end of the program, or the end of the
session). Prints the wall-clock time from the launch to that event and the
adapter process's CPU time, start-up included.

    python3 bench/dap_run.py ZARVIK_CLI PROGRAM [JSON_LAUNCH_ARGUMENTS]
"""
import json
import os
import subprocess
import sys
import time

cli, program = sys.argv[1], sys.argv[2]
extra = json.loads(sys.argv[3]) if len(sys.argv) > 3 else {}
proc = subprocess.Popen([cli, "dap"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
seq = 0

def send(command, arguments=None):
    global seq
    seq += 1
    body = json.dumps({"seq": seq, "type": "request", "command": command, "arguments": arguments or {}}).encode()
    proc.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
    proc.stdin.flush()

def read():
    length = 0
    while True:
        line = proc.stdout.readline()
        if not line:
            raise SystemExit("adapter closed")
        line = line.strip()
        if not line:
            break
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    return json.loads(proc.stdout.read(length))

send("initialize", {"adapterID": "zarvik", "clientID": "bench"})
start = None
launch = {"program": program, "log": False, "stopOnEntry": False}
launch.update(extra)
while True:
    message = read()
    if message.get("type") == "event" and message.get("event") == "initialized":
        send("configurationDone")
    if message.get("type") == "response" and message.get("command") == "initialize":
        start = time.perf_counter()
        send("launch", launch)
    if message.get("type") == "event" and message.get("event") in ("terminated", "exited"):
        break
    if message.get("type") == "event" and message.get("event") == "stopped":
        print("stopped:", message.get("body"), file=sys.stderr)
        break
elapsed = time.perf_counter() - start
send("disconnect")
proc.stdin.close()
_, status, usage = os.wait4(proc.pid, 0)
print("seconds %.4f" % elapsed)
print("cpu_seconds %.4f" % (usage.ru_utime + usage.ru_stime))
