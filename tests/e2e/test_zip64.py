"""A large image under Wine: more than 2 GiB, its last entry starting beyond 2 GiB. The image
passes unzip -t and 7zz t first; what the stub writes is compared byte for byte.

Wine serves the stub's file calls slowly: on a loaded two-core machine it wrote some 70 files a
second, took more than five minutes over 70,000 entries even when 69,990 of them named one
folder, and an entry of 4 GiB did not finish in eight minutes. So here the 2 GiB entry in front
is declined at the overwrite question, and the stub passes over it with one seek beyond 2 GiB.
More than 65,535 entries and the ZIP64 end record run natively (tests/unit/archive/zip64_test.cpp)
and in the builder's test (tests/tools/zip64_test.py, 70,000 entries), and the entry of more
than 4 GiB runs through the stub's decoder and CRC in the builder's test (verify). The big input
is written sparse, and so is the image (the builder leaves blocks of zeros as holes); the
oracles test the entry beyond 2 GiB, and the image is removed as soon as the case is done. The
case prints its time: some 20 s.
"""
import os
import random
import struct
import subprocess
import sys
import time
import unittest
import zipfile
import zlib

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


class LargeArchiveTest(ExtractTestCase):

    def oracles(self, image, name):
        for command in (["unzip", "-tqq", image, name], ["7zz", "t", image, name]):
            result = subprocess.run(command, capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_image_over_2_gib_with_an_entry_beyond_2_gib(self):
        started = time.monotonic()
        tail = random.Random(5).randbytes(100000)
        archive = self.work / "big.zip"
        big = (2 << 30) + (16 << 20)
        stored_zip_with_big_zeros(archive, big, b"beyond.bin", tail)
        image = self.work / "big.exe"
        subprocess.run([str(rig.built_file("sfxbuild")), "create", str(image), str(archive), "--stub",
                        str(rig.stub_path(self.wine.arch))], check=True, capture_output=True, timeout=120)
        archive.unlink()
        try:
            self.assertGreater(image.stat().st_size, 2 << 30)
            info = zipfile.ZipFile(image).getinfo("beyond.bin")
            self.assertGreater(info.header_offset, 2 << 30)
            self.assertLess(image.stat().st_blocks * 512, 64 << 20, "the zeros are a hole")
            self.oracles(image, "beyond.bin")
            out = self.work / "out"
            out.mkdir()
            (out / "zeros.bin").write_bytes(b"kept")
            program = self.run_auto(image, out)
            try:
                box = self.wine.wait_message_box(timeout=60)
                self.assertIn("zeros.bin", box.text)
                self.wine.press(box, "No")
                self.exit_without_boxes(program, timeout=120)
            finally:
                self.end_programs("big")
        finally:
            image.unlink()
        self.assertEqual(tree_of(out), {"zeros.bin": b"kept", "beyond.bin": tail})
        print(f"\nimage of {big >> 20} MiB: {time.monotonic() - started:.0f} s in all", file=sys.stderr)
    def test_parts_beside_the_program_unzip_and_a_missing_one_is_named(self):
        # The Windows side of the part reader: the parts are found beside the program by its
        # own path, read as one file, and a missing part is named in the message.
        files = {f"f{n}.bin": random.Random(n).randbytes(90000) for n in range(3)}
        source = self.work / "in"
        source.mkdir()
        for name, data in files.items():
            (source / name).write_bytes(data)
        image = self.work / "setup.exe"
        subprocess.run([str(rig.built_file("sfxbuild")), "create", str(image), f"{source}/", "--parts", "96k",
                        "--stub", str(rig.stub_path(self.wine.arch)), "--quiet"], check=True, timeout=120)
        self.assertEqual(sorted(p.name for p in self.work.glob("setup.*")),
                         ["setup.002", "setup.003", "setup.004", "setup.exe"])
        out = self.work / "out"
        program = self.wine.run_program(image, "-silent", "-auto", rig.wine_path(out))
        self.assertEqual(program.wait_exit(), rig.EXIT_SUCCESS)
        self.assertEqual(tree_of(out), files)

        (self.work / "setup.003").unlink()
        program = self.run_auto(image, self.work / "out2")
        try:
            box = self.wine.wait_message_box(timeout=60)
            self.assertIn(rig.wine_path(self.work / "setup.003"), box.text)
            self.wine.press(box, "OK")
            self.assertEqual(program.wait_exit(), rig.EXIT_INVALID_DATA)
        finally:
            self.end_programs("parts")


if __name__ == "__main__":
    unittest.main()
