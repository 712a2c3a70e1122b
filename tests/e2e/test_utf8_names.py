"""Names of every producer under Wine, on a Western system (ANSI code page 1252) and on a
Japanese one (code page 932, LC_ALL=ja_JP.UTF-8).

Archives made at test time by 7-Zip and Python's zipfile (which flag UTF-8 names with bit 11),
by Info-ZIP zip (which stores the Linux names' bytes with a Unicode Path field; sfxbuild marks
them), by sfxbuild from a folder, and by hand with the Unicode Path field (0x7075) alone beside
a stored name that would be refused: emoji, Greek, Japanese whose Shift-JIS forms have 0x5C
trail bytes, combining marks and right-to-left text all come out under their own names, byte
for byte and with their times, on both systems; so do paths of 300 and 1,000 characters. Device
names in three encodings (UTF-8, code page 1252, code page 949) stop the run with message 32
showing the name readably, and the builder names each of them.
"""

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
from test_extract import CANNOT_CREATE_FOLDER, ExtractTestCase, local_entries, run_tool  # noqa: E402

FILES = {
    "R\u00e9sum\u00e9.txt": b"accents\r\n",
    "\u00dcber/Gr\u00fc\u00dfe \u20ac.txt": b"a folder, the sharp s and the euro sign\r\n",
    "uni/emoji\U0001F600.txt": b"an emoji, two UTF-16 units\r\n",
    "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac.txt": b"Greek\r\n",
    "\u8868\u793a.txt": b"0x5C trail byte in Shift-JIS\r\n",
    "\u30bd\u30d5\u30c8/\u80fd.txt": b"a folder and a file, both with 0x5C trail bytes\r\n",
    "\u8868/\u30bd/\u80fd": b"one character each\r\n",
    "e\u0301te\u0301 cafe\u0308.txt": b"combining marks\r\n",
    "\u05e2\u05d1\u05e8\u05d9\u05ea/\u0627\u0644\u0639\u0631\u0628\u064a\u0629.txt": b"right to left\r\n",
    "plain.txt": b"ASCII\r\n",
}

SYSTEMS = {"1252": None, "932": {"LC_ALL": "ja_JP.UTF-8"}, "949": {"LC_ALL": "ko_KR.UTF-8"}}


def seven_zip(source, archive):
    run_tool("7zz", "a", "-bd", "-tzip", archive, ".", cwd=source, stdout=subprocess.DEVNULL)


def info_zip(source, archive):
    run_tool("zip", "-q", "-r", archive, ".", cwd=source)


def python_zipfile(source, archive):
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for path in sorted(source.rglob("*")):
            if path.is_file():
                z.write(path, path.relative_to(source).as_posix())


def raw_zip(archive, entries):
    """A stored archive written byte by byte: entries of (stored name bytes, flags, extra, data),
    made on MS-DOS (version made by 0), so that nothing marks or converts the names."""
    local, central = bytearray(), bytearray()
    for name, flags, extra, data in entries:
        crc = zlib.crc32(data)
        head = struct.pack("<HHHHHIIIHH", 20, flags, 0, 0x6000, 0x5A21, crc, len(data), len(data), len(name), len(extra))
        central += b"PK\x01\x02" + struct.pack("<H", 20) + head + struct.pack("<HHHII", 0, 0, 0, 0, len(local))
        central += name + extra
        local += b"PK\x03\x04" + head + name + extra + data
    end = struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, len(entries), len(entries), len(central), len(local), 0)
    Path(archive).write_bytes(bytes(local + central + end))


def unicode_path_field(stored, name):
    """Info-ZIP's Unicode Path extra field for a stored name."""
    utf8 = name.encode("utf-8")
    return struct.pack("<HHBI", 0x7075, 5 + len(utf8), 1, zlib.crc32(stored)) + utf8


def unicode_path_only(source, archive):
    # Every stored name is its ASCII form with "?" for the rest: refused if it were used.
    entries = []
    for path in sorted(source.rglob("*")):
        if path.is_file():
            name = path.relative_to(source).as_posix()
            stored = name.encode("ascii", "replace")
            entries.append((stored, 0, unicode_path_field(stored, name), path.read_bytes()))
    raw_zip(archive, entries)


def name_of(data, entry):
    """An entry's name as the stub reads it: UTF-8 with flag bit 11 or from a Unicode Path field
    whose CRC matches; otherwise (ASCII in these archives) as stored."""
    stored = entry.name.encode("latin-1")
    if entry.flags & 0x800:
        return stored.decode("utf-8")
    extra, at = data[entry.offset + 30 + len(stored):entry.data_offset], 0
    while at + 4 <= len(extra):
        kind, size = struct.unpack_from("<HH", extra, at)
        if kind == 0x7075 and extra[at + 4] == 1 and struct.unpack_from("<I", extra, at + 5)[0] == zlib.crc32(stored):
            return bytes(extra[at + 9:at + 4 + size]).decode("utf-8")
        at += 4 + size
    return stored.decode("ascii")


class NamesTest(ExtractTestCase):

    def assert_times_from_headers(self, image, out, names=None):
        data = Path(image).read_bytes()
        for entry in local_entries(data):
            if not entry.is_folder:
                name = name_of(data, entry)
                with self.subTest(entry=name):
                    self.assertEqual((out / name).stat().st_mtime, entry.mtime)

    def run_in(self, system, image, out):
        return self.wine.run_program(image, "-auto", rig.wine_path(out), env=SYSTEMS[system])

    def test_names_of_each_producer_come_out_on_both_systems(self):
        source = write_tree(self.work / "in", FILES)
        makers = {"7zz": seven_zip, "zip": info_zip, "zipfile": python_zipfile, "sfxbuild": None,
                  "unicode_path": unicode_path_only}
        for tool, make in makers.items():
            folder = self.case_folder(tool)
            if make:
                make(source, folder / "made.zip")
            inputs = folder / "made.zip" if make else f"{source}/"
            image = rig.build_image(folder / "sfx.exe", inputs, arch=self.wine.arch)
            for system in ("1252", "932"):
                with self.subTest(tool=tool, system=system):
                    out = folder / f"out{system}"
                    try:
                        self.exit_without_boxes(self.run_in(system, image, out))
                    finally:
                        self.end_programs(f"{tool}-{system}")
                    self.assertEqual(tree_of(out), FILES)
                    self.assert_times_from_headers(image, out)
            self.assertEqual(sorted(p.name for p in folder.iterdir() if not p.name.startswith("out")),
                             ["made.zip", "sfx.exe"] if make else ["sfx.exe"])

    def test_paths_of_300_and_1000_characters(self):
        # Linux holds 255 bytes in one name, so the long paths are made of folders; the target
        # folders of the two systems have names of one length.
        base = len(rig.wine_path(self.work / "o1")) + 1
        short = "p" * 100 + "/" + "\u8868" * 60 + "/" + "q" * (300 - base - 166) + ".txt"
        long_path = "/".join(["\u30bd" * 80, "r" * 200, "s" * 200, "\u80fd" * 80, "t" * 200]) + "/"
        long_path += "u" * (1000 - base - len(long_path) - 4) + ".txt"
        self.assertEqual((base + len(short), base + len(long_path)), (300, 1000))
        files = {short: b"three hundred\r\n", long_path: b"a thousand\r\n"}
        archive = self.work / "made.zip"
        with zipfile.ZipFile(archive, "w") as z:
            for name, data in files.items():
                z.writestr(name, data)
        image = rig.build_image(self.work / "sfx.exe", archive, arch=self.wine.arch)
        for system, out in (("1252", self.work / "o1"), ("932", self.work / "o9")):
            with self.subTest(system=system):
                try:
                    self.exit_without_boxes(self.run_in(system, image, out))
                finally:
                    self.end_programs(system)
                self.assertEqual(tree_of(out), files)
                self.assert_times_from_headers(image, out)
        self.assertEqual(sorted(p.name for p in self.work.iterdir()), ["made.zip", "o1", "o9", "sfx.exe"])

    def test_device_names_in_three_encodings_are_refused_and_named(self):
        # "COM" with a superscript one: flagged UTF-8 (C2 B9), code page 1252 (B9) on a Western
        # system, code page 949 (A9 F6) on a Korean one.
        cases = [("utf8", b"COM\xc2\xb9", 0x800, "1252"), ("utf8", b"COM\xc2\xb9", 0x800, "932"),
                 ("cp1252", b"COM\xb9.txt", 0, "1252"), ("cp949", b"lpt\xa9\xf6", 0, "949")]
        for label, stored, flags, system in cases:
            with self.subTest(encoding=label, system=system):
                folder = self.case_folder(f"{label}-{system}")
                raw_zip(folder / "made.zip", [(b"first.txt", 0, b"", b"written before the name\n"),
                                              (stored, flags, b"", b"must not be written\n"),
                                              (b"last.txt", 0, b"", b"never reached\n")])
                image = rig.build_image(folder / "sfx.exe", folder / "made.zip", arch=self.wine.arch)
                out = folder / "out"
                name = stored.decode({"1252": "cp1252", "949": "cp949"}[system] if not flags else "utf-8")
                try:
                    self.expect_failure(self.run_in(system, image, out), CANNOT_CREATE_FOLDER.format(name),
                                        code=rig.EXIT_INVALID_NAME)
                finally:
                    self.end_programs(label)
                self.assertEqual(tree_of(out), {"first.txt": b"written before the name\n"})
                self.assertEqual(sorted(p.name for p in folder.iterdir()), ["made.zip", "out", "sfx.exe"])

    def test_builder_names_what_a_system_refuses(self):
        archive = self.work / "made.zip"
        raw_zip(archive, [("R\u00e9sum\u00e9.txt".encode(), 0x800, b"", b"taken\n"),
                          ("\u65e5\u672c.txt".encode(), 0x800, b"", b"taken everywhere now\n"),
                          ("COM\u00b9".encode(), 0x800, b"", b"a device\n"),
                          (b"COM\xb9.txt", 0, b"", b"a device\n"),
                          (b"lpt\xa9\xf6", 0, b"", b"a device in 949\n")])
        done = subprocess.run([str(rig.built_file("sfxbuild")), "create", str(self.work / "sfx.exe"), str(archive)],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr.splitlines(), [
            "sfxbuild: note: entry 'COM\\xC2\\xB9' names a device; the self-extractor will refuse it and stop there",
            "sfxbuild: note: entry 'COM\\xB9.txt' names a device; the self-extractor will refuse it and stop there",
            "sfxbuild: note: entry 'lpt\\xA9\\xF6' names a device on a system with code page 949; the "
            "self-extractor will refuse it and stop there"])


if __name__ == "__main__":
    unittest.main()
