"""Whole extraction and the builder on one generated tree of a few hundred MB.

The tree is made once under --work by make_tree.py and reused. Then, in this one run:

  builder      `sfxbuild create` at its default level (one worker per core), Info-ZIP `zip -r -9`
               and 7-Zip `7zz a -tzip` (its default level, all cores) pack the tree; each one's
               wall time, CPU time (user + system), output size and peak memory (largest
               resident set) are printed.
  extraction   the image sfxbuild made is unzipped by our engine natively (native_extract:
               set-up and one run through the POSIX host, as on Windows), by `unzip` and by
               `7zz x`, each into a fresh folder beside the tree, in rounds that take turns;
               the best CPU time (user + system: the work done, which other load on a shared
               machine does not inflate) of each counts, with the wall time of that run beside.

Lines of the form
  build: sfxbuild X s, A MB, peak P MB; zip -9 Y s, B MB, peak Q MB; 7zz Z s, ... (wall times)
  extract: torvex X s, unzip Y s, 7zz Z s, ratio to unzip R          (CPU times)
end the output. 1 MB = 1,000,000 bytes.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_tree  # noqa: E402

TREE_MEGABYTES = 300
WORK = "."
EXTRACT_ROUNDS = 3


class Measured:
    def __init__(self, wall, user, system, peak_kb):
        self.wall, self.cpu, self.peak_mb = wall, user + system, peak_kb / 1000.0


def measure(args, cwd=None):
    """Runs a command to its end under GNU time: its wall time, CPU time and peak resident set.
    (A process started from here would carry this process's own peak over its exec.)"""
    report = os.path.join(WORK, "time.txt")
    process = subprocess.run(["/usr/bin/time", "-f", "%e %U %S %M", "-o", report, *args], cwd=cwd,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=dict(os.environ, LC_ALL="C"))
    with open(report) as f:
        wall, user, system, peak = f.read().split()[-4:]
    errors = process.stderr.decode(errors="replace")
    return process.returncode, errors, Measured(float(wall), float(user), float(system), int(peak))


def checked(name, args, cwd=None, accept=(0,)):
    code, errors, m = measure(args, cwd)
    if code not in accept:
        sys.exit(f"{name} failed with exit code {code}:\n{errors}")
    return m


def tree_totals(root):
    files, size = 0, 0
    for folder, _, names in os.walk(root):
        for n in names:
            files += 1
            size += os.path.getsize(os.path.join(folder, n))
    return files, size


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def megabytes(path):
    return os.path.getsize(path) / 1e6


def bench_builder(work, tree, sfxbuild, stub):
    image = os.path.join(work, "tree.exe")
    infozip = os.path.join(work, "tree-zip9.zip")
    sevenzip = os.path.join(work, "tree-7zz.zip")
    for old in (image, infozip, sevenzip):
        if os.path.exists(old):
            os.remove(old)
    cores = len(os.sched_getaffinity(0))
    runs = [
        ("sfxbuild", image, [sfxbuild, "create", image, tree + "/", "--stub", stub, "--quiet"], None),
        ("zip -9", infozip, ["zip", "-q", "-r", "-9", infozip, "."], tree),
        ("7zz", sevenzip, ["7zz", "a", "-tzip", "-bd", sevenzip, "."], tree),
    ]
    results = []
    for name, out, args, cwd in runs:
        m = checked(name, args, cwd)
        size = megabytes(out)
        print(f"build {name}: {m.wall:.2f} s wall, {m.cpu:.2f} s CPU, {size:.2f} MB, peak memory {m.peak_mb:.1f} MB",
              flush=True)
        results.append((name, m, size))
    (_, ours, our_size), (_, zip9, zip9_size), _ = results
    summary = "; ".join(f"{name} {m.wall:.2f} s, {size:.2f} MB, peak {m.peak_mb:.1f} MB" for name, m, size in results)
    print(f"build: {summary}; time ratio to zip -9 {ours.wall / zip9.wall:.2f}, "
          f"size ratio to zip -9 {our_size / zip9_size:.4f} ({cores} cores)")
    return image


def bench_extraction(work, tree, image, native_extract):
    expected = tree_totals(tree)
    tools = [
        ("torvex", lambda out: ([native_extract, image, out], (0,))),
        # unzip reports the stub in front of the archive as a warning (exit code 1).
        ("unzip", lambda out: (["unzip", "-qq", "-o", image, "-d", out], (0, 1))),
        ("7zz", lambda out: (["7zz", "x", "-tzip", "-bd", "-y", "-o" + out, image], (0,))),
    ]
    best = {}
    for round_number in range(EXTRACT_ROUNDS):
        for name, command in tools:
            out = fresh(os.path.join(work, "out-" + name))
            args, accept = command(out)
            m = checked(name, args, accept=accept)
            if round_number == 0:
                got = tree_totals(out)
                if got != expected:
                    sys.exit(f"{name} unzipped {got[0]} files of {got[1]} bytes, the tree holds {expected[0]} "
                             f"files of {expected[1]} bytes")
            if name not in best or m.cpu < best[name].cpu:
                best[name] = m
            shutil.rmtree(out)
    files, size = expected
    print(f"extract: {files} files, {size / 1e6:.1f} MB from a {megabytes(image):.1f} MB image; best of "
          f"{EXTRACT_ROUNDS} runs each: " +
          ", ".join(f"{n} {m.cpu:.2f} s CPU ({m.wall:.2f} s wall)" for n, m in best.items()))
    t, u, z = best["torvex"].cpu, best["unzip"].cpu, best["7zz"].cpu
    print(f"extract: torvex {t:.2f} s, unzip {u:.2f} s, 7zz {z:.2f} s, ratio to unzip {u / t:.2f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    parser.add_argument("--sfxbuild", required=True)
    parser.add_argument("--stub", required=True)
    parser.add_argument("--native-extract", required=True)
    parser.add_argument("--megabytes", type=int, default=TREE_MEGABYTES)
    args = parser.parse_args()
    for tool in ("zip", "unzip", "7zz", "time"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is needed by this benchmark and was not found (run tools/setup.sh)")
    global WORK
    WORK = os.path.abspath(args.work)
    os.makedirs(WORK, exist_ok=True)
    tree = os.path.join(WORK, "tree")
    make_tree.make_once(tree, args.megabytes)
    image = bench_builder(WORK, tree, os.path.abspath(args.sfxbuild), os.path.abspath(args.stub))
    bench_extraction(WORK, tree, image, os.path.abspath(args.native_extract))


if __name__ == "__main__":
    main()
