#!/usr/bin/python3
"""Reads what a set of running processes has used so far, for bench/run.sh.

    sample.py [--tavcam PORT]... PID...

prints one JSON object: the time of the reading (monotonic seconds), the CPU
time every thread of the processes has run (user and system, in seconds, from
the scheduler's nanosecond counters), and the sums of their peak resident
size, current resident size and proportional set size (shared pages divided
among the processes that share them) in KiB. Processes that are gone are
counted in "gone" and add nothing. With --tavcam, the camera simulator's
control port on 127.0.0.1 is asked for its counters at the same moment:
"sentFrames" and "sentBytes" over every camera (and every simulator process
named).
"""
import json
import os
import socket
import sys
import time


def cpu_seconds(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total / 1e9


def status_kib(pid, names):
    found = dict.fromkeys(names, 0)
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in found:
                found[key] = int(value.split()[0])
    return found


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def simulator_counters(port):
    """Frames and bytes tavcam has written so far, over all its cameras."""
    frames = sent = 0
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(b"stats all\n")
        answer = b""
        while not answer.endswith(b"\n"):
            chunk = s.recv(65536)
            if not chunk:
                break
            answer += chunk
    for item in answer.decode(errors="replace").split(";"):
        for word in item.split():
            key, _, value = word.partition("=")
            if key == "frames":
                frames += int(value)
            elif key == "bytes":
                sent += int(value)
    return frames, sent


def main():
    args = sys.argv[1:]
    out = {}
    # --tavcam PORT, once per simulator process: their counters are summed.
    while len(args) >= 2 and args[0] == "--tavcam":
        frames, sent = simulator_counters(int(args[1]))
        out["sentFrames"] = out.get("sentFrames", 0) + frames
        out["sentBytes"] = out.get("sentBytes", 0) + sent
        args = args[2:]
    out.update({"time": time.monotonic(), "cpuSeconds": 0.0, "peakRssKiB": 0, "rssKiB": 0, "pssKiB": 0,
                "processes": 0, "gone": 0})
    for arg in args:
        pid = int(arg)
        try:
            cpu = cpu_seconds(pid)
            memory = status_kib(pid, ("VmHWM", "VmRSS"))
            pss = pss_kib(pid)
        except (OSError, ValueError):
            out["gone"] += 1
            continue
        out["cpuSeconds"] += cpu
        out["peakRssKiB"] += memory["VmHWM"]
        out["rssKiB"] += memory["VmRSS"]
        out["pssKiB"] += pss
        out["processes"] += 1
    print(json.dumps(out))


if __name__ == "__main__":
    main()
