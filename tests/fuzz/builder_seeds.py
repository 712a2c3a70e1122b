#!/usr/bin/env python3
"""Seeds of the fuzz target builder, behind the mode byte that fuzz_builder.cpp reads first:
ZIP archives of Python's zipfile and Info-ZIP zip (0), ZIP64 forms among them, the stub of TORVEX_BIN_DIR (1), and
self-extractors that sfxbuild of TORVEX_BIN_DIR builds on it (2, 6 with the password "pw")."""
import io
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

from zip64_seed_records import Unseekable, forced_zip64, with_zip64_end

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
bin_dir = os.environ.get("TORVEX_BIN_DIR", "")
stub = os.path.join(bin_dir, "sfxstub.exe")
sfxbuild = os.path.join(bin_dir, "sfxbuild")
for needed in (stub, sfxbuild):
    if not os.path.exists(needed):
        sys.exit(f"builder_seeds.py: {needed} is missing (TORVEX_BIN_DIR={bin_dir!r})")
if not shutil.which("zip"):
    sys.exit("builder_seeds.py: Info-ZIP zip is missing (run tools/setup.sh)")


def python_zip(streamed=False):
    sink = Unseekable() if streamed else io.BytesIO()
    with zipfile.ZipFile(sink, "w") as z:
        z.writestr(zipfile.ZipInfo("dir/", date_time=(2004, 5, 6, 7, 8, 10)), b"")
        info = zipfile.ZipInfo("dir/text.txt", date_time=(2004, 5, 6, 7, 8, 10))
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, text)
        z.writestr(zipfile.ZipInfo("stored.bin", date_time=(1999, 12, 31, 23, 59, 58)), bytes(range(64)))
    return bytes(sink.data) if streamed else sink.getvalue()


text = b"take the archive into the self-extractor\n" * 40
seeds = {"zipfile": (0, python_zip()), "zipfile_streamed": (0, python_zip(streamed=True)),
         "zip64_forced": (0, forced_zip64(text)), "zip64_forced_streamed": (0, forced_zip64(text, streamed=True)),
         "zip64_end": (0, with_zip64_end(python_zip()))}
with tempfile.TemporaryDirectory() as work:
    with open(os.path.join(work, "a.txt"), "wb") as f:
        f.write(text)
    os.mkdir(os.path.join(work, "sub"))
    with open(os.path.join(work, "sub", "b.bin"), "wb") as f:
        f.write(bytes(range(256)) * 4)

    def made(name, command):
        subprocess.run(command, cwd=work, check=True, capture_output=True)
        with open(os.path.join(work, name), "rb") as f:
            return f.read()

    seeds["infozip"] = (0, made("i.zip", ["zip", "-q", "-r", "i.zip", "a.txt", "sub"]))
    seeds["infozip_zip64"] = (0, made("z.zip", ["zip", "-q", "-r", "-fz", "z.zip", "a.txt", "sub"]))
    seeds["infozip_password"] = (0, made("p.zip", ["zip", "-q", "-P", "pw", "p.zip", "a.txt"]))
    with open(stub, "rb") as f:
        seeds["stub"] = (1, f.read())
    for name, mode, options in (("image", 2, []), ("image_password", 6, ["--password", "pw"]),
                                ("image_crc_after_headers", 2, ["--crc-after-headers", "--folder", "x"])):
        image = os.path.join(work, name + ".exe")
        seeds[name] = (mode, made(name + ".exe", [sfxbuild, "create", image, "a.txt", "sub", "--stub", stub,
                                                  *options]))
for name, (mode, data) in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([mode]) + data)
