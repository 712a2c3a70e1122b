#!/usr/bin/env python3
"""Seeds of the fuzz target split_join (the input format is drawn in fuzz_split_join.cpp): the
parts of split archives that Info-ZIP zip (`zip -s`) and sfxbuild's own spanned sets (their
.zip segments) write, and the numbered pieces of 7-Zip (`7zz a -v`)."""
import os
import random
import shutil
import subprocess
import sys
import tempfile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
bin_dir = os.environ.get("TORVEX_BIN_DIR", "")
sfxbuild = os.path.join(bin_dir, "sfxbuild")
stub = os.path.join(bin_dir, "sfxstub.exe")
for tool in ("zip", "7zz"):
    if not shutil.which(tool):
        sys.exit(f"split_join_seeds.py: {tool} is missing (run tools/setup.sh)")
for needed in (sfxbuild, stub):
    if not os.path.exists(needed):
        sys.exit(f"split_join_seeds.py: {needed} is missing (TORVEX_BIN_DIR={bin_dir!r})")


def seed(name, numbered, files):
    files = files[:8]
    data = bytes([(1 if numbered else 0) | (len(files) - 1) << 1])
    for f in files[:-1]:
        data += len(f).to_bytes(3, "little")
    data += b"".join(files)
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


rng = random.Random(5)
with tempfile.TemporaryDirectory() as work:
    src = os.path.join(work, "src")
    os.makedirs(os.path.join(src, "sub"))
    with open(os.path.join(src, "noise.bin"), "wb") as f:
        f.write(bytes(rng.getrandbits(8) for _ in range(90000)))
    with open(os.path.join(src, "sub", "text.txt"), "wb") as f:
        f.write(b"a line of text\n" * 300)

    def run(*args):
        subprocess.run(args, cwd=work, check=True, stdout=subprocess.DEVNULL)

    run("zip", "-q", "-r", "-s", "64k", "split.zip", "src")
    parts = sorted(p for p in os.listdir(work) if p.startswith("split.z") and p != "split.zip")
    seed("infozip_split", False, [read(os.path.join(work, p)) for p in parts] + [read(os.path.join(work, "split.zip"))])

    run("7zz", "a", "-tzip", "-bso0", "-bsp0", "-v1k", "vol.zip", "src/sub")
    pieces = sorted(p for p in os.listdir(work) if p.startswith("vol.zip."))
    seed("7zz_pieces", True, [read(os.path.join(work, p)) for p in pieces])

    run(sfxbuild, "create", "set.exe", "src/sub/", "--stub", stub, "--span", "700", "--disks", "set",
        "--segments", "zip")
    disks = sorted(os.listdir(os.path.join(work, "set")), key=lambda d: int(d[4:]))
    seed("sfxbuild_set", False, [read(os.path.join(work, "set", d, "set.zip")) for d in disks])
    one = read(os.path.join(work, "set", disks[0], "set.zip"))
    seed("one_file", False, [one])
