"""Damaged archives and failing targets under Wine: each run ends with its exact message (caption
"Torvex Self-Extractor", error icon, owned by the main dialog) and keeps every file written
before, the one being written included.

Images are made by sfxbuild from archives of Info-ZIP zip, 7-Zip and Python's zipfile, then
damaged here the way a bad download or a careless tool would. Bytes behind archiveStart lie
outside the image check's range, so a change there needs no new storedCrc; a change of the
configuration block (endRecordOffset, optionFlags) is resealed with the builder's CRC.
"""

import random
import re
import struct
import subprocess
import sys
import unittest
import zipfile
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import rig  # noqa: E402
from test_dialog import tree_of, write_tree  # noqa: E402
from test_extract import (CANNOT_CREATE, PASSWORD, SFX_PASSWORD, ExtractTestCase, LocalEntry,  # noqa: E402
                          local_entries, patched, run_tool)
from zip_cipher import refused_password  # noqa: E402

BAD_CRC = "ZIP damaged: file {}: Bad CRC {:08x} (should be {:08x}).  Possible cause: file transfer error."
BAD_CRC_PATTERN = (r"ZIP damaged: file (.*): Bad CRC ([0-9a-f]{8}) \(should be ([0-9a-f]{8})\)\.  "
                   r"Possible cause: file transfer error\.")
READ_ERROR = "Error reading {}.  Possible cause: bad disk or file transfer error. <{}>"
NAME_TOO_LONG = ("Zip contains filenames longer than are allowed by\nWindows. Torvex Self-Extractor "
                 "cannot process this\nZip file.")
NO_PASSWORD = "No password specified"
WRONG_PASSWORD = "Incorrect password specified"
UNSUPPORTED_METHOD = "Unsupported compression method"
WRITE_ERROR = "Error writing to {}.  Possible cause: disk full."

CENTRAL_SIGNATURE = b"PK\x01\x02"
END_SIGNATURE = b"PK\x05\x06"
CENTRAL_NAME_LENGTH_AT = 28
METHOD_BZIP2 = 12


def cut_image(data, config, length):
    """Cuts the image behind length bytes, with endRecordOffset 0 and the image resealed, so
    that the program starts and its own reading meets the end. The payload lies behind the
    sections, where the loader never looks; a payload in a section of its own (--payload-section)
    would have a loader refuse a cut file, as a truncated download, and so its section table is
    made to fit the cut, as if the file had been built so."""
    pe = struct.unpack_from("<I", data, 60)[0]
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    table = pe + 24 + struct.unpack_from("<H", data, pe + 20)[0]
    last = table + 40 * (sections - 1)
    if data[last:last + 8] == b"_torvex_":
        raw_at = struct.unpack_from("<I", data, last + 20)[0]
        struct.pack_into("<I", data, last + 16, length - raw_at)
    config.put("endRecordOffset", 0)
    config.reseal()
    del data[length:]


def zip_files(archive, files, compression=zipfile.ZIP_DEFLATED):
    """An archive of {name: bytes} in that order, made by Python's zipfile."""
    with zipfile.ZipFile(archive, "w", compression) as z:
        for name, data in files.items():
            z.writestr(name, data)
    return archive


class DamageTest(ExtractTestCase):

    def run_to_failure(self, image, text, out=None, password=None, target=None):
        """Runs image in automatic mode into out (self.work/out, or the Wine path target that
        names it) and expects text as the fatal message; returns the files written."""
        out = out or self.work / "out"
        program = self.wine.run_program(image, "-auto", target or rig.wine_path(out))
        if password is not None:
            self.answer_prompt(password)
        self.expect_failure(program, text)
        return tree_of(out)

    # ---- CRC -----------------------------------------------------------------------------

    def test_flipped_byte_in_deflated_data_is_a_bad_crc(self):
        seeded = random.Random(30)
        noise = seeded.randbytes(20_000)
        text = " ".join(seeded.choice(["lorem", "ipsum", "dolor", "sit", "amet"]) for _ in range(8000)).encode()
        before, after = b"written before the damage\n", b"never reached\n"

        def in_stored_block(entry, data):
            # zlib keeps random bytes in stored blocks: one flipped byte there is one changed
            # output byte, and the file must come out exactly so.
            at = data.find(noise[5000:5064], entry.data_offset)
            self.assertGreater(at, entry.data_offset, "the noise lies in a stored deflate block")
            data[at] ^= 0x20
            damaged = bytearray(noise)
            damaged[5000] ^= 0x20
            return bytes(damaged)

        def in_huffman_codes(entry, data):
            data[entry.data_offset + entry.compressed_size // 2] ^= 0x10
            return None  # what the decoder makes of it is its own affair; the CRC tells

        for name, content, damage in (("noise.bin", noise, in_stored_block), ("text.txt", text, in_huffman_codes)):
            with self.subTest(name):
                folder = self.case_folder(name)
                archive = zip_files(folder / "made.zip", {"before.txt": before, name: content, "after.txt": after})
                image = rig.build_image(folder / "sfx.exe", archive, arch=self.wine.arch)
                data = bytearray(image.read_bytes())
                entry = next(e for e in local_entries(data) if e.name == name)
                self.assertEqual(entry.method, 8)
                expected = damage(entry, data)
                damaged = folder / "damaged.exe"
                damaged.write_bytes(data)
                out = folder / "out"
                target = rig.wine_path(out) + "\\" + name
                program = self.run_auto(damaged, out)
                try:
                    box = self.wine.wait_message_box(timeout=30)
                    match = re.fullmatch(BAD_CRC_PATTERN, box.text)
                    self.assertIsNotNone(match, box.text)
                    self.assertEqual((match[1], match[3], box.icon), (target, f"{entry.crc:08x}", rig.ICON_ERROR))
                    self.wine.press(box, "OK")
                    self.exit_without_boxes(program, code=rig.EXIT_INVALID_DATA)
                finally:
                    self.end_programs(name)
                written = (out / name).read_bytes()
                # The CRC shown is that of the bytes as written.
                self.assertEqual(match[2], f"{zlib.crc32(written):08x}")
                if expected is not None:
                    self.assertEqual(written, expected)
                    self.assertEqual(box.text, BAD_CRC.format(target, zlib.crc32(written), zlib.crc32(content)))
                self.assertEqual(sorted(tree_of(out)), ["before.txt", name])
                self.assertEqual(tree_of(out)["before.txt"], before)
                self.assert_times_from_headers(damaged, out, names=["before.txt", name])

    # ---- truncation ------------------------------------------------------------------------

    def test_truncated_archive_is_a_read_error(self):
        # The end-record check would stop set-up with message 39 before any entry is read; with
        # endRecordOffset 0 it is off, and the walk meets the cut itself (see cut_image).
        # The stub reads an entry's data in chunks of 64 KiB: second.bin's second chunk is cut.
        chunk = 64 * 1024
        files = {"first.txt": b"first entry\r\n" * 50, "second.bin": random.Random(2).randbytes(chunk + 9000)}
        source = write_tree(self.work / "in", files)
        archive = self.work / "made.zip"
        run_tool("zip", "-q", "-0", archive, *files, cwd=source)
        image = rig.build_image(self.work / "sfx.exe", archive, arch=self.wine.arch)
        data = image.read_bytes()
        second = local_entries(data)[1]
        central = data.index(CENTRAL_SIGNATURE, second.end)
        end = data.index(END_SIGNATURE, central)
        self.assertEqual(central, second.end)
        cuts = (("inside an entry's data", second.data_offset + chunk + 5000, 2,
                 {**files, "second.bin": files["second.bin"][:chunk]}),
                ("between an entry and the central directory", central, 9, files),
                ("inside a local header", second.offset + 14, 4, {"first.txt": files["first.txt"]}),
                ("inside a name", second.offset + 33, 1, {"first.txt": files["first.txt"]}),
                ("inside a central directory header", central + 30, 6, files),
                ("inside the end record", end + 10, 7, files))
        for what, cut, code, written in cuts:
            with self.subTest(what):
                folder = self.case_folder(f"cut {code}")
                exe = patched(image, lambda data, config: cut_image(data, config, cut), folder / "cut.exe")
                out = folder / "out"
                try:
                    got = self.run_to_failure(exe, READ_ERROR.format(rig.wine_path(exe), code), out)
                finally:
                    self.end_programs(f"cut {code}")
                # A file cut short keeps what its whole chunks gave, written in 2048-byte pieces.
                self.assertEqual(got, written)
                self.assert_times_from_headers(image, out, names=[n for n in written if written[n] == files[n]])

    # ---- names -----------------------------------------------------------------------------

    def test_name_of_201_bytes(self):
        name = "n" * 196 + ".txt"
        files = {"first.txt": b"first\n", name: b"long name\n", "last.txt": b"last\n"}
        archive = zip_files(self.work / "made.zip", files, zipfile.ZIP_STORED)
        image = rig.build_image(self.work / "sfx.exe", archive, arch=self.wine.arch)
        data = image.read_bytes()
        long_entry = local_entries(data)[1]
        central = data.index(CENTRAL_SIGNATURE, local_entries(data)[-1].end)
        central_long = data.index(CENTRAL_SIGNATURE, central + 4)
        # sfxbuild refuses such a name, so a built image gets it: the name takes one byte more
        # of what follows it. The stub must refuse the length before it reads anything.
        cases = (("local header", long_entry.offset + LocalEntry.NAME_LENGTH_AT, {"first.txt": b"first\n"}),
                 ("central directory", central_long + CENTRAL_NAME_LENGTH_AT, files))
        # A short drive keeps the 200-byte name's target path within 260 characters, which a
        # longer target folder would exceed (the same message, for another reason).
        self.wine.map_drive("N", self.work)
        self.addCleanup((self.wine.prefix / "dosdevices" / "n:").unlink)
        for where, at, written in cases:
            with self.subTest(where):
                self.assertEqual(struct.unpack_from("<H", data, at)[0], 200)
                # Past the longest name a path can hold: refused from the length alone.
                exe = patched(image, lambda d, c: struct.pack_into("<H", d, at, 0xFFFF), f"{where[0]}201.exe")
                folder = where.split()[0]
                try:
                    got = self.run_to_failure(exe, NAME_TOO_LONG, self.work / folder, target=f"N:\\{folder}")
                finally:
                    self.end_programs(where)
                self.assertEqual(got, written)

    # ---- passwords -------------------------------------------------------------------------

    def mixed_archive(self):
        """Info-ZIP zip: a plain entry, then an encrypted one, then a plain one."""
        files = {"plain.txt": b"plain entry\n", "secret.txt": b"encrypted entry\n" * 20, "later.txt": b"later\n"}
        source = write_tree(self.work / "in", files)
        archive = self.work / "mixed.zip"
        run_tool("zip", "-q", archive, "plain.txt", cwd=source)
        run_tool("zip", "-q", "-P", PASSWORD, archive, "secret.txt", cwd=source)
        run_tool("zip", "-q", archive, "later.txt", cwd=source)
        return archive

    def test_wrong_password_and_none_held(self):
        image = rig.build_image(self.work / "sfx.exe", self.mixed_archive(), arch=self.wine.arch)
        self.assertEqual([e.flags & 1 for e in local_entries(image.read_bytes())], [0, 1, 0])

        def no_password_option(data, config):
            self.assertTrue(config.optionFlags & SFX_PASSWORD)
            config.put("optionFlags", config.optionFlags & ~SFX_PASSWORD)
            config.reseal()

        unannounced = patched(image, no_password_option, "unannounced.exe")
        for name, exe, password, text in (("wrong", image, refused_password(image, stem="not it"), WRONG_PASSWORD),
                                          ("none", unannounced, None, NO_PASSWORD)):
            with self.subTest(name):
                out = self.work / f"out-{name}"
                try:
                    self.assertEqual(self.run_to_failure(exe, text, out, password), {"plain.txt": b"plain entry\n"})
                finally:
                    self.end_programs(name)

    # ---- method ----------------------------------------------------------------------------

    def test_bzip2_entry_is_an_unsupported_method(self):
        # 7zz keeps an archive's entries sorted by name, so the names give the order.
        files = {"a-first.txt": b"stored before\n", "b-packed.txt": b"".join(b"%d\n" % i for i in range(4000)),
                 "c-later.txt": b"never reached\n"}
        source = write_tree(self.work / "in", files)
        archive = self.work / "bzip2.zip"
        for method, name in (("Copy", "a-first.txt"), ("BZip2", "b-packed.txt"), ("Copy", "c-later.txt")):
            run_tool("7zz", "a", "-bd", "-tzip", f"-mm={method}", archive, name, cwd=source, stdout=subprocess.DEVNULL)
        refused = rig.sfxbuild("create", self.work / "refused.exe", archive, "--stub",
                               rig.stub_path(self.wine.arch), check=False)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("compression method 12", refused.stderr)
        # sfxbuild refuses the BZip2 entry, so it takes the archive with the entry's method
        # fields (local and central) set to stored, and the image gets 12 back in the local
        # header: 7-Zip's own BZip2 data stands in the image, as a careless builder would leave it.
        data = bytearray(archive.read_bytes())
        methods = [m.start() + 10 for m in re.finditer(re.escape(CENTRAL_SIGNATURE), data)]
        methods += [m.start() + LocalEntry.METHOD_AT for m in re.finditer(re.escape(b"PK\x03\x04"), data)]
        changed = 0
        for at in methods:
            if struct.unpack_from("<H", data, at)[0] == METHOD_BZIP2:
                struct.pack_into("<H", data, at, 0)
                changed += 1
        self.assertEqual(changed, 2)
        disguised = self.work / "disguised.zip"
        disguised.write_bytes(bytes(data))
        image = rig.build_image(self.work / "sfx.exe", disguised, arch=self.wine.arch)
        packed = next(e for e in local_entries(image.read_bytes()) if e.name == "b-packed.txt")
        exe = patched(image, lambda d, c: struct.pack_into("<H", d, packed.offset + LocalEntry.METHOD_AT,
                                                           METHOD_BZIP2), "bzip2.exe")
        # The output file is created before the method is looked at, and stays, empty.
        self.assertEqual(self.run_to_failure(exe, UNSUPPORTED_METHOD),
                         {"a-first.txt": files["a-first.txt"], "b-packed.txt": b""})

    # ---- targets ---------------------------------------------------------------------------

    def test_file_standing_where_a_folder_must_be(self):
        image = self.image(f"{write_tree(self.work / 'in', {'a/b.txt': b'below a'})}/")
        self.assertEqual([e.name for e in local_entries(image.read_bytes())], ["a/", "a/b.txt"])
        out = self.work / "out"
        write_tree(out, {"a": b"a file, not a folder\n"})
        text = CANNOT_CREATE.format(rig.wine_path(out) + "\\a\\b.txt")
        self.assertEqual(self.run_to_failure(image, text, out), {"a": b"a file, not a folder\n"})

    def test_full_disk_is_a_write_error(self):
        # A 64 KiB tmpfs as drive T: takes the small file and part of the big one.
        mount = self.work / "small disk"
        mount.mkdir()
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(mount)],
                              capture_output=True, text=True)
        if done.returncode != 0:
            self.fail(f"a full disk needs a small tmpfs, and mount failed ({done.returncode}): {done.stderr.strip()}; "
                      "run the tests as root (or with CAP_SYS_ADMIN)")
        self.addCleanup(subprocess.run, ["umount", "-l", str(mount)], check=True)
        self.wine.map_drive("T", mount)
        self.addCleanup((self.wine.prefix / "dosdevices" / "t:").unlink)
        files = {"a-small.txt": b"fits on the disk\r\n" * 20,
                 "b-big.txt": b"".join(b"line %06d of a file larger than the disk\n" % i for i in range(8000))}
        image = self.image(f"{write_tree(self.work / 'in', files)}/")
        self.assertEqual([e.name for e in local_entries(image.read_bytes())], list(files))
        target = "T:\\out"
        program = self.wine.run_program(image, "-auto", target)
        self.expect_failure(program, WRITE_ERROR.format(target + "\\b-big.txt"))
        got = tree_of(mount / "out")
        self.assertEqual(sorted(got), list(files))
        self.assertEqual(got["a-small.txt"], files["a-small.txt"])
        self.assert_times_from_headers(image, mount / "out", names=["a-small.txt"])
        big = got["b-big.txt"]
        self.assertTrue(0 < len(big) < len(files["b-big.txt"]) and files["b-big.txt"].startswith(big),
                        f"b-big.txt holds {len(big)} bytes, a beginning of its data")

if __name__ == "__main__":
    unittest.main()
