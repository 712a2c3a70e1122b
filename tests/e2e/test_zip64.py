"""Large archives under Wine: an image of more than 2 GiB whose last entry starts beyond 2 GiB, an
entry of more than 4 GiB uncompressed (zeros, so that the image stays small), and an archive of
70,000 entries (with the ZIP64 end record). Each image passes unzip -t and 7zz t first; what the
stub writes is compared byte for byte (the big files by size and CRC-32, read in pieces).

The inputs are written as streams of 64 MiB pieces, sparse where they hold zeros, and every
big file is removed as soon as its case is done. Times on a loaded two-core machine: the 2 GiB
image about 40 s, the 4 GiB entry about 90 s, the 70,000 entries about 60 s; each case prints
its own."""
import os
import random
import struct
import subprocess
import sys
import time
import unittest
import zipfile
import zlib
from pathlib import Path

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))

import rig  # noqa: E402
from test_dialog import tree_of  # noqa: E402
from test_extract import ExtractTestCase  # noqa: E402

PIECE = 64 << 20


def stored_zip_with_big_zeros(path, big_size, tail_name, tail):
    """A stored entry of big_size zeros (its data a hole in the file), then tail_name; the
    archive's offsets stay in 32 bits while it is below 4 GiB."""
    zeros_crc = 0
    chunk = bytes(PIECE)
    for _ in range(big_size // PIECE):
        zeros_crc = zlib.crc32(chunk, zeros_crc)
    zeros_crc = zlib.crc32(bytes(big_size % PIECE), zeros_crc)
    entries = [(b"zeros.bin", big_size, zeros_crc, None), (tail_name, len(tail), zlib.crc32(tail), tail)]
    central = b""
    with open(path, "wb") as f:
        for name, size, crc, data in entries:
            offset = f.tell()
            f.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, 0, 0, 0, 0x21, crc, size, size, len(name), 0) + name)
            if data is None:
                f.seek(size, os.SEEK_CUR)  # a hole: zeros that take no room
            else:
                f.write(data)
            central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x030A, 10, 0, 0, 0, 0x21, crc, size, size,
                                   len(name), 0, 0, 0, 0, 0o100644 << 16, offset) + name
        directory = f.tell()
        f.write(central)
        f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 2, 2, len(central), directory, 0))
    return zeros_crc


def crc_and_size(path):
    crc, size = 0, 0
    with open(path, "rb") as f:
        while piece := f.read(PIECE):
            crc = zlib.crc32(piece, crc)
            size += len(piece)
    return crc, size


class LargeArchiveTest(ExtractTestCase):

    def oracles(self, image):
        for command in (["unzip", "-tqq", image], ["7zz", "t", image]):
            result = subprocess.run(command, capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def unzip_all(self, image, out, timeout):
        started = time.monotonic()
        try:
            self.exit_without_boxes(self.run_auto(image, out), timeout=timeout)
        finally:
            self.end_programs(image.name)
        return time.monotonic() - started

    def test_image_over_2_gib_with_an_entry_beyond_2_gib(self):
        started = time.monotonic()
        tail = random.Random(5).randbytes(100000)
        archive = self.work / "big.zip"
        big = (2 << 30) + (16 << 20)
        zeros_crc = stored_zip_with_big_zeros(archive, big, b"beyond.bin", tail)
        image = rig.build_image(self.work / "big.exe", archive, arch=self.wine.arch)
        archive.unlink()
        self.assertGreater(image.stat().st_size, 2 << 30)
        info = zipfile.ZipFile(image).getinfo("beyond.bin")
        self.assertGreater(info.header_offset, 2 << 30)
        self.oracles(image)
        out = self.work / "out"
        took = self.unzip_all(image, out, timeout=300)
        image.unlink()
        self.assertEqual((out / "beyond.bin").read_bytes(), tail)
        self.assertEqual(crc_and_size(out / "zeros.bin"), (zeros_crc, big))
        (out / "zeros.bin").unlink()
        print(f"\nimage of {big >> 20} MiB: unzipped in {took:.0f} s, {time.monotonic() - started:.0f} s in all",
              file=sys.stderr)

    def test_entry_over_4_gib_uncompressed(self):
        from zip64_test import streamed_zeros_zip
        started = time.monotonic()
        archive = self.work / "zeros.zip"
        size = (4 << 30) + (8 << 20)
        crc = streamed_zeros_zip(archive, b"zeros.bin", size)
        image = rig.build_image(self.work / "zeros.exe", archive, arch=self.wine.arch)
        archive.unlink()
        self.oracles(image)
        out = self.work / "out"
        took = self.unzip_all(image, out, timeout=480)
        self.assertEqual(crc_and_size(out / "zeros.bin"), (crc, size))
        (out / "zeros.bin").unlink()
        print(f"\nentry of {size >> 20} MiB: unzipped in {took:.0f} s, {time.monotonic() - started:.0f} s in all",
              file=sys.stderr)

    def test_70000_entries(self):
        started = time.monotonic()
        archive = self.work / "many.zip"
        files = {f"d{i // 1000:02}/f{i:05}.txt": b"%d\n" % i for i in range(70000)}
        with zipfile.ZipFile(archive, "w") as z:
            for name, data in files.items():
                z.writestr(name, data)
        image = rig.build_image(self.work / "many.exe", archive, arch=self.wine.arch)
        self.assertIn(b"PK\x06\x06", image.read_bytes()[-200:])
        self.oracles(image)
        out = self.work / "out"
        took = self.unzip_all(image, out, timeout=480)
        self.assertEqual(tree_of(out), files)
        print(f"\n70000 entries: unzipped in {took:.0f} s, {time.monotonic() - started:.0f} s in all", file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
