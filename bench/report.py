#!/usr/bin/python3
"""The numbers of ./tav bench (bench/run.sh).

    report.py record RUNDIR          one JSON line for the run in RUNDIR
    report.py line RECORD SECONDS    one progress line for the terminal
    report.py lossless RECORD        exit 0 when the run lost no frame
    report.py summarize RUNS.jsonl --out FILE.json --png FILE.png [--quick 0|1]
                        [--micro-i386 FILE] [--micro-native FILE] [--load-at-start "L1 L5 L15"]

A run folder holds meta.json (what was run), start.json and end.json (the
readings of bench/sample.py that open and close the measuring window),
tavcam.out (the cameras' ports and, at exit, the frames each one sent) and the
program's own counts: host.json (tavhost --stats), floor.json, ffmpeg-K.txt
(ffmpeg -progress) or gst-K.log (GStreamer's debug log, counting runs only).

CPU per frame is the CPU time the program's processes ran inside the window
divided by the frames the cameras sent inside it (times the share that was
delivered), so that start-up, which costs a process per camera far more than
one process, is left out for every program alike.
"""
import glob
import json
import os
import re
import statistics
import subprocess
import sys
import time

PROGRAMS = ["plugin-before", "plugin-i386", "plugin-native", "floor", "floor10", "ffmpeg", "gstreamer"]
LABELS = {
    "plugin-before": "TavPI i386 before",
    "plugin-i386": "TavPI i386",
    "plugin-native": "TavPI x86-64",
    "floor": "floor (recv only)",
    "floor10": "floor, 10 ms cycle",
    "ffmpeg": "FFmpeg",
    "gstreamer": "GStreamer",
}
MIB = 1024.0


def load(path, default=None):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return default


# ---------------------------------------------------------------- record

def simulator_totals(path):
    frames = sent_bytes = dropped = cameras = 0
    pattern = re.compile(r"^sent camera (\d+) frames (\d+) audio (\d+) bytes (\d+) dropped (\d+)")
    try:
        with open(path) as f:
            for line in f:
                m = pattern.match(line)
                if m:
                    cameras += 1
                    frames += int(m.group(2))
                    sent_bytes += int(m.group(4))
                    dropped += int(m.group(5))
    except OSError:
        pass
    return {"sent": frames, "sentBytes": sent_bytes, "dropped": dropped, "camerasReporting": cameras}


def last_progress_frames(path):
    frames = 0
    try:
        with open(path) as f:
            for line in f:
                if line.startswith("frame="):
                    frames = int(line.split("=", 1)[1])
    except (OSError, ValueError):
        pass
    return frames


def count_lines(path, text):
    n = 0
    try:
        with open(path, errors="replace") as f:
            for line in f:
                if text in line:
                    n += 1
    except OSError:
        pass
    return n


def close_seconds(path):
    """How long Close took in tavhost (with the Read thread's return)."""
    pattern = re.compile(r"^close status -?\d+, read status -?\d+ after ([0-9.]+) s")
    try:
        with open(path) as f:
            for l in f:
                m = pattern.match(l)
                if m:
                    return float(m.group(1))
    except OSError:
        pass
    return None


def read_number(path):
    try:
        with open(path) as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return None


def report_audio(path):
    """The audio channel's Enabled in the plug-in's last report, or None."""
    try:
        with open(path, errors="replace") as f:
            text = f.read()
    except OSError:
        return None
    m = re.search(r"<AudioChannel\b[^>]*\bEnabled=\"(\d)\"", text)
    return int(m.group(1)) if m else None


def record(rundir):
    meta = load(os.path.join(rundir, "meta.json"), {})
    start = load(os.path.join(rundir, "start.json"), {})
    end = load(os.path.join(rundir, "end.json"), {})
    rec = dict(meta)
    rec.update(simulator_totals(os.path.join(rundir, "tavcam.out")))
    window = end.get("time", 0) - start.get("time", 0)
    rec["window"] = round(window, 3)
    rec["cpuSeconds"] = round(end.get("cpuSeconds", 0) - start.get("cpuSeconds", 0), 6)
    rec["windowFrames"] = end.get("sentFrames", 0) - start.get("sentFrames", 0)
    rec["windowBytes"] = end.get("sentBytes", 0) - start.get("sentBytes", 0)
    rec["peakRssKiB"] = end.get("peakRssKiB", 0)
    rec["pssKiB"] = end.get("pssKiB", 0)
    rec["processes"] = end.get("processes", 0)
    rec["processesGone"] = end.get("gone", 0)

    program = meta.get("program", "")
    delivered = None
    if program.startswith("plugin"):
        host = load(os.path.join(rundir, "host.json"), {})
        delivered = host.get("videoFrames")
        rec["audioFrames"] = host.get("audioFrames")
        rec["closeSeconds"] = close_seconds(os.path.join(rundir, "host.out"))
        held = read_number(os.path.join(rundir, "descriptors"))
        if held is not None:
            rec["hostDescriptors"] = held
        rec["camerasStreaming"] = sum(1 for c in host.get("sources", {}).values() if c.get("frames", 0) > 0 and
                                      c.get("keyFrames", 0) > 0)
        if meta.get("mode") == "audio":
            rec["reportAudioEnabled"] = report_audio(os.path.join(rundir, "wd", "tavpi.xml"))
        rec["deliveredBytes"] = host.get("bytes")
        rec["delayMedianMs"] = host.get("delayMedianMs")
        rec["delayP99Ms"] = host.get("delayP99Ms")
        rec["delaySamples"] = host.get("delaySamples")
        for key in ("stampedFrames", "unstampedFrames", "skippedFrames", "repeatedFrames", "streamConnects",
                    "exactFrames", "corruptFrames", "uncheckedFrames"):
            if key in host:
                rec[key] = host[key]
        rec["unreleased"] = host.get("unreleased")
        if meta.get("mode") == "stall":
            rec.update(rss_around_stall(os.path.join(rundir, "rss.txt"), host))
    elif program in ("floor", "floor10"):
        delivered = load(os.path.join(rundir, "floor.json"), {}).get("videoFrames")
    elif program == "ffmpeg":
        delivered = sum(last_progress_frames(p) for p in glob.glob(os.path.join(rundir, "ffmpeg-*.txt")))
    elif program == "gstreamer" and meta.get("mode") == "count":
        delivered = sum(count_lines(p, "pushing buffer") for p in glob.glob(os.path.join(rundir, "gst-*.log")))
    rec["delivered"] = delivered
    derive(rec)
    return rec


def rss_around_stall(path, host):
    """Resident memory (KiB) in the second before the host's stall, at its
    peak, and 5 s after the stall ended (rss.txt: "time KiB" lines)."""
    began, ended = host.get("stallBegan"), host.get("stallEnded")
    samples = []
    try:
        with open(path) as f:
            for l in f:
                parts = l.split()
                if len(parts) == 2:
                    samples.append((float(parts[0]), int(parts[1])))
    except (OSError, ValueError):
        return {}
    if not samples or not began:
        return {}
    before = [k for t, k in samples if began - 1 <= t < began]
    after = [k for t, k in samples if t >= ended + 5]
    return {"rssBeforeKiB": max(before) if before else None, "rssPeakKiB": max(k for _, k in samples),
            "rssAfterKiB": after[0] if after else None, "stallMs": round(1000 * (ended - began), 1)}


def derive(rec):
    sent = rec.get("sent") or 0
    delivered = rec.get("delivered")
    share = 1.0
    if delivered is not None and sent:
        share = min(1.0, delivered / sent)
        rec["deliveredShare"] = round(delivered / sent, 6)
    window = rec.get("window") or 0
    frames = (rec.get("windowFrames") or 0) * share
    rec["cores"] = round(rec["cpuSeconds"] / window, 5) if window > 0 else None
    rec["cpuPer1000"] = round(rec["cpuSeconds"] / frames * 1000, 6) if frames > 0 else None
    rec["megabytesPerSecond"] = round((rec.get("windowBytes") or 0) * share / window / 1e6, 2) if window > 0 else None
    expected = rec.get("cameras", 0) * rec.get("fps", 0) * window
    rec["simulatorKeptUp"] = bool(expected and rec.get("windowFrames", 0) >= 0.97 * expected)
    if delivered is not None and "skippedFrames" in rec:
        # The plug-in's numbering check sees pictures lost inside a stream
        # connection; what else is missing was lost when a connection ended
        # (the camera had written it, the plug-in closed before reading it).
        rec["lostStreaming"] = rec["skippedFrames"]
        rec["lostAtReconnect"] = max(0, sent - delivered - rec["skippedFrames"])


# ---------------------------------------------------------------- line

def fmt(value, pattern, missing="-"):
    return missing if value is None else pattern % value


def line(rec, elapsed):
    delivered = rec.get("delivered")
    got = "%d/%d" % (delivered, rec["sent"]) if delivered is not None else "?/%d" % rec["sent"]
    extra = ""
    if rec.get("delayMedianMs") is not None:
        extra += "  delay %.1f/%.1f ms" % (rec["delayMedianMs"], rec["delayP99Ms"])
    if "lostStreaming" in rec:
        extra += "  lost streaming %d, at reconnects %d (%d connects)" % (
            rec["lostStreaming"], rec["lostAtReconnect"], rec.get("streamConnects", 0))
    if "exactFrames" in rec:
        extra += "  byte-exact %d corrupt %d" % (rec["exactFrames"], rec["corruptFrames"])
    if rec.get("series") == "fullspeed":
        extra += "  %s MB/s" % fmt(rec.get("megabytesPerSecond"), "%.1f")
    if rec.get("mode") == "stall":
        extra += "  resident %s / %s / %s MiB before, at the peak, 5 s after" % tuple(
            fmt(rec.get(k) / MIB if rec.get(k) else None, "%.0f") for k in ("rssBeforeKiB", "rssPeakKiB", "rssAfterKiB"))
    print("[%4ds] %-9s %-13s %-5s %3d x %4d fps %-7s frames %-14s cores %s  %s s/1000 frames  %.1f MiB%s" % (
        elapsed, rec["series"], rec["program"], rec["preset"], rec["cameras"], rec["fps"], rec["mode"], got,
        fmt(rec.get("cores"), "%.3f"), fmt(rec.get("cpuPer1000"), "%.4f"), rec["peakRssKiB"] / MIB, extra),
        flush=True)


def lossless(rec):
    """No frame lost once streaming: nothing missing from the numbering inside
    a connection, no reconnect beyond the one the plug-in makes after the
    camera's system information, nothing dropped or corrupt."""
    if rec.get("delivered") is None or rec.get("dropped", 0) or rec.get("corruptFrames", 0) \
            or not rec["simulatorKeptUp"]:
        return False
    if "skippedFrames" in rec:
        return rec["skippedFrames"] == 0 and rec.get("repeatedFrames", 0) == 0 and \
            rec.get("streamConnects", 0) <= 2 * rec["cameras"]
    return rec["delivered"] >= rec["sent"]


# ---------------------------------------------------------------- summarize

def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def machine():
    info = {"nproc": os.cpu_count(), "date": time.strftime("%Y-%m-%d %H:%M:%S %Z")}
    try:
        with open("/proc/cpuinfo") as f:
            for l in f:
                if l.startswith("model name"):
                    info["cpu"] = l.split(":", 1)[1].strip()
                    break
        with open("/proc/meminfo") as f:
            info["memory"] = f.readline().split(":", 1)[1].strip()
        info["kernel"] = os.uname().release
        info["loadAverage"] = open("/proc/loadavg").read().split()[:3]
    except OSError:
        pass
    return info


def group_runs(runs):
    groups = {}
    for r in runs:
        key = (r["series"], r["preset"], r["cameras"], r["fps"], r["program"])
        groups.setdefault(key, []).append(r)
    return groups


def summarize_group(key, runs):
    series, preset, cameras, fps, program = key
    timed = [r for r in runs if r["mode"] == "measure"]
    verify = [r for r in runs if r["mode"] == "verify"]
    counted = [r for r in runs if r["mode"] == "count"]
    g = {"series": series, "preset": preset, "cameras": cameras, "fps": fps, "program": program,
         "runs": len(timed)}
    base = timed or verify
    g["cpuPer1000"] = median([r.get("cpuPer1000") for r in base])
    g["cpuPer1000Runs"] = [r.get("cpuPer1000") for r in base]
    g["cores"] = median([r.get("cores") for r in base])
    g["peakRssMiB"] = median([r["peakRssKiB"] / MIB for r in base])
    g["pssMiB"] = median([r["pssKiB"] / MIB for r in base])
    g["megabytesPerSecond"] = median([r.get("megabytesPerSecond") for r in base])
    g["delayMedianMs"] = median([r.get("delayMedianMs") for r in base])
    g["delayP99Ms"] = median([r.get("delayP99Ms") for r in base])
    # Frames: every run that counted them (the timed ones, and for GStreamer
    # its counting runs).
    with_counts = [r for r in runs if r.get("delivered") is not None]
    sent = sum(r["sent"] for r in with_counts)
    delivered = sum(r["delivered"] for r in with_counts)
    g["sent"] = sent
    g["delivered"] = delivered
    g["deliveredShare"] = delivered / sent if sent else None
    g["countedIn"] = "counting runs" if counted and not any(r.get("delivered") is not None for r in timed) else \
        "timed runs"
    g["dropped"] = sum(r.get("dropped", 0) for r in runs)
    if any("lostStreaming" in r for r in with_counts):
        g["lostStreaming"] = sum(r.get("lostStreaming", 0) for r in with_counts)
        g["lostAtReconnect"] = sum(r.get("lostAtReconnect", 0) for r in with_counts)
    if verify:
        exact = sum(r.get("exactFrames", 0) for r in verify)
        vsent = sum(r["sent"] for r in verify)
        streaming = sum(r["sent"] - r.get("lostAtReconnect", 0) for r in verify)
        g["verified"] = {
            "sent": vsent, "exact": exact, "sentOnceStreaming": streaming,
            "exactShareOnceStreaming": exact / streaming if streaming else None,
            "corrupt": sum(r.get("corruptFrames", 0) for r in verify),
            "unstamped": sum(r.get("unstampedFrames", 0) for r in verify),
            "skipped": sum(r.get("skippedFrames", 0) for r in verify),
            "repeated": sum(r.get("repeatedFrames", 0) for r in verify),
            "exactShare": exact / vsent if vsent else None,
        }
    g["simulatorKeptUp"] = all(r["simulatorKeptUp"] for r in runs)
    closes = [r["closeSeconds"] for r in runs if r.get("closeSeconds") is not None]
    if closes:
        g["closeMsMax"] = 1000 * max(closes)
        g["closeMsMedian"] = 1000 * median(closes)
    if any(r.get("mode") == "audio" for r in runs):
        g["audioFrames"] = sum(r.get("audioFrames") or 0 for r in runs)
        g["reportAudioEnabled"] = [r.get("reportAudioEnabled") for r in runs]
    held = [r["hostDescriptors"] for r in runs if r.get("hostDescriptors") is not None]
    if held:
        g["hostDescriptors"] = max(held)
        g["camerasStreaming"] = min(r.get("camerasStreaming", 0) for r in runs)
        g["streamConnects"] = sum(r.get("streamConnects", 0) for r in runs)
    stalls = [r for r in runs if r.get("mode") == "stall"]
    if stalls:
        for key in ("rssBeforeKiB", "rssPeakKiB", "rssAfterKiB"):
            g[key.replace("KiB", "MiB")] = median([r[key] / MIB if r.get(key) else None for r in stalls])
        g["stallMs"] = median([r.get("stallMs") for r in stalls])
    g["mode"] = runs[0].get("mode") if len({r.get("mode") for r in runs}) == 1 else "mixed"
    return g


def ratio(a, b):
    return a / b if a is not None and b else None


def add_floor_ratios(groups):
    for program, key in (("floor", "cpuVsFloor"), ("floor10", "cpuVsFloor10")):
        floors = {(g["series"], g["preset"], g["cameras"], g["fps"]): g for g in groups if g["program"] == program}
        for g in groups:
            f = floors.get((g["series"], g["preset"], g["cameras"], g["fps"]))
            if f:
                g[key] = ratio(g["cpuPer1000"], f["cpuPer1000"])
                if program == "floor":
                    g["rssVsFloor"] = ratio(g["peakRssMiB"], f["peakRssMiB"])


def find(groups, series, program, cameras=None, preset=None, fps=None, mode=None):
    for g in groups:
        if g["series"] == series and g["program"] == program and (cameras is None or g["cameras"] == cameras) \
                and (preset is None or g["preset"] == preset) and (fps is None or g["fps"] == fps) \
                and (mode is None or g.get("mode") == mode):
            return g
    return None


def targets(groups, largest):
    out = []

    def check(name, value, limit, ok, unit=""):
        out.append({"target": name, "value": value, "limit": limit, "unit": unit,
                    "met": None if value is None or limit is None else bool(ok(value))})

    p = find(groups, "scale", "plugin-i386", largest)
    if p:
        v = p.get("verified", {})
        check("frames delivered byte-exact at %d cameras" % largest,
              None if v.get("exactShare") is None else 100 * v["exactShare"], 99.9, lambda x: x >= 99.9, "%")
        check("  the same, leaving out the start-up reconnect",
              None if v.get("exactShareOnceStreaming") is None else 100 * v["exactShareOnceStreaming"], 99.9,
              lambda x: x >= 99.9, "%")
        check("CPU at %d cameras x 30 fps" % largest, p["cores"], 0.15, lambda x: x <= 0.15, "cores")
        check("peak RSS per camera at %d cameras" % largest,
              None if p["peakRssMiB"] is None else p["peakRssMiB"] / largest, 1.2, lambda x: x <= 1.2, "MiB")
        for peer in ("gstreamer", "ffmpeg"):
            q = find(groups, "scale", peer, largest)
            if q:
                check("CPU per frame vs %s" % LABELS[peer], ratio(p["cpuPer1000"], q["cpuPer1000"]), 0.1,
                      lambda x: x <= 0.1, "x")
        f = find(groups, "scale", "floor", largest)
        if f:
            check("CPU per frame vs the floor", ratio(p["cpuPer1000"], f["cpuPer1000"]), 2.0, lambda x: x <= 2.0, "x")
        check("delay send to callback, median", p["delayMedianMs"], 15, lambda x: x < 15, "ms")
        check("delay send to callback, 99th percentile", p["delayP99Ms"], 30, lambda x: x < 30, "ms")
    fast = [g["megabytesPerSecond"] for g in groups if g["series"] == "fullspeed" and g["program"] == "plugin-i386"
            and g["megabytesPerSecond"] is not None]
    if fast:
        check("one camera at full speed into the host", max(fast), 80, lambda x: x >= 80, "MB/s")
    recorder_targets(groups, largest, check)
    return out


def recorder_targets(groups, largest, check):
    """The figures a recorder of this size asks for, each against its limit."""
    p = find(groups, "scale", "plugin-i386", largest)
    if p:
        check("CPU per frame vs the 10 ms-cycle floor, VGA x %d" % largest, p.get("cpuVsFloor10"), 1.15,
              lambda x: x <= 1.15, "x")
        v = p.get("verified", {})
        check("frames delivered byte-exact over the whole run (%d cameras)" % largest,
              None if v.get("exactShare") is None else 100 * v["exactShare"], 100, lambda x: x >= 100, "%")
        check("peak resident memory at %d cameras, in all" % largest, p["peakRssMiB"], 40, lambda x: x <= 40,
              "MiB")
    q = find(groups, "recorder", "plugin-i386", largest, "1080p", 30)
    if q:
        check("CPU per frame vs the 10 ms-cycle floor, 1080p x %d" % largest, q.get("cpuVsFloor10"), 1.15,
              lambda x: x <= 1.15, "x")
    over = find(groups, "recorder", "plugin-i386", largest, "1080p", 60)
    if q and over and q["megabytesPerSecond"] and over["megabytesPerSecond"] is not None:
        check("1080p x %d: delivered at 60 fps offered vs at 30 fps" % largest,
              over["megabytesPerSecond"] / q["megabytesPerSecond"], 1.0, lambda x: x >= 0.98, "x")
    caps = [g["megabytesPerSecond"] for g in (q, over) if g and g["megabytesPerSecond"] is not None]
    floor_caps = [g["megabytesPerSecond"] for g in (find(groups, "recorder", "floor10", largest, "1080p", 30),
                                                    find(groups, "recorder", "floor10", largest, "1080p", 60))
                  if g and g["megabytesPerSecond"] is not None]
    if caps and floor_caps:
        check("1080p capacity vs the 10 ms-cycle floor's", max(caps) / max(floor_caps), 0.85, lambda x: x >= 0.85,
              "x")
    slow = find(groups, "recorder", "plugin-i386", largest, "vga", 1)
    slow_before = find(groups, "recorder", "plugin-before", largest, "vga", 1)
    if slow:
        check("cores at %d cameras x 1 fps" % largest, slow["cores"], None, lambda x: True, "cores")
    if slow and slow_before:
        check("  per-cycle cost at 1 fps vs the earlier build", ratio(slow["cores"], slow_before["cores"]), 0.5,
              lambda x: x <= 0.5, "x")
    d = find(groups, "descriptors", "plugin-i386")
    if d:
        check("cameras streaming in a host holding %s descriptors" % d.get("hostDescriptors", "1,100"),
              d.get("camerasStreaming"), d["cameras"], lambda x: x >= d["cameras"], "cameras")
    idle = find(groups, "idle", "plugin-i386")
    if idle:
        check("Close with no busy camera", idle.get("closeMsMax"), 50, lambda x: x < 50, "ms")
    busy = [g["closeMsMax"] for g in groups if g["program"] == "plugin-i386" and g.get("closeMsMax") is not None
            and g.get("mode") != "idle"]
    if busy:
        check("Close while streaming, slowest run", max(busy), 50, lambda x: x < 50, "ms")
    a = find(groups, "audio", "plugin-i386")
    if a:
        wins = a.get("audioFrames", 0) > 0 and all(e == 1 for e in a.get("reportAudioEnabled", []))
        check("the host's audio wish over the older camera's (audio frames, report)", 1 if wins else 0, 1,
              lambda x: x == 1, "")


def capacity(runs):
    best = None
    tried = []
    for r in runs:
        if r["series"] not in ("capacity", "scale") or r["program"] != "plugin-i386" or r["preset"] != "vga":
            continue
        ok = lossless(r)
        rate = r["cameras"] * r["fps"]
        tried.append({"cameras": r["cameras"], "fps": r["fps"], "lossless": ok,
                      "simulatorKeptUp": r["simulatorKeptUp"], "sent": r["sent"], "delivered": r["delivered"],
                      "cores": r.get("cores"), "megabytesPerSecond": r.get("megabytesPerSecond")})
        if ok and (best is None or rate > best["framesPerSecond"]):
            best = {"cameras": r["cameras"], "fps": r["fps"], "framesPerSecond": rate,
                    "megabytesPerSecond": r.get("megabytesPerSecond"), "cores": r.get("cores")}
    limited = any(not t["simulatorKeptUp"] for t in tried)
    # Every rate tried was taken whole: the plug-in's limit lies higher.
    lower_bound = bool(tried) and all(t["lossless"] for t in tried)
    return {"best": best, "tried": tried, "limitedBySimulator": limited, "lowerBound": lower_bound}


def print_table(title, rows):
    print()
    print(title)
    head = ("program", "frames delivered", "CPU s/1000 fr", "x floor", "x fl10", "cores", "MB/s", "peak RSS MiB",
            "x floor", "PSS MiB", "delay med/p99 ms", "Close ms", "lost streaming/at reconnect")
    widths = (18, 24, 13, 7, 7, 7, 7, 12, 8, 8, 16, 8, 12)
    print("  " + " ".join(h.ljust(w) for h, w in zip(head, widths)))
    for g in rows:
        share = g.get("deliveredShare")
        frames = "%d/%d (%.2f%%)" % (g["delivered"], g["sent"], 100 * share) if share is not None else "not counted"
        delay = "%.1f / %.1f" % (g["delayMedianMs"], g["delayP99Ms"]) if g.get("delayMedianMs") is not None else ""
        lost = "%d / %d" % (g["lostStreaming"], g["lostAtReconnect"]) if "lostStreaming" in g else ""
        cells = (LABELS.get(g["program"], g["program"]), frames, fmt(g["cpuPer1000"], "%.4f"),
                 fmt(g.get("cpuVsFloor"), "%.2f"), fmt(g.get("cpuVsFloor10"), "%.2f"), fmt(g["cores"], "%.3f"),
                 fmt(g.get("megabytesPerSecond"), "%.0f"), fmt(g["peakRssMiB"], "%.1f"),
                 fmt(g.get("rssVsFloor"), "%.1f"), fmt(g["pssMiB"], "%.1f"), delay, fmt(g.get("closeMsMax"), "%.0f"),
                 lost)
        print("  " + " ".join(c.ljust(w) for c, w in zip(cells, widths)))


def chart(groups, png, title):
    scale = [g for g in groups if g["series"] == "scale" and g["cpuPer1000"] is not None]
    if not scale:
        return False
    folder = os.path.dirname(os.path.abspath(png))
    data = os.path.join(folder, ".chart.dat")
    programs = [p for p in PROGRAMS if any(g["program"] == p for g in scale)]
    with open(data, "w") as f:
        for p in programs:
            f.write("# %s\n" % p)
            for g in sorted((g for g in scale if g["program"] == p), key=lambda g: g["cameras"]):
                f.write("%d %g %g\n" % (g["cameras"], g["cpuPer1000"], g["peakRssMiB"]))
            f.write("\n\n")
    styles = {"plugin-before": "lc rgb '#a6dba0' lw 2 pt 6 dt 4", "floor10": "lc rgb '#000000' lw 2 pt 8 dt 2",
              "plugin-i386": "lc rgb '#1b7837' lw 3 pt 7", "plugin-native": "lc rgb '#5aae61' lw 2 pt 5 dt 2",
              "floor": "lc rgb '#404040' lw 2 pt 9 dt 3", "ffmpeg": "lc rgb '#d6604d' lw 2 pt 11",
              "gstreamer": "lc rgb '#4393c3' lw 2 pt 13"}
    cams = sorted({g["cameras"] for g in scale})

    def plot(column):
        return ", ".join("'%s' index %d using 1:%d with linespoints %s title '%s'" % (
            data, i, column, styles[p], LABELS[p]) for i, p in enumerate(programs))

    script = """
set terminal pngcairo size 1400,600 font 'DejaVu Sans,12'
set output '%(png)s'
set multiplot layout 1,2 title '%(title)s' font ',14'
set logscale xy
set grid xtics ytics mytics lc rgb '#dddddd'
set xtics (%(xtics)s)
set xrange [%(xmin)g:%(xmax)g]
set xlabel 'cameras (VGA JPEG, 30 fps each)'
set key top left box opaque
set ylabel 'CPU seconds per 1000 frames (user + system)'
set title 'CPU per frame'
plot %(cpu)s
set ylabel 'peak resident memory, MiB (sum over the processes)'
set title 'Memory'
plot %(rss)s
unset multiplot
""" % {"png": png, "title": title, "xtics": ", ".join("'%d' %d" % (c, c) for c in cams),
       "xmin": min(cams) / 1.3, "xmax": max(cams) * 1.3, "cpu": plot(2), "rss": plot(3)}
    try:
        subprocess.run(["gnuplot"], input=script, text=True, check=True)
    except (OSError, subprocess.CalledProcessError) as e:
        print("bench: gnuplot failed: %s" % e, file=sys.stderr)
        return False
    finally:
        os.remove(data)
    return True


def micro_results(files):
    """Google Benchmark's JSON of each build, by case."""
    cases = {}
    for arch, path in files.items():
        data = load(path, {})
        for b in data.get("benchmarks", []):
            if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
                continue
            case = cases.setdefault(b["name"], {"name": b["name"], "label": b.get("label", "")})
            entry = {"nsPerIteration": b.get("cpu_time")}
            if "bytes_per_second" in b:
                entry["megabytesPerSecond"] = b["bytes_per_second"] / 1e6
            if "frames" in b:
                entry["framesPerSecond"] = b["frames"]
            if "items_per_second" in b:
                entry["itemsPerSecond"] = b["items_per_second"]
            case[arch] = entry
    return list(cases.values())


def print_micro(cases):
    if not cases:
        return
    print()
    print("== parsers alone (Google Benchmark, one core): MB/s of stream (or lookups/s), i386 and x86-64")
    for c in cases:
        name = re.sub(r"streamParser/form:\d+/payload:(\d+)/chunk:(\d+)",
                      lambda m: "%s, %s parts in %s reads" % (
                          c["label"], ("%d KB" if c["label"] in ("mjpeg", "profile-jpeg") else
                                       "%d KB key, a fifth other") % (int(m.group(1)) // 1024),
                          "1 MiB" if m.group(2) == "1048576" else "%d-byte" % int(m.group(2))), c["name"])
        if name == c["name"] and c["label"]:
            name += " (%s)" % c["label"]
        cells = []
        for arch in ("i386", "native"):
            e = c.get(arch)
            if not e:
                cells.append("-")
            elif "megabytesPerSecond" in e:
                cells.append("%8.0f MB/s" % e["megabytesPerSecond"])
            else:
                cells.append("%8.2f M/s" % (e.get("itemsPerSecond", 0) / 1e6))
        print("  %-52s %14s %14s" % (name, cells[0], cells[1]))


def summarize(runs_path, out, png, quick, micro_files=None, load_at_start=None):
    with open(runs_path) as f:
        runs = [json.loads(l) for l in f if l.strip()]
    groups = [summarize_group(k, v) for k, v in sorted(group_runs(runs).items(),
                                                       key=lambda kv: (kv[0][0], kv[0][1], kv[0][2], kv[0][3],
                                                                       PROGRAMS.index(kv[0][4])))]
    add_floor_ratios(groups)
    scale_points = sorted({g["cameras"] for g in groups if g["series"] == "scale"})
    largest = scale_points[-1] if scale_points else None
    info = machine()
    if load_at_start:
        info["loadAverageAtStart"] = load_at_start.split()
    result = {
        "machine": info,
        "quick": bool(quick),
        "groups": groups,
        "targets": targets(groups, largest) if largest else [],
        "capacity": capacity(runs),
        "micro": micro_results(micro_files or {}),
        "runs": runs,
    }

    for n in scale_points:
        print_table("== %d camera%s, VGA JPEG (~43 KB) at 30 fps: medians of %d runs; ratios to the floor" % (
            n, "" if n == 1 else "s", max(g["runs"] for g in groups if g["series"] == "scale" and g["cameras"] == n)),
            [g for g in groups if g["series"] == "scale" and g["cameras"] == n])
    for preset, label in (("1080p", "1080p JPEG (~270 KB)"), ("h264", "H.264 profile stream (parts: NAL units)")):
        rows = [g for g in groups if g["series"] == "streams" and g["preset"] == preset]
        if rows:
            print_table("== 16 cameras, %s at 30 fps" % label, rows)
            if preset == "h264":
                print("  FFmpeg: not run; its multipart reader takes only image/jpeg parts "
                      "(\"Unexpected Content-Type : video/x-h264\")")
    for preset, fps, label in (("1080p", 30, "1080p JPEG (~270 KB) at 30 fps"),
                               ("1080p", 60, "1080p JPEG at 60 fps offered, past capacity"),
                               ("vga", 1, "VGA JPEG at 1 fps (the loop's own work)")):
        rows = [g for g in groups if g["series"] == "recorder" and g["preset"] == preset and g["fps"] == fps]
        if rows:
            print_table("== %d cameras, %s" % (rows[0]["cameras"], label), rows)
    for series, label in (("descriptors", "16 cameras in a host that holds 1,100 descriptors"),
                          ("audio", "an older camera saying audio off, the host asking for audio"),
                          ("idle", "no camera configured: Close from the loop's longest pause")):
        rows = [g for g in groups if g["series"] == series]
        if rows:
            print_table("== %s" % label, rows)
            for g in rows:
                if "audioFrames" in g:
                    print("  %s: %d audio frames, report Enabled=%s" % (
                        LABELS[g["program"]], g["audioFrames"], g.get("reportAudioEnabled")))
                if "hostDescriptors" in g:
                    print("  %s: %d descriptors open in the host, %d of %d cameras streaming" % (
                        LABELS[g["program"]], g["hostDescriptors"], g["camerasStreaming"], g["cameras"]))
    stalled = [g for g in groups if g["series"] == "stall"]
    if stalled:
        print()
        print("== %d cameras, 1080p JPEG at 30 fps, the host's callback blocking once for %s ms: resident memory" % (
            stalled[0]["cameras"], fmt(stalled[0].get("stallMs"), "%.0f")))
        for g in stalled:
            print("  %-18s before %s MiB, at the peak %s MiB, 5 s after %s MiB" % (
                LABELS[g["program"]], fmt(g.get("rssBeforeMiB"), "%.0f"), fmt(g.get("rssPeakMiB"), "%.0f"),
                fmt(g.get("rssAfterMiB"), "%.0f")))
    fast = [g for g in groups if g["series"] == "fullspeed"]
    if fast:
        print()
        print("== one camera at full speed: 1080p JPEG paced at %d fps, more than any program takes; "
              "MB/s taken" % fast[0]["fps"])
        for g in fast:
            print("  %-18s %-14s %s MB/s, %s cores" % (
                LABELS[g["program"]], "400 KB parts" if g["preset"] == "1080p-big" else "270 KB parts",
                fmt(g["megabytesPerSecond"], "%.1f"), fmt(g["cores"], "%.3f")))
    cap = result["capacity"]
    if cap["best"]:
        b = cap["best"]
        print()
        print("== capacity (TavPI i386, no frame lost once streaming): %s%d cameras x %d fps = %d frames/s, "
              "%s MB/s, %s cores%s" % (
                  "at least " if cap["lowerBound"] else "", b["cameras"], b["fps"], b["framesPerSecond"],
                  fmt(b["megabytesPerSecond"], "%.0f"), fmt(b["cores"], "%.3f"),
                  " (the simulator's own limit was reached)" if cap["limitedBySimulator"] else
                  " (the highest rate tried)" if cap["lowerBound"] else ""))
    print_micro(result["micro"])
    if result["targets"]:
        print()
        print("== targets")
        for t in result["targets"]:
            state = {True: "met   ", False: "MISSED", None: "n/a   "}[t["met"]]
            print("  %s %-48s %s %s (limit %s)" % (state, t["target"], fmt(t["value"], "%.3f"), t["unit"],
                                                   t["limit"]))
    with open(out, "w") as f:
        json.dump(result, f, indent=1)
        f.write("\n")
    m = result["machine"]
    if chart(groups, png, "TavPI against the floor and the usual tools (%s, %s cores%s)" % (
            m.get("cpu", "?"), m.get("nproc"), ", quick run" if quick else "")):
        print("  chart: %s" % png)


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    cmd = sys.argv[1]
    if cmd == "record":
        print(json.dumps(record(sys.argv[2])))
    elif cmd == "line":
        line(json.loads(sys.argv[2]), int(sys.argv[3]) if len(sys.argv) > 3 else 0)
    elif cmd == "lossless":
        return 0 if lossless(json.loads(sys.argv[2])) else 1
    elif cmd == "summarize":
        args = sys.argv[3:]
        opts = dict(zip(args[::2], args[1::2]))
        micro = {arch: opts["--micro-" + arch] for arch in ("i386", "native") if "--micro-" + arch in opts}
        summarize(sys.argv[2], opts["--out"], opts["--png"], opts.get("--quick", "0") == "1", micro,
                  opts.get("--load-at-start"))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
