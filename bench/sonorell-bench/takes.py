#!/usr/bin/env python3
"""Takes for many-takes.sh, and a run of sonorell-bench measured from outside.

  takes.py pool DIR              makes DIR/pool: 240 short takes (0.5-3 s; 22.05, 32, 44.1
                                 and 48 kHz; mono and stereo; WAV, FLAC and MP3) and one
                                 stereo take of an hour at 48 kHz (FLAC). Kept when there.
  takes.py batch DIR N OUT       OUT holds N takes: hard links to the pool's takes, the
                                 hour's take third.
  takes.py run STDOUT CMD...     runs CMD with its standard output into STDOUT and prints one
                                 JSON line: wall and CPU seconds, the peak RSS (the kernel's
                                 high-water mark, as /usr/bin/time -v reports it) and the RSS
                                 when the first job line came (the import done), in MB.
  takes.py watch DIR BENCH N TRICKLE
                                 runs BENCH's watch form (scan, three workers) on a new input,
                                 moves N copies of the pool's short takes into it at once, then
                                 one more every 4 s for TRICKLE seconds, and prints one JSON
                                 line: when half and all of the N had left the input, and the
                                 watch process's RSS after the first 1,000 takes, after the N
                                 and after the trickle, in MB.
Needs sox and lame.
"""
import json
import os
import resource
import shutil
import subprocess
import sys
import time

RATES = (22050, 32000, 44100, 48000)
FORMATS = ("wav", "flac", "mp3")
NUM_SHORT = 240
HOUR_TAKE = "hour.flac"


def short_take_name(i):
    return "take%03d.%s" % (i, FORMATS[(i // 8) % 3])


def make_short_take(folder, i):
    rate = RATES[i % 4]
    channels = 1 + (i // 4) % 2
    seconds = 0.5 + 2.5 * ((i * 37) % 100) / 99.0
    frequency = 100 + (i * 97) % 4000
    level = 0.05 + 0.6 * ((i * 53) % 100) / 99.0
    name = short_take_name(i)
    wav = os.path.join(folder, name if name.endswith(".wav") else "tmp%03d.wav" % i)
    subprocess.run(["sox", "-n", "-r", str(rate), "-b", "16", "-c", str(channels), wav,
                    "synth", "%.3f" % seconds, "sine", str(frequency), "synth", "%.3f" % seconds, "pinknoise", "mix",
                    "vol", "%.3f" % level, "fade", "0.02", "%.3f" % seconds, "0.05"],
                   check=True)
    if name.endswith(".flac"):
        subprocess.run(["sox", wav, os.path.join(folder, name)], check=True)
        os.unlink(wav)
    elif name.endswith(".mp3"):
        subprocess.run(["lame", "--quiet", "-b", "64", wav, os.path.join(folder, name)], check=True)
        os.unlink(wav)


def pool(folder):
    pool_dir = os.path.join(folder, "pool")
    done = os.path.join(pool_dir, ".complete")
    if os.path.exists(done):
        return
    shutil.rmtree(pool_dir, ignore_errors=True)
    os.makedirs(pool_dir)
    for i in range(NUM_SHORT):
        make_short_take(pool_dir, i)
    subprocess.run(["sox", "-n", "-r", "48000", "-b", "16", "-c", "2", os.path.join(pool_dir, HOUR_TAKE),
                    "synth", "3600", "sine", "440", "synth", "3600", "pinknoise", "mix", "vol", "0.2"], check=True)
    open(done, "w").close()


def batch(folder, count, out):
    pool_dir = os.path.join(folder, "pool")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    for i in range(count):
        source = HOUR_TAKE if i == 2 else short_take_name(i % NUM_SHORT)
        os.link(os.path.join(pool_dir, source),
                os.path.join(out, "take%06d%s" % (i, os.path.splitext(source)[1])))


def rss_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def run(stdout_path, command):
    start = time.monotonic()
    with open(stdout_path, "wb") as out:
        child = subprocess.Popen(command, stdout=out)
    rss_after_import = None
    while True:
        pid, status, usage = os.wait4(child.pid, os.WNOHANG)
        if pid != 0:
            break
        if rss_after_import is None and os.path.getsize(stdout_path) > 0:
            rss_after_import = rss_kb(child.pid)
        time.sleep(0.02)
    wall = time.monotonic() - start
    with open(stdout_path, "rb") as out:
        lines = out.read().count(b"\n")
    print(json.dumps({
        "status": os.waitstatus_to_exitcode(status),
        "jobs": max(0, lines - 1),
        "wallSeconds": round(wall, 2),
        "cpuSeconds": round(usage.ru_utime + usage.ru_stime, 2),
        "peakRssMb": round(usage.ru_maxrss / 1024.0, 1),
        "rssAfterImportMb": None if rss_after_import is None else round(rss_after_import / 1024.0, 1),
    }))


def stage(folder, names, first):
    """Real copies of the pool's short takes in a staging folder beside the input (deleting one
    hard link of a file changes the others, which the watch folder takes for files being
    written), named from first on."""
    pool_dir = os.path.join(folder, "pool")
    staged = os.path.join(folder, "stage")
    os.makedirs(staged, exist_ok=True)
    paths = []
    for i in range(first, first + names):
        source = short_take_name(i % NUM_SHORT)
        path = os.path.join(staged, "w%07d%s" % (i, os.path.splitext(source)[1]))
        shutil.copyfile(os.path.join(pool_dir, source), path)
        paths.append(path)
    return paths


def watch(folder, bench, count, trickle):
    work = os.path.join(folder, "watch")
    shutil.rmtree(work, ignore_errors=True)
    inbox, outbox = os.path.join(work, "in"), os.path.join(work, "out")
    os.makedirs(inbox)
    os.makedirs(outbox)
    flood = stage(folder, count, 0)
    out_path = os.path.join(work, "watch.jsonl")
    with open(out_path, "wb") as out:
        child = subprocess.Popen([bench, "--mode", "scan", "--workers", "3", "--watch", inbox, outbox,
                                  "--seconds", str(count // 20 + trickle + 600)], stdout=out)
    time.sleep(2)

    def lines():
        with open(out_path, "rb") as printed:
            return printed.read().count(b"\n")

    start = time.monotonic()
    for path in flood:
        os.rename(path, os.path.join(inbox, os.path.basename(path)))
    figures = {"takes": count}
    while child.poll() is None:
        done = lines()
        if "rssAfter1000Mb" not in figures and done >= min(1000, count):
            figures["rssAfter1000Mb"] = round(rss_kb(child.pid) / 1024.0, 1)
        if "halfSeconds" not in figures and done >= count // 2:
            figures["halfSeconds"] = round(time.monotonic() - start, 1)
        if done >= count:
            figures["allSeconds"] = round(time.monotonic() - start, 1)
            figures["rssAfterFloodMb"] = round(rss_kb(child.pid) / 1024.0, 1)
            break
        time.sleep(0.2)
    next_take, trickle_end = count, time.monotonic() + trickle
    while trickle > 0 and child.poll() is None and time.monotonic() < trickle_end:
        path = stage(folder, 1, next_take)[0]
        os.rename(path, os.path.join(inbox, os.path.basename(path)))
        next_take += 1
        time.sleep(4.0)
    if trickle > 0 and child.poll() is None:
        time.sleep(10.0)  # the last takes of the trickle leave the input
        figures["trickleTakes"] = next_take - count
        figures["rssAfterTrickleMb"] = round(rss_kb(child.pid) / 1024.0, 1)
    child.terminate()
    child.wait()
    figures["left"] = len(os.listdir(inbox))
    print(json.dumps(figures))
    shutil.rmtree(work, ignore_errors=True)
    shutil.rmtree(os.path.join(folder, "stage"), ignore_errors=True)


if __name__ == "__main__":
    what = sys.argv[1] if len(sys.argv) > 1 else ""
    if what == "pool" and len(sys.argv) == 3:
        pool(sys.argv[2])
    elif what == "batch" and len(sys.argv) == 5:
        batch(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    elif what == "run" and len(sys.argv) > 3:
        run(sys.argv[2], sys.argv[3:])
    elif what == "watch" and len(sys.argv) == 6:
        watch(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
    else:
        sys.exit(__doc__)
