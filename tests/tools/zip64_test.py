"""ZIP64 in the builder: archives with ZIP64 records taken in (Info-ZIP zip -fz, to a file and to a
pipe, Python's zipfile forcing it), ZIP64 records written out only where a value needs them (more
than 65535 entries, an entry of more than 4 GiB), hostile ZIP64 values refused with one line, and
the payload's two forms. Every image passes unzip -t, 7zz t and verify. The entry of more than
4 GiB is zeros, streamed in and out, so that nothing of its size is held in memory or on disk;
it takes most of this test's time: some 30 s on two cores with the optimised builder, but some
four minutes with the sanitizers' build that make test leaves in build/bin, whose verify runs
the stub's decoder over all 4 GiB. So that case runs the optimised builder that `make build`
keeps aside (TORVEX_OPTIMISED_SFXBUILD) where there is one; every other case runs the
sanitizers' build."""
import io
import os
import struct
import unittest
import zipfile
import zlib

from sfxbuild_test import (SFXBUILD, STUB, WorkFolderTest, central_entries, local_header, make_tree, run, text,
                           tree_contents)


OPTIMISED_SFXBUILD = os.environ.get("TORVEX_OPTIMISED_SFXBUILD") or SFXBUILD


def zip64_records(data, local=True):
    """What of ZIP64 an archive holds: the ZIP64 end record, its locator, and the names of the
    entries whose central or local header carries a ZIP64 field."""
    fields = set()
    for info in zipfile.ZipFile(io.BytesIO(data)).infolist():
        extras = [info.extra]
        # (Python's zipfile misplaces the local headers of Info-ZIP's -fz written to a pipe,
        # whose end record marks the directory's offset without a ZIP64 end record.)
        if local and 0 <= info.header_offset < len(data):
            h = local_header(data, info.header_offset)
            extras.append(data[info.header_offset + 30 + h["nl"]:h["data"]])
        for extra in extras:
            at = 0
            while at + 4 <= len(extra):
                block, size = struct.unpack_from("<HH", extra, at)
                if block == 1:
                    fields.add(info.filename)
                at += 4 + size
    return b"PK\x06\x06" in data, b"PK\x06\x07" in data, fields


def streamed_zeros_zip(path, name, size):
    """A ZIP archive with one deflated entry of size zero bytes (a multiple of 64 MiB), written
    as a stream (flag bit 3, a ZIP64 field and a 24-byte descriptor), so that neither the entry
    nor the archive is ever held in memory. Each 64 MiB ends in a full flush, after which the
    compressor starts afresh: every piece compresses to the same bytes, made once."""
    chunk = bytes(64 << 20)
    assert size % len(chunk) == 0
    packer = zlib.compressobj(1, zlib.DEFLATED, -15)
    piece = packer.compress(chunk) + packer.flush(zlib.Z_FULL_FLUSH)
    last = packer.flush()
    crc = 0
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 8, 8, 0, 0x21, 0, 0xFFFFFFFF, 0xFFFFFFFF,
                            len(name), 20) + name + struct.pack("<HHQQ", 1, 16, 0, 0))
        for _ in range(size // len(chunk)):
            crc = zlib.crc32(chunk, crc)
            f.write(piece)
        f.write(last)
        packed = len(piece) * (size // len(chunk)) + len(last)
        f.write(struct.pack("<IIQQ", 0x08074B50, crc, packed, size))
        directory = f.tell()
        central = (struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, 45, 8, 8, 0, 0x21, crc, 0xFFFFFFFF,
                               0xFFFFFFFF, len(name), 20, 0, 0, 0, 0o100644 << 16, 0) + name
                   + struct.pack("<HHQQ", 1, 16, size, packed))
        f.write(central)
        f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), directory, 0))
    return crc


class Zip64Test(WorkFolderTest):
    """ZIP64 archives taken in, and ZIP64 records written out only where a value needs them."""

    def assert_good(self, image):
        self.assert_unzip_passes(image)
        self.assert_7zz_passes(image)
        self.sfxbuild("verify", image)

    def test_zip64_inputs_are_written_without_zip64(self):
        make_tree(self.path("tree"))
        expected = tree_contents(self.path("tree"))
        files = {n: d for n, d in expected.items() if d is not None}

        def forced_by_zipfile(archive):
            with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
                for n, d in files.items():
                    with z.open(n, "w", force_zip64=True) as f:
                        f.write(d)

        made = {
            "zip -fz": lambda a: self.tool(["zip", "-q", "-r", "-fz", a, "."], cwd=self.path("tree")),
            "zip -fz to a pipe": lambda a: self.tool(["sh", "-c", f"zip -q -r -fz - . | cat > {a}"],
                                                     cwd=self.path("tree")),
            "zipfile with force_zip64": forced_by_zipfile,
        }
        for case, make in made.items():
            with self.subTest(case=case):
                archive = self.path(case.replace(" ", "-") + ".zip")
                make(archive)
                with open(archive, "rb") as f:
                    self.assertTrue(zip64_records(f.read())[2], "the input carries ZIP64 fields")
                image = self.path(case.replace(" ", "-") + ".exe")
                self.create(image, archive)
                img = self.assert_layout(image)
                self.assertEqual(zip64_records(img.data), (False, False, set()))
                self.assert_good(image)
                extracted = self.path("out-" + os.path.basename(image))
                self.tool(["unzip", "-q", "-d", extracted, image])
                self.assertEqual({n: d for n, d in tree_contents(extracted).items() if d is not None}, files)

    def test_more_than_65535_entries_get_the_zip64_end_record(self):
        archive = self.path("many.zip")
        with zipfile.ZipFile(archive, "w") as z:
            for i in range(70000):
                z.writestr(f"d{i // 1000:02}/{i:05}.txt", str(i))
        image = self.path("many.exe")
        self.create(image, archive)
        with open(image, "rb") as f:
            data = f.read()
        self.assertEqual(zip64_records(data), (True, True, set()))
        eocd = data.rindex(b"PK\x05\x06")
        self.assertEqual(struct.unpack_from("<HH", data, eocd + 8), (0xFFFF, 0xFFFF))
        self.assert_good(image)
        self.assertIn("entries: 70000 (central directory: 70000)", text(self.sfxbuild("info", image)))

    def test_entry_over_4_gib_gets_zip64_fields_in_both_headers(self):
        if not os.path.exists(OPTIMISED_SFXBUILD):
            raise AssertionError(f"the optimised builder is missing: {OPTIMISED_SFXBUILD} (make build)")
        self.builder = OPTIMISED_SFXBUILD
        size = (4 << 30) + (64 << 20)
        archive = self.path("zeros.zip")
        crc = streamed_zeros_zip(archive, b"zeros.bin", size)
        image = self.path("zeros.exe")
        self.create(image, archive)
        with open(image, "rb") as f:
            data = f.read()
        self.assertEqual(zip64_records(data), (False, False, {"zeros.bin"}))
        info = zipfile.ZipFile(image).getinfo("zeros.bin")
        self.assertEqual((info.file_size, info.CRC), (size, crc))
        h = local_header(data, info.header_offset)
        self.assertEqual((h["csize"], h["usize"]), (0xFFFFFFFF, 0xFFFFFFFF))
        self.assert_good(image)
        out = text(self.sfxbuild("info", image))
        self.assertIn(f"  totalUncompressed  {size}\n", out)
        self.assertRegex(out, rf"deflated +{size} +[0-9]+ +{crc:08X} .* -D6 +zeros\.bin")

    def test_payload_section_keeps_the_old_form(self):
        make_tree(self.path("tree"))
        image = self.path("section.exe")
        img = self.create(image, self.path("tree"), "--payload-section")
        self.assertEqual(img.sections[-1]["name"], b"_torvex_")
        self.assert_layout(image)
        self.assert_good(image)

    def test_hostile_zip64_inputs_are_refused(self):
        with zipfile.ZipFile(self.path("forced.zip"), "w") as z:
            with z.open("a.txt", "w", force_zip64=True) as f:
                f.write(b"small really")
            z.writestr("b.txt", b"b" * 100)
        with open(self.path("forced.zip"), "rb") as f:
            good = f.read()
        eocd, _, entries = central_entries(good)

        def with_end(count=None, size=None, offset=None):
            data = bytearray(good)
            if count is not None:
                struct.pack_into("<HH", data, eocd + 8, count, count)
            if size is not None:
                struct.pack_into("<I", data, eocd + 12, size)
            if offset is not None:
                struct.pack_into("<I", data, eocd + 16, offset)
            return bytes(data)

        def zip64_end(count):
            """The ZIP64 end record and locator in front of the end record, counting count."""
            size, offset = struct.unpack_from("<II", good, eocd + 12)
            record = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, size, offset)
            locator = struct.pack("<IIQI", 0x07064B50, 0, eocd, 1)
            return good[:eocd] + record + locator + good[eocd:eocd + 8] + struct.pack("<HH", 0xFFFF, 0xFFFF) + \
                good[eocd + 12:]

        cases = [
            ("end record marks ZIP64 without a locator", with_end(size=0xFFFFFFFF), "no ZIP64 end record locator"),
            ("ZIP64 count beyond the directory", zip64_end(1 << 60), "more than its central directory holds"),
            ("ZIP64 count one short", zip64_end(1), "the central directory holds 2"),
            ("central offset marker without its value",
             good[:entries[1]["at"] + 42] + b"\xff\xff\xff\xff" + good[entries[1]["at"] + 46:],
             "does not give"),
        ]
        for case, data, message in cases:
            with self.subTest(case=case):
                archive = self.write("hostile.zip", data)
                result = run([SFXBUILD, "create", self.path("hostile.exe"), archive, "--stub", STUB])
                self.assertEqual(result.returncode, 1, text(result))
                self.assertIn(message, text(result))
                self.assertEqual(len(text(result).strip().splitlines()), 1, text(result))


class PartsTest(WorkFolderTest):
    """--parts: OUT.exe and OUT.002, OUT.003, ... that joined are the whole image."""

    def test_parts_join_into_the_image(self):
        make_tree(self.path("tree"))
        with open(self.path("tree", "noise.bin"), "wb") as f:
            f.write(os.urandom(200000))
        out = text(self.sfxbuild("create", self.path("setup.exe"), self.path("tree") + "/", "--parts", "64k",
                                 "--stub", STUB))
        names = sorted(n for n in os.listdir(self.work) if n.startswith("setup."))
        self.assertEqual(names[0], "setup.002")
        self.assertEqual(names[-1], "setup.exe")
        self.assertIn(f"in {len(names)} parts of 65536 bytes (then {self.path('setup.002')}, ...)", out)
        joined = b""
        for name in ["setup.exe"] + names[:-1]:
            with open(self.path(name), "rb") as f:
                part = f.read()
            if name != names[-2]:
                self.assertEqual(len(part), 65536, name)
            joined += part
        self.write("joined.exe", joined)
        self.assertEqual(struct.unpack_from("<I", joined, joined.index(b"QZV\x01sfx\x02") + 36)[0], 65536)
        self.assert_unzip_passes(self.path("joined.exe"))
        self.assert_7zz_passes(self.path("joined.exe"))
        self.assertIn("entries:     ok", text(self.sfxbuild("verify", self.path("setup.exe"))))
        self.assertIn("  partSize           65536\n", text(self.sfxbuild("info", self.path("setup.exe"))))
        extracted = self.path("out")
        self.tool(["unzip", "-q", "-d", extracted, self.path("joined.exe")])
        self.assertTrue(tree_contents(extracted) == tree_contents(self.path("tree")), "the files come back whole")

    def test_part_sizes_that_do_not_work_are_refused(self):
        a = self.write("a.txt", b"a")
        for case, options, code, message in (
                ("a part smaller than the program", ["--parts", "8k"], 1, "does not hold the program"),
                ("parts below 4k", ["--parts", "100"], 2, "--parts takes a part size from 4k to below 4g"),
                ("parts of 4 GiB", ["--parts", "4g"], 2, "--parts takes a part size from 4k to below 4g"),
                ("parts and a spanned set", ["--parts", "64k", "--span", "1440k", "--disks", "d"], 2,
                 "do not go together")):
            with self.subTest(case=case):
                result = run([SFXBUILD, "create", self.path("x.exe"), a, "--stub", STUB, *options])
                self.assertEqual(result.returncode, code, text(result))
                self.assertIn(message, text(result))
                self.assertFalse(os.path.exists(self.path("x.exe")))


if __name__ == "__main__":
    unittest.main()
