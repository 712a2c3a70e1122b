"""Spanned sets made by `sfxbuild create --span`: the segments renamed as a split archive pass
7-Zip's test and, joined by Info-ZIP zip, unzip's; every file comes back byte for byte; each disk
carries its label; `verify` walks the disks' folders; sizes and options are checked."""
import os
import random
import shutil
import struct
import unittest

from sfxbuild_test import SFXBUILD, STUB, Image, WorkFolderTest, run, text

SFX_SPANNED, SFX_EXE_SEGMENTS = 0x1000, 0x8000
# The disks of the sets here: larger than the stub's budget (40 KiB), so that a first disk with
# the program on it holds a part of the archive too.
DISK_KIB = 44


def read(path, count=-1):
    with open(path, "rb") as f:
        return f.read(count)


class SpanTest(WorkFolderTest):
    def make_source(self):
        rng = random.Random(12)
        os.makedirs(self.path("src", "sub", "deeper"))
        files = {
            "src/noise.bin": bytes(rng.getrandbits(8) for _ in range(150000)),
            "src/text.txt": b"".join(b"line %d of the text\r\n" % i for i in range(6000)),
            "src/empty.txt": b"",
            "src/sub/deeper/small.txt": b"small\n",
        }
        for name, data in files.items():
            self.write(name, data)
        return files

    def build_set(self, segments, size=f"{DISK_KIB}k", *extra):
        self.sfxbuild("create", self.path("setup.exe"), self.path("src") + "/", "--stub", STUB,
                      "--span", size, "--disks", self.path("set"), "--segments", segments, *extra)
        disks = sorted((d for d in os.listdir(self.path("set"))), key=lambda d: int(d[4:]))
        return [self.path("set", d) for d in disks]

    def segment_name(self, segments):
        return "setup.exe" if segments == "exe" else "setup.zip"

    def test_both_namings_pass_the_oracles_and_unpack_byte_for_byte(self):
        files = self.make_source()
        for segments in ("exe", "zip"):
            with self.subTest(segments=segments):
                shutil.rmtree(self.path("set"), ignore_errors=True)
                shutil.rmtree(self.path("split"), ignore_errors=True)
                disks = self.build_set(segments)
                self.assertGreaterEqual(len(disks), 4)
                name = self.segment_name(segments)
                for n, disk in enumerate(disks, 1):
                    with open(os.path.join(disk, ".windows-label")) as f:
                        self.assertEqual(f.read(), "PKBACK# %03d" % n)
                    self.assertLessEqual(os.path.getsize(os.path.join(disk, name)), DISK_KIB * 1024)
                program = Image(read(os.path.join(disks[0], "setup.exe")))
                flags = SFX_SPANNED | (SFX_EXE_SEGMENTS if segments == "exe" else 0)
                self.assertEqual(program.flags & (SFX_SPANNED | SFX_EXE_SEGMENTS), flags)
                self.assertEqual(program.end_record, 0)
                if segments == "zip":
                    self.assertEqual(read(os.path.join(disks[0], name), 4), b"PK\x07\x08")
                    self.assertFalse(os.path.exists(os.path.join(disks[1], "setup.exe")))
                # Renamed as a split archive: name.z01, name.z02, ..., name.zip.
                os.makedirs(self.path("split"))
                for n, disk in enumerate(disks, 1):
                    part = "x.zip" if n == len(disks) else "x.z%02d" % n
                    shutil.copy(os.path.join(disk, name), self.path("split", part))
                self.tool(["7zz", "t", "x.zip"], cwd=self.path("split"))
                self.tool(["7zz", "x", "-oout", "x.zip"], cwd=self.path("split"))
                for rel, data in files.items():
                    with open(self.path("split", "out", rel[4:]), "rb") as f:
                        self.assertEqual(f.read(), data, rel)
                self.tool(["zip", "-q", "-s", "0", "x.zip", "--out", "joined.zip"], cwd=self.path("split"))
                self.assert_unzip_passes(self.path("split", "joined.zip"))
                out = text(self.sfxbuild("verify", *disks))
                self.assertIn("entries:     ok, 4 files unzipped by the self-extractor's own run", out)

    def test_first_disk_of_exe_segments_is_a_loadable_image(self):
        self.make_source()
        disks = self.build_set("exe")
        data = read(os.path.join(disks[0], "setup.exe"))
        image = Image(data)
        for section in image.sections:
            self.assertLessEqual(section["rptr"] + section["rsize"], len(data), section)

    def test_info_describes_each_disk_of_a_set(self):
        self.make_source()
        for segments in ("exe", "zip"):
            with self.subTest(segments=segments):
                shutil.rmtree(self.path("set"), ignore_errors=True)
                disks = self.build_set(segments)
                out = text(self.sfxbuild("info", *disks))
                self.assertIn("set: setup.exe, %d disks, .%s segments" % (len(disks), segments), out)
                rows = [line.split() for line in out.splitlines()
                        if line.startswith("  ") and line.split()[0].isdigit() and "PKBACK#" in line]
                self.assertEqual([int(r[0]) for r in rows], list(range(1, len(disks) + 1)))
                name = self.segment_name(segments)
                for row, disk in zip(rows, disks):
                    self.assertEqual(row[1:4], ["PKBACK#", "%03d" % int(row[0]), name])
                    self.assertEqual(int(row[4]), os.path.getsize(os.path.join(disk, name)))
                self.assertEqual(sum(int(r[5]) for r in rows), 6)  # four files and two folders
                # The walk lists them, and the central directory on the last disk counts them.
                self.assertIn("entries: 6 (central directory: 6)", out)
                self.assertIn("optionFlags", out)

    def test_verify_needs_the_disks_in_order_and_whole(self):
        self.make_source()
        disks = self.build_set("zip")
        out = text(self.sfxbuild("verify", os.path.join(disks[0], "setup.exe"), expect=1))
        self.assertIn("SFX_SPANNED is set", out)
        out = text(self.sfxbuild("verify", disks[0], disks[2], disks[1], *disks[3:], expect=1))
        self.assertIn("is labelled 'PKBACK# 003', not 'PKBACK# 002'", out)
        out = text(self.sfxbuild("verify", *disks[:-1], expect=1))
        self.assertIn("verify: entries: with disk %d of %d in the drive, the self-extractor asks for disk %d"
                      % (len(disks) - 1, len(disks) - 1, len(disks)), out)
        with open(os.path.join(disks[1], "setup.zip"), "r+b") as f:
            f.seek(1000)
            byte = f.read(1)
            f.seek(1000)
            f.write(bytes([byte[0] ^ 0x40]))
        self.sfxbuild("verify", *disks, expect=1)

    def test_disks_without_a_label_are_taken_as_a_person_takes_them(self):
        # The self-extractor asks about a disk without a label; the person puts the next disk
        # in and, when that has no label either, takes it with Ignore.
        self.make_source()
        disks = self.build_set("zip")
        for n in (1, 2, 3):
            os.remove(os.path.join(disks[n - 1], ".windows-label"))
        out = text(self.sfxbuild("verify", *disks))
        self.assertIn("entries:     ok, 4 files unzipped", out)
        for n in (1, 2, 3):
            self.assertIn("note: disk %d has no label" % n, out)
        self.assertNotIn("note: disk 4", out)

    def test_encrypted_set_is_verified_with_its_password(self):
        self.make_source()
        self.write("pw", b"secret\n")
        disks = self.build_set("exe", "50k", "--password-file", self.path("pw"))
        self.sfxbuild("verify", *disks, "--password", "secret")
        out = text(self.sfxbuild("verify", *disks, "--password", "wrong", expect=1))
        self.assertIn("Incorrect password specified", out)
        out = text(self.sfxbuild("verify", *disks, expect=3))
        self.assertIn("entries:     NOT checked", out)

    def java_archive(self):
        """A zip of src/ as Java's ZipOutputStream writes one: folders with two bytes of data."""
        source_dir = os.environ.get("TORVEX_SOURCE_DIR") or os.path.join(os.path.dirname(__file__), "..", "..")
        java = os.path.join(os.path.abspath(source_dir), "tests", "tools", "JavaZip.java")
        self.tool(["java", java, self.path("java.zip"), "src"], cwd=self.work)
        return self.path("java.zip")

    def small_source(self):
        os.makedirs(self.path("src", "sub", "deeper"))
        self.write("src/a.txt", b"the first file\n" * 20)
        self.write("src/sub/b.txt", b"the second\n")
        self.write("src/sub/deeper/c.txt", b"the third\n" * 3)

    def folder_records(self, stream):
        """(local header, end of data) of every folder entry in an archive stream."""
        out = []
        at = stream.find(b"PK\x03\x04")
        while at >= 0 and stream[at:at + 4] == b"PK\x03\x04":
            flags, csize, nlen, xlen = (struct.unpack_from("<H", stream, at + 6)[0],
                                        struct.unpack_from("<I", stream, at + 18)[0],
                                        *struct.unpack_from("<HH", stream, at + 26))
            name = stream[at + 30:at + 30 + nlen]
            end = at + 30 + nlen + xlen + csize
            if name.endswith(b"/"):
                out.append((at, end, csize))
            at = end + (16 if flags & 8 else 0)
        return out

    def test_folder_data_stays_with_its_header(self):
        # Java gives each folder the two bytes of an empty deflate stream; on small disks some
        # boundary would fall inside them. The builder keeps them with their header.
        self.small_source()
        archive = self.java_archive()
        checked = 0
        for size in range(96, 176):
            with self.subTest(size=size):
                shutil.rmtree(self.path("set"), ignore_errors=True)
                self.sfxbuild("create", self.path("setup.exe"), archive, "--stub", STUB, "--span", str(size),
                              "--disks", self.path("set"), "--segments", "zip")
                disks = sorted(os.listdir(self.path("set")), key=lambda d: int(d[4:]))
                segments = [read(self.path("set", d, "setup.zip")) for d in disks]
                stream = b"".join(segments)
                cuts, total = set(), 0
                for segment in segments[:-1]:
                    total += len(segment)
                    cuts.add(total)
                folders = self.folder_records(stream)
                self.assertEqual(len(folders), 3)
                for start, end, csize in folders:
                    self.assertEqual(csize, 2)
                    self.assertFalse([c for c in cuts if start < c < end], (start, end, sorted(cuts)))
                checked += len(cuts)
                self.assertIn("3 files unzipped", text(self.sfxbuild("verify", *[self.path("set", d) for d in disks])))
        self.assertGreater(checked, 100)

    def test_verify_reads_a_hand_cut_set_disk_by_disk_as_the_stub_does(self):
        # One disk's segment cut in two at every byte from a folder's header to behind its data
        # and descriptor: the self-extractor reads the folder's data through onto the second
        # disk, and verify, running the same walk, unzips every file. Cut where the
        # self-extractor rereads a record whole (a signature, a local header) or never divides
        # it (a name), the second disk starts with the whole record again, as it must.
        self.small_source()
        archive = self.java_archive()
        self.sfxbuild("create", self.path("setup.exe"), archive, "--stub", STUB, "--span", "1m",
                      "--disks", self.path("one"), "--segments", "zip")
        whole = read(self.path("one", "disk1", "setup.zip"))
        program = read(self.path("one", "disk1", "setup.exe"))
        runs = 0
        for start, end, _ in self.folder_records(whole):
            for cut in range(start, end + 17):
                name_end = start + 30 + struct.unpack_from("<H", whole, start + 26)[0]
                if start < cut < name_end:
                    continue
                rest = cut
                if start < cut < start + 4:
                    rest = start
                elif start + 4 < cut < start + 30:
                    rest = start + 4
                shutil.rmtree(self.path("cut"), ignore_errors=True)
                for n, part in ((1, whole[:cut]), (2, whole[rest:])):
                    os.makedirs(self.path("cut", "disk%d" % n))
                    self.write("cut/disk%d/setup.zip" % n, part)
                    self.write("cut/disk%d/.windows-label" % n, b"PKBACK# %03d" % n)
                self.write("cut/disk1/setup.exe", program)
                with self.subTest(folder_at=start, cut=cut):
                    out = text(self.sfxbuild("verify", self.path("cut", "disk1"), self.path("cut", "disk2")))
                    self.assertIn("3 files unzipped by the self-extractor's own run, disks 1..2 read", out)
                runs += 1
        self.assertGreater(runs, 40)

    def test_options_and_sizes_that_do_not_make_a_set(self):
        self.make_source()
        src = self.path("src") + "/"
        cases = [
            (["--span", "40k"], "--span needs --disks"),
            (["--disks", self.path("d")], "--disks and --segments go with --span"),
            (["--span", "12x", "--disks", self.path("d")], "--span needs a disk size"),
            (["--span", "40k", "--disks", self.path("d"), "--segments", "rar"], "--segments takes exe or zip"),
            (["--span", "20k", "--disks", self.path("d")], "do not fit on a disk of 20480 bytes"),
        ]
        for options, message in cases:
            with self.subTest(options=options):
                result = run([SFXBUILD, "create", self.path("setup.exe"), src, "--stub", STUB, *options])
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, text(result))
        result = run([SFXBUILD, "create", self.path("setup.bin"), src,
                      "--stub", STUB, "--span", "40k", "--disks", self.path("d")])
        self.assertIn("needs a name ending in .exe", text(result))


if __name__ == "__main__":
    unittest.main()
