#!/usr/bin/env python3
"""Seeds of the fuzz target extract: archives made by Python's zipfile, behind the option byte
that fuzz_extract.cpp reads first (bit 0 clear: the archive as it stands) and the byte of the
target folder's shape, and entry descriptions for its archive builder (bit 0 set)."""
import io
import os
import sys
import zipfile

from zip64_seed_records import Unseekable, forced_zip64, with_zip64_end

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def archive(entries):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        for name, data, method in entries:
            info = zipfile.ZipInfo(name, date_time=(2004, 5, 6, 7, 8, 10))
            info.compress_type = method
            z.writestr(info, data)
    return buffer.getvalue()


text = b"unzip the folder of the archive\n" * 90
seeds = {
    "stored": (0x00, archive([("a.txt", b"hello\n", zipfile.ZIP_STORED)])),
    "deflated_nested": (0x00, archive([("dir/", b"", zipfile.ZIP_STORED),
                                       ("dir/sub/t.txt", text, zipfile.ZIP_DEFLATED),
                                       ("empty", b"", zipfile.ZIP_DEFLATED)])),
    "zip64_local": (0x00, forced_zip64(text)),
    "zip64_local_streamed": (0x00, forced_zip64(text, streamed=True)),
    "zip64_end": (0x00, with_zip64_end(archive([("a.txt", b"hello\n", zipfile.ZIP_STORED),
                                                 ("t.txt", text, zipfile.ZIP_DEFLATED)]))),
    "asked_twice": (0x18, archive([("same.txt", text, zipfile.ZIP_DEFLATED),
                                   ("same.txt", b"again", zipfile.ZIP_STORED)])),
    # Builder mode: a stored entry, a deflated one in a stored block, an encrypted one with a
    # data descriptor (password held), then a folder.
    "built": (0x05, bytes([0x00, 3, 0, 1, 2, 5, 0]) + b"12345" +
                    bytes([0x01, 4, 6, 7, 8, 9, 40, 0]) + text[:40] +
                    bytes([0x0E, 2, 1, 2, 16, 0]) + text[:16] +
                    bytes([0x10, 1, 3, 0, 0])),
}
# The second byte is the target folder's shape (fuzz_extract.cpp, TargetKind): each seed as it
# is with the plain target, and the nested one under every other shape; the long target at its
# longest (260 characters) and 20 characters shorter.
shapes = {"": 0, "_empty_target": 1, "_long_target": 2, "_long_target_20": 2 | 20 << 3, "_unc_target": 3,
          "_drive_target": 4, "_invalid_drive": 5, "_relative_target": 6, "_separator_target": 7}
for name, (options, data) in seeds.items():
    for suffix, shape in shapes.items():
        if suffix and name != "deflated_nested":
            continue
        with open(os.path.join(out, name + suffix), "wb") as f:
            f.write(bytes([options, shape]) + data)
# Spanned sets of two disks cut at every offset (the plain target with bit 3): the built seed
# and the nested one with ".ZIP" segments, the built one also with ".EXE" segments (bit 4).
for name, shape in (("built", 0x08), ("deflated_nested", 0x08), ("built", 0x18)):
    options, data = seeds[name]
    with open(os.path.join(out, name + "_spanned%s" % ("_exe" if shape & 0x10 else "")), "wb") as f:
        f.write(bytes([options, shape]) + data)
# A folder with data (an empty stored block, five bytes, as streaming writers give folders) and
# a data descriptor, between two files, over two disks.
folder_data = (bytes([0x00, 1, 0, 3, 0]) + b"abc" +
               bytes([0x19, 1, 1]) + bytes([0, 0]) +
               bytes([0x01, 2, 0, 1, 20, 0]) + text[:20])
with open(os.path.join(out, "folder_data_spanned"), "wb") as f:
    f.write(bytes([0x01, 0x08]) + folder_data)
