"""The stubs' own extraction under Wine, against the I/O floor in the same prefix.

The bench tree (make_tree.py, the one tree_bench.py uses) is packed by sfxbuild with each stub,
and each image is run in automatic mode (`-auto FOLDER`: the dialog with its meter, no question)
in a Wine session of the stub's architecture (tests/e2e/rig.py: its own X server, prefix and
wineserver). Beside it, in the same session, tvxfloor (tests/bench/floor) does only the file work
the run must do: the same folders and files, the same sizes written in the same 2048-byte pieces,
the same file times. Rounds take turns, each into a fresh folder.

What counts is the work a run costs, its CPU time (user + system) from its start under Wine to
its exit: the program's own (read from /proc while it runs, since Wine starts it apart from the
driver that waits for it), the wineserver's (every call that Wine answers in its server) and
the X server's (painting) over the same span. Wall times swell with the load of a shared
machine, most for the program that waits on the server most often, and are shown beside. Both
programs carry the same cost of starting under Wine; the best of each kind counts.

Where the kernel runs no 32-bit programs, the 32-bit stub (and its floor) runs under QEMU
user-mode emulation, many times slower: there it unzips a smaller tree, once, and the line says so.

The last line reads (CPU times)
  wine-extract: stub32 X s, stub64 Y s, floor Z s, ratio to floor R
with Z the floor in the 64-bit prefix and R the larger of the two stubs' ratios to the floor of
their own session (a stub under emulation is held against its own floor and shown apart).
"""
import argparse
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import make_tree  # noqa: E402
import rig  # noqa: E402

TREE_MEGABYTES = 300
EMULATED_MEGABYTES = 30  # the tree of a stub under emulation
ROUNDS = 3
RUN_TIMEOUT = 1200


def dos_stamp(mtime):
    """The DOS date and time of a modification time, as the builder stores it (UTC: the
    sessions run with TZ=UTC)."""
    t = time.gmtime(max(mtime, 315532800))  # nothing before 1980
    date = (t.tm_year - 1980) << 9 | t.tm_mon << 5 | t.tm_mday
    clock = t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec // 2
    return date, clock


def write_floor_list(tree, list_path):
    """tvxfloor's list of the tree (folders before what they hold); returns (files, bytes)."""
    files, total = 0, 0
    with open(list_path, "w", newline="\r\n") as out:
        for folder, subfolders, names in os.walk(tree):
            subfolders.sort()
            relative = os.path.relpath(folder, tree)
            if relative != ".":
                out.write("D\t" + relative.replace("/", "\\") + "\n")
            for name in sorted(names):
                path = os.path.join(folder, name)
                info = os.stat(path)
                date, clock = dos_stamp(info.st_mtime)
                name_in_tree = os.path.normpath(os.path.join(relative, name)).replace("/", "\\")
                out.write(f"F\t{info.st_size}\t{date}\t{clock}\t{name_in_tree}\n")
                files += 1
                total += info.st_size
    return files, total


def cpu_seconds(pid):
    """User and system time of a running process so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def tree_totals(root):
    files, size = 0, 0
    for folder, _, names in os.walk(root):
        for n in names:
            files += 1
            size += os.path.getsize(os.path.join(folder, n))
    return files, size


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    path.mkdir(parents=True)
    return path


class ArchBench:
    """One stub and its floor in one session, on one tree."""

    def __init__(self, arch, work, tree, megabytes, sfxbuild, rounds):
        self.arch, self.work, self.tree, self.megabytes, self.rounds = arch, work, tree, megabytes, rounds
        self.sfxbuild = sfxbuild
        self.floor_exe = rig.built_file("tvxfloor.exe" if arch.name == "x86" else "tvxfloor64.exe")
        self.image = work / f"wine-{arch.name}-{megabytes}mb.exe"
        self.list = work / f"wine-{megabytes}mb.list"
        self.best = {}

    def prepare(self):
        make_tree.make_once(str(self.tree), self.megabytes)
        self.expected = write_floor_list(self.tree, self.list)
        if self.image.exists():
            self.image.unlink()
        subprocess.run([self.sfxbuild, "create", str(self.image), str(self.tree) + "/", "--stub",
                        str(rig.stub_path(self.arch)), "--quiet"], check=True, stdout=subprocess.DEVNULL)

    def timed(self, session, name, exe, *args):
        """Runs a program to its end; returns (CPU seconds, wall seconds)."""
        servers = [session._wineserver.pid, session._xvfb.pid]
        servers_before = sum(cpu_seconds(pid) for pid in servers)
        started = time.monotonic()
        program = session.run_program(exe, *args, name=name)
        own = {}  # the program's own process: Wine starts it apart from the driver that waits for it
        while True:
            pid, status, usage = os.wait4(program.pid, os.WNOHANG)
            if pid:
                break
            own.update(self.own_cpu(Path(exe).name, program.pid))
            if time.monotonic() - started > RUN_TIMEOUT + session.start_cost:
                program.kill()
                sys.exit(f"{name} ({self.arch.name}) did not end within {RUN_TIMEOUT} s")
            time.sleep(0.02)
        wall = time.monotonic() - started
        program.popen.returncode = code = os.waitstatus_to_exitcode(status)
        if code != 0:
            sys.exit(f"{name} ({self.arch.name}) ended with exit code {code}")
        servers_after = sum(cpu_seconds(pid) for pid in servers)
        return usage.ru_utime + usage.ru_stime + sum(own.values()) + servers_after - servers_before, wall

    @staticmethod
    def own_cpu(exe_name, driver_pid):
        """CPU seconds so far of the running processes whose command line names exe_name, the
        driver that launched it (counted by its wait) aside; the last look before such a process
        ends counts: up to one polling step of it is missed."""
        found = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == driver_pid:
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    if exe_name.encode() not in f.read():
                        continue
                found[entry] = cpu_seconds(int(entry))
            except OSError:
                continue
        return found

    def run(self):
        self.prepare()
        with rig.WineSession(name=f"bench-{self.arch.name}", arch=self.arch) as session:
            out = self.work / f"wine-out-{self.arch.name}"
            runs = [
                ("floor", lambda: self.timed(session, "floor", self.floor_exe, rig.wine_path(self.list),
                                             rig.wine_path(out))),
                ("stub", lambda: self.timed(session, "stub", self.image, "-auto", rig.wine_path(out))),
            ]
            for round_number in range(self.rounds):
                for name, run in runs:
                    fresh(out)
                    seconds, wall = run()
                    if round_number == 0:
                        got = tree_totals(out)
                        if got != self.expected:
                            sys.exit(f"{name} ({self.arch.name}) made {got[0]} files of {got[1]} bytes, the tree "
                                     f"holds {self.expected[0]} files of {self.expected[1]} bytes")
                    if name not in self.best or seconds < self.best[name][0]:
                        self.best[name] = (seconds, wall)
            shutil.rmtree(out, ignore_errors=True)
        files, size = self.expected
        how = " under QEMU emulation" if session.emulated else ""
        print(f"wine-extract {self.arch.name}{how}: {files} files, {size / 1e6:.1f} MB; best of {self.rounds}: "
              f"stub {self.stub:.2f} s CPU ({self.best['stub'][1]:.2f} s wall), floor {self.floor:.2f} s CPU "
              f"({self.best['floor'][1]:.2f} s wall), ratio {self.ratio:.2f}", flush=True)
        return self

    @property
    def stub(self):
        return self.best["stub"][0]

    @property
    def floor(self):
        return self.best["floor"][0]

    @property
    def ratio(self):
        return self.stub / self.floor


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    parser.add_argument("--sfxbuild", required=True)
    parser.add_argument("--megabytes", type=int, default=TREE_MEGABYTES)
    parser.add_argument("--rounds", type=int, default=ROUNDS)
    parser.add_argument("--only", choices=("x86", "x64"), help="one stub alone (no last line)")
    args = parser.parse_args()
    work = Path(args.work).resolve()
    work.mkdir(parents=True, exist_ok=True)
    sfxbuild = str(Path(args.sfxbuild).resolve())

    results = {}
    for name in [args.only] if args.only else ("x64", "x86"):
        arch = rig.ARCHES[name] if rig.machine_kind() == "native32" or name == "x64" else rig.ARCHES["x86-on-x64"]
        emulated = arch.name == "x86" and not rig.kernel_runs_32bit()
        megabytes = EMULATED_MEGABYTES if emulated else args.megabytes
        tree = work / ("tree" if megabytes == args.megabytes else f"tree-{megabytes}mb")
        results[name] = (ArchBench(arch, work, tree, megabytes, sfxbuild, 1 if emulated else args.rounds).run(),
                         emulated)

    if args.only:
        return
    stub32, emulated32 = results["x86"]
    stub64, _ = results["x64"]
    full_speed = [stub64] + ([] if emulated32 else [stub32])
    worst = max(b.ratio for b in full_speed)
    aside = (f" ({stub32.megabytes} MB tree under QEMU emulation: floor {stub32.floor:.2f} s, ratio "
             f"{stub32.ratio:.2f})" if emulated32 else "")
    print(f"wine-extract: stub32 {stub32.stub:.2f} s{aside}, stub64 {stub64.stub:.2f} s, floor {stub64.floor:.2f} s, "
          f"ratio to floor {worst:.2f}")


if __name__ == "__main__":
    main()
