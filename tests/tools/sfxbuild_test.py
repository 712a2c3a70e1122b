"""Tests of the builder, sfxbuild, run as a program.

Archives come from Info-ZIP zip, 7-Zip (7zz) and Python's zipfile; the built images are
checked with `unzip -t`, `7zz t`, Python's zipfile and a reading of the PE and configuration
fields written here from the file format, independent of the builder's code. Each test works
in a fresh folder under TORVEX_TEST_WORK (default: the system's temporary folder), kept when
the test fails.
"""
import io
import os
import pty
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_relocations  # noqa: E402
import pe_resources  # noqa: E402

BIN_DIR = os.environ.get("TORVEX_BIN_DIR", "")
SFXBUILD = os.path.join(BIN_DIR, "sfxbuild")
STUB = os.environ.get("TORVEX_STUB") or os.path.join(BIN_DIR, "sfxstub.exe")
# The two stubs: 32-bit (PE32 for x86) and 64-bit (PE32+ for x64), both beside the builder.
STUBS = {"x86": os.path.join(BIN_DIR, "sfxstub.exe"), "x64": os.path.join(BIN_DIR, "sfxstub64.exe")}

MARKER = b"QZV\x01sfx\x02"
SFX_OVERWRITE, SFX_CAPTION, SFX_PASSWORD, SFX_AUTO = 0x2, 0x10, 0x100, 0x200
SFX_CRC_AFTER_HEADERS, SFX_INSTALL_VERB, SFX_SETUP_TITLE = 0x800, 0x20000, 0x40000
SFX_ASK, SFX_ASK_OKCANCEL = 0x80000, 0x100000
SFX_SILENT, SFX_SKIP_EXISTING, SFX_TEMP_FOLDER, SFX_WAIT, SFX_KEEP = 0x200000, 0x400000, 0x800000, 0x1000000, 0x2000000
HEADER_LIMITS = [("folder", 260), ("reserved", 103), ("startup", 513), ("caption", 64), ("info", 511)]
COMMAND_TAG = b"TVXRUN"  # behind the fifth header string: the tag, the command, its parameters


def require(tool):
    path = shutil.which(tool)
    if not path:
        raise AssertionError(f"{tool} is needed by these tests and was not found (run tools/setup.sh)")
    return path


def run(args, cwd=None, env_extra=None, input_bytes=None):
    env = dict(os.environ, TZ="UTC", LC_ALL="C")
    env.update(env_extra or {})
    return subprocess.run(args, cwd=cwd, env=env, input=input_bytes, capture_output=True)


def text(result):
    return (result.stdout + result.stderr).decode("latin-1")


# --- Reading an image from the file format ----------------------------------------------------

class Image:
    """The PE headers, the section table and the configuration block of a built image."""

    def __init__(self, data):
        self.data = data
        self.pe = struct.unpack_from("<I", data, 60)[0]
        self.sections_count = struct.unpack_from("<H", data, self.pe + 6)[0]
        opt = self.pe + 24
        self.entry_point = struct.unpack_from("<I", data, opt + 16)[0]
        self.section_alignment, self.file_alignment = struct.unpack_from("<II", data, opt + 32)
        self.size_of_image = struct.unpack_from("<I", data, opt + 56)[0]
        self.checksum = struct.unpack_from("<I", data, opt + 64)[0]
        # The optional header is 224 bytes in PE32 and 240 in PE32+; the section table follows.
        self.magic = struct.unpack_from("<H", data, opt)[0]
        self.section_table = opt + struct.unpack_from("<H", data, self.pe + 20)[0]
        table = self.section_table
        self.sections = []
        for i in range(self.sections_count):
            name, vsize, va, rsize, rptr = struct.unpack_from("<8sIIII", data, table + 40 * i)
            chars = struct.unpack_from("<I", data, table + 40 * i + 36)[0]
            self.sections.append(dict(name=name, vsize=vsize, va=va, rsize=rsize, rptr=rptr, chars=chars))
        self.block = data.find(MARKER)
        b = self.block
        (self.stored_crc, self.archive_start, self.header_start, self.end_record,
         self.total, self.flags) = struct.unpack_from("<IIIiII", data, b + 8)
        self.complete = struct.unpack_from("<H", data, b + 42)[0]
        self.entry_point_rva = struct.unpack_from("<I", data, b + 54)[0]

    def _strings(self):
        raw = self.data[self.header_start:self.archive_start]
        assert raw.endswith(b"\0")
        return raw[:-1].split(b"\0")

    def header_strings(self):
        """The five header strings (and whatever follows them that is no command part)."""
        strings = self._strings()
        return strings[:5] if strings[5:6] == [COMMAND_TAG] else strings

    def command(self):
        """(command, parameters) behind the command tag, or None."""
        strings = self._strings()
        if strings[5:6] != [COMMAND_TAG]:
            return None
        rest = strings[6:]
        assert len(rest) == 2, f"the command part holds {len(rest)} strings"
        return tuple(rest)

    def protected_crc(self):
        start = self.section_table if self.flags & SFX_CRC_AFTER_HEADERS else 0
        crc_at = self.block + 8
        covered = self.data[:crc_at] + b"\0\0\0\0" + self.data[crc_at + 4:self.archive_start]
        return zlib.crc32(covered[start:]) & 0xFFFFFFFF


def central_entries(data, base=0):
    """The central directory as (record offset, fields) of every entry; base: where offsets count from."""
    eocd = data.rindex(b"PK\x05\x06")
    _, _, _, _, count, size, offset, _ = struct.unpack_from("<IHHHHIIH", data, eocd)
    entries, at = [], offset - base
    for _ in range(count):
        f = struct.unpack_from("<IHHHHHHIIIHHHHHII", data, at)
        assert f[0] == 0x02014B50
        nl, el, cl = f[10], f[11], f[12]
        entries.append(dict(at=at, flags=f[3], method=f[4], crc=f[7], csize=f[8], usize=f[9],
                            name=data[at + 46:at + 46 + nl], offset=f[16], length=46 + nl + el + cl))
        at += 46 + nl + el + cl
    return eocd, offset, entries


def local_header(data, at):
    f = struct.unpack_from("<IHHHHHIIIHH", data, at)
    assert f[0] == 0x04034B50, f"no local header at {at}"
    return dict(flags=f[2], method=f[3], time=f[4], crc=f[6], csize=f[7], usize=f[8], nl=f[9], el=f[10],
                data=at + 30 + f[9] + f[10])


# --- Making archives ---------------------------------------------------------------------------

def raw_zip(entries):
    """A ZIP archive of the entries as given: (name, data) stored, or (name, data, method, crc,
    uncompressed size) with the data as it stands; names are the bytes given, as they are."""
    local, central = b"", b""
    for entry in entries:
        name, data = entry[:2]
        method, crc, usize = entry[2:] if len(entry) > 2 else (0, zlib.crc32(data) & 0xFFFFFFFF, len(data))
        fields = struct.pack("<HHHHHIIIHH", 20, 0, method, 0, 0x21, crc, len(data), usize, len(name), 0)
        central += struct.pack("<IH", 0x02014B50, 20) + fields + struct.pack("<HHHII", 0, 0, 0, 0, len(local)) + name
        local += struct.pack("<I", 0x04034B50) + fields + name + data
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(local), 0)
    return local + central + end


def raw_deflate(data):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush()


def make_tree(root):
    """A small folder of text, an empty file, incompressible bytes and a subfolder."""
    os.makedirs(os.path.join(root, "docs", "deep"))
    os.makedirs(os.path.join(root, "empty-folder"))
    with open(os.path.join(root, "readme.txt"), "w") as f:
        f.write("Hello from the tests.\n" * 40)
    with open(os.path.join(root, "docs", "notes.txt"), "w") as f:
        f.write("".join(f"line {i}\n" for i in range(500)))
    with open(os.path.join(root, "docs", "deep", "one.txt"), "w") as f:
        f.write("x")
    open(os.path.join(root, "empty.dat"), "wb").close()
    with open(os.path.join(root, "noise.bin"), "wb") as f:
        f.write(random.Random(7).randbytes(3000))
    stamp = time.mktime((2021, 6, 15, 10, 30, 20, 0, 0, -1))
    for dirpath, dirnames, filenames in os.walk(root):
        for n in dirnames + filenames:
            os.utime(os.path.join(dirpath, n), (stamp, stamp))


def tree_contents(root):
    found = {}
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        for d in dirnames:
            found[os.path.normpath(os.path.join(rel, d)) + "/"] = None
        for n in filenames:
            with open(os.path.join(dirpath, n), "rb") as f:
                found[os.path.normpath(os.path.join(rel, n))] = f.read()
    return found


class Unseekable(io.RawIOBase):
    """A write-only stream: Python's zipfile then writes data descriptors (flag bit 3)."""

    def __init__(self):
        self.buffer = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.buffer += b
        return len(b)


def python_streamed_zip(files):
    out = Unseekable()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files:
            z.writestr(name, data)
    return bytes(out.buffer)


def strip_descriptor_signatures(data):
    """The same archive with 12-byte data descriptors (no signature), offsets moved to match."""
    eocd, cd_offset, entries = central_entries(data)
    out, new_offsets = bytearray(), []
    for e in entries:
        h = local_header(data, e["offset"])
        end = h["data"] + e["csize"]
        assert data[end:end + 4] == b"PK\x07\x08"
        new_offsets.append(len(out))
        out += data[e["offset"]:end] + data[end + 4:end + 16]
    cd = bytearray(data[cd_offset:eocd])
    for e, offset in zip(entries, new_offsets):
        struct.pack_into("<I", cd, e["at"] - cd_offset + 42, offset)
    new_cd = len(out)
    out += cd
    end_record = bytearray(data[eocd:])
    struct.pack_into("<I", end_record, 16, new_cd)
    return bytes(out + end_record)


class WorkFolderTest(unittest.TestCase):
    """A fresh work folder per test, removed only when the test passes."""

    def run(self, result=None):
        result = result or self.defaultTestResult()
        before = len(result.failures) + len(result.errors)
        super().run(result)
        if len(result.failures) + len(result.errors) == before and hasattr(self, "work"):
            shutil.rmtree(self.work, ignore_errors=True)
        return result

    def setUp(self):
        for tool in ("zip", "unzip", "7zz"):
            require(tool)
        if not os.path.exists(SFXBUILD):
            raise AssertionError(f"the builder is missing: {SFXBUILD}")
        if not os.path.exists(STUB):
            raise AssertionError(f"the stub is missing: {STUB} (build the win32 configuration first)")
        base = os.environ.get("TORVEX_TEST_WORK") or None
        if base:
            os.makedirs(base, exist_ok=True)
        self.work = tempfile.mkdtemp(prefix=self.id().split(".")[-1] + "-", dir=base)
        self.builder = SFXBUILD

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def sfxbuild(self, *args, expect=0, env_extra=None):
        result = run([self.builder, *args], cwd=self.work, env_extra=env_extra)
        self.assertEqual(result.returncode, expect, f"sfxbuild {' '.join(args)}:\n{text(result)}")
        return result

    def create(self, out, *inputs_and_options, stub=STUB):
        self.sfxbuild("create", self.path(out), *inputs_and_options, "--stub", stub)
        with open(self.path(out), "rb") as f:
            return Image(f.read())

    def tool(self, args, cwd=None):
        result = run(args, cwd=cwd)
        self.assertEqual(result.returncode, 0, f"{' '.join(args)}:\n{text(result)}")
        return result

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def patched(self, source, name, offset, new_bytes):
        with open(self.path(source), "rb") as f:
            data = bytearray(f.read())
        data[offset:offset + len(new_bytes)] = new_bytes
        return self.write(name, bytes(data))

    def flip(self, source, name, offset):
        with open(self.path(source), "rb") as f:
            byte = f.read()[offset]
        return self.patched(source, name, offset, bytes([byte ^ 0x5A]))

    # Oracles on a built image.
    def assert_unzip_passes(self, image, *options):
        result = run(["unzip", "-t", *options, image])
        self.assertEqual(result.returncode, 0, text(result))
        self.assertIn("No errors detected", text(result))

    def assert_7zz_passes(self, image, *options):
        # As a PE file (the section table must make sense to it) and as a ZIP archive. The zero
        # fill behind the end record is the one warning 7-Zip may give.
        for kind in ([], ["-tzip"]):
            result = run(["7zz", "t", *kind, *options, image])
            out = text(result)
            self.assertEqual(result.returncode, 0, out)
            self.assertIn("Everything is Ok", out)
            for line in out.splitlines():
                lowered = line.lower()
                self.assertNotIn("headers error", lowered, out)
                self.assertNotIn("checksum", lowered.replace("checksum = 0", ""), out)
                self.assertNotIn("crc failed", lowered, out)
                self.assertNotIn("unexpected end", lowered, out)
            warnings = [l for l in out.splitlines() if "data after the end" not in l
                        and l.strip() and l.strip() not in ("WARNINGS:", "--")
                        and ("warning" in l.lower() or l.startswith("ERROR"))
                        and not l.startswith("Archives with Warnings") and not l.startswith("Warnings:")]
            self.assertEqual(warnings, [], out)

    def assert_layout(self, image_path, stub_path=STUB):
        """What the image format promises, read from the bytes."""
        with open(image_path, "rb") as f:
            img = Image(f.read())
        with open(stub_path, "rb") as f:
            stub = Image(f.read())
        data = img.data
        self.assertEqual(data.count(MARKER), 1)
        payload_section = img.sections_count != stub.sections_count
        if not payload_section:
            # The payload behind the stub's sections, covered by none: all of them but the last,
            # the resources (checked below), are the stub's, and nothing else of the headers
            # changes (the checksum is zeroed below).
            self.assertEqual(img.sections[:-1], stub.sections[:-1])
            resources = img.sections[-1]
            self.assertEqual(img.header_start, resources["rptr"] + resources["rsize"])
            self.assertEqual(img.size_of_image, -(-(resources["va"] + resources["vsize"]) // img.section_alignment)
                             * img.section_alignment)
        else:
            # --payload-section: a last section of readable data holds it, behind the stub's.
            self.assertEqual(img.sections_count, stub.sections_count + 1)
            self.assertEqual(img.sections[:-2], stub.sections[:-1])
            last = img.sections[-1]
            self.assertEqual(last["name"], b"_torvex_")
            self.assertEqual(last["rptr"], img.header_start)
            self.assertEqual(last["chars"], 0x40000040)
            self.assertEqual(last["rptr"] % 512, 0)
            self.assertEqual(last["rptr"] + last["rsize"], len(data))
            self.assertEqual(len(data) % 512, 0)
            self.assertEqual(last["va"] % img.section_alignment, 0)
            self.assertGreaterEqual(last["va"], max(s["va"] + max(s["vsize"], s["rsize"]) for s in img.sections[:-1]))
            self.assertEqual(img.size_of_image, -(-(last["va"] + last["vsize"]) // img.section_alignment)
                             * img.section_alignment)
        self.assertEqual(img.checksum, 0)
        self.assertEqual(data[:img.pe + 6], stub.data[:img.pe + 6])
        self.assertEqual(img.entry_point_rva, img.entry_point)
        self.assertEqual(img.complete, 0xFFFF)
        self.assertEqual(len(img.header_strings()), 5)
        self.assertEqual(data[img.end_record:img.end_record + 4], b"PK\x05\x06")
        self.assertEqual(data[img.archive_start:img.archive_start + 4], b"PK\x03\x04")
        if img.stored_crc:
            self.assertEqual(img.stored_crc, img.protected_crc())
        # Offsets inside the archive are absolute; zeros fill the section behind the end record.
        eocd, cd_offset, entries = central_entries(data)
        self.assertEqual(eocd, img.end_record)
        self.assertEqual(data[cd_offset:cd_offset + 4], b"PK\x01\x02")
        comment_length = struct.unpack_from("<H", data, eocd + 20)[0]
        self.assertEqual(set(data[eocd + 22 + comment_length:]), set() if eocd + 22 + comment_length == len(data)
                         else {0})
        total = 0
        for e in entries:
            h = local_header(data, e["offset"])
            self.assertEqual((h["crc"], h["csize"], h["usize"]), (e["crc"], e["csize"], e["usize"]), e["name"])
            total += e["usize"]
            if h["flags"] & 8:
                end = h["data"] + h["csize"]
                self.assertEqual(data[end:end + 16], b"PK\x07\x08" + struct.pack("<III", e["crc"], e["csize"],
                                                                                   e["usize"]))
        self.assertEqual(img.total, total)
        # The stub's own bytes are unchanged except for the configuration fields and its last
        # section, the resources, which the builder writes anew: the same resources but for the
        # version resource, at the same address, the headers following the section's new size.
        rsrc = stub.sections[-1]
        self.assertEqual(rsrc["name"].rstrip(b"\0"), b".rsrc")
        first_raw = stub.sections[0]["rptr"]
        self.assertEqual(data[first_raw:img.block + 8], stub.data[first_raw:stub.block + 8])
        self.assertEqual(data[img.block + 60:rsrc["rptr"]], stub.data[stub.block + 60:rsrc["rptr"]])
        new = img.sections[stub.sections_count - 1]
        self.assertEqual((new["name"], new["va"], new["rptr"], new["chars"]),
                         (rsrc["name"], rsrc["va"], rsrc["rptr"], rsrc["chars"]))
        self.assertEqual(pe_resources.resource_directory(data), (new["va"], new["vsize"]))
        self.assertEqual(new["rsize"], -(-new["vsize"] // img.file_alignment) * img.file_alignment)
        payload_raw = 0
        if payload_section:
            self.assertEqual(last["rptr"], new["rptr"] + new["rsize"])
            payload_raw = last["rsize"]
        self.assertEqual(pe_resources.size_of_initialized_data(data),
                         pe_resources.size_of_initialized_data(stub.data) - rsrc["rsize"] + new["rsize"]
                         + payload_raw)
        before, after = pe_resources.resources(stub.data), pe_resources.resources(data)
        drop = lambda res: {k: v for k, v in res.items() if k[0] != pe_resources.RT_VERSION}  # noqa: E731
        self.assertEqual(drop(after), drop(before))
        self.assertIsNotNone(pe_resources.first(after, pe_resources.RT_VERSION))
        return img

    def assert_extracts_to(self, image, expected, *options):
        out = self.path("unzipped-" + os.path.basename(image))
        result = run(["unzip", "-q", *options, "-d", out, image])
        self.assertEqual(result.returncode, 0, text(result))
        self.assertEqual(tree_contents(out), expected)


# --- Images from archives made by other tools -------------------------------------------------

class OracleTest(WorkFolderTest):
    def archives(self):
        """(maker, path of a ZIP archive, or the folder to zip with the builder)."""
        make_tree(self.path("tree"))
        self.tool(["zip", "-q", "-r", self.path("infozip.zip"), "."], cwd=self.path("tree"))
        self.tool(["7zz", "a", "-tzip", self.path("sevenzip.zip"), "."], cwd=self.path("tree"))
        with zipfile.ZipFile(self.path("python.zip"), "w", zipfile.ZIP_DEFLATED) as z:
            for dirpath, dirnames, filenames in sorted(os.walk(self.path("tree"))):
                for n in sorted(dirnames + filenames):
                    full = os.path.join(dirpath, n)
                    z.write(full, os.path.relpath(full, self.path("tree")))
        return [("info-zip", self.path("infozip.zip")), ("7zz", self.path("sevenzip.zip")),
                ("python", self.path("python.zip")), ("builder", self.path("tree") + "/")]

    def test_images_pass_unzip_7zz_and_verify(self):
        for maker, source in self.archives():
            with self.subTest(maker=maker):
                image = self.path(maker + ".exe")
                self.create(image, source)
                self.assert_layout(image)
                self.assert_unzip_passes(image)
                self.assert_7zz_passes(image)
                self.sfxbuild("verify", image)
                with zipfile.ZipFile(image) as z:
                    self.assertIsNone(z.testzip())
                self.assert_extracts_to(image, tree_contents(self.path("tree")))

    def test_two_builds_of_the_same_input_are_identical(self):
        make_tree(self.path("tree"))
        first = self.create("one.exe", self.path("tree"))
        second = self.create("two.exe", self.path("tree"))
        self.assertEqual(first.data, second.data)


# --- The builder's own zipping -----------------------------------------------------------------

class ZippingTest(WorkFolderTest):
    def infolist(self, image):
        with zipfile.ZipFile(self.path(image)) as z:
            return {i.filename: i for i in z.infolist()}

    def test_names_order_methods_and_folders(self):
        make_tree(self.path("tree"))
        self.create("named.exe", self.path("tree"))
        self.create("contents.exe", self.path("tree") + "/")
        named = self.infolist("named.exe")
        self.assertEqual(list(named), [
            "tree/", "tree/docs/", "tree/docs/deep/", "tree/docs/deep/one.txt", "tree/docs/notes.txt",
            "tree/empty-folder/", "tree/empty.dat", "tree/noise.bin", "tree/readme.txt"])
        contents = self.infolist("contents.exe")
        self.assertEqual(list(contents), [n[len("tree/"):] for n in named if n != "tree/"])
        self.assertEqual(contents["readme.txt"].compress_type, zipfile.ZIP_DEFLATED)
        self.assertEqual(contents["noise.bin"].compress_type, zipfile.ZIP_STORED, "incompressible data is stored")
        self.assertEqual(contents["docs/deep/one.txt"].compress_type, zipfile.ZIP_STORED, "one byte is stored")
        self.assertEqual((contents["empty.dat"].file_size, contents["empty.dat"].compress_size), (0, 0))
        self.assertEqual(contents["docs/"].file_size, 0)

    def test_deflate_is_at_least_as_small_as_zlib_level_9(self):
        make_tree(self.path("tree"))
        self.create("image.exe", self.path("tree") + "/")
        info = self.infolist("image.exe")["docs/notes.txt"]
        with open(self.path("tree", "docs", "notes.txt"), "rb") as f:
            data = f.read()
        z = zlib.compressobj(9, zlib.DEFLATED, -15)
        self.assertLessEqual(info.compress_size, len(z.compress(data) + z.flush()))

    def test_times_are_local_modification_times(self):
        os.makedirs(self.path("tree"))
        name = self.write("tree/stamp.txt", b"time")
        stamp = 1700000000  # 2023-11-14 22:13:20 UTC
        os.utime(name, (stamp, stamp))
        for zone, expected in (("UTC", (2023, 11, 14, 22, 13, 20)), ("Asia/Kolkata", (2023, 11, 15, 3, 43, 20))):
            with self.subTest(zone=zone):
                self.sfxbuild("create", self.path("t.exe"), self.path("tree/stamp.txt"), "--stub", STUB,
                              env_extra={"TZ": zone})
                self.assertEqual(self.infolist("t.exe")["stamp.txt"].date_time, expected)

    def test_files_and_folders_together(self):
        make_tree(self.path("tree"))
        self.create("mixed.exe", self.path("tree", "readme.txt"), self.path("tree", "docs"))
        self.assertEqual(list(self.infolist("mixed.exe")),
                         ["readme.txt", "docs/", "docs/deep/", "docs/deep/one.txt", "docs/notes.txt"])
        self.assert_unzip_passes(self.path("mixed.exe"))

    def test_header_strings_and_flags(self):
        make_tree(self.path("tree"))
        img = self.create("flags.exe", self.path("tree"), "--folder", "C:\\Program Files\\Demo",
                          "--reserved", "r", "--startup", "Install now?", "--caption", "Demo Setup",
                          "--info", "Made by the tests.", "--overwrite", "--auto", "--setup-title", "--ask",
                          "--ask-okcancel", "--install-verb", "--crc-after-headers", "--flags", "20")
        self.assertEqual(img.header_strings(), [b"C:\\Program Files\\Demo", b"r", b"Install now?",
                                                b"Demo Setup", b"Made by the tests."])
        self.assertEqual(img.flags, SFX_OVERWRITE | SFX_CAPTION | SFX_AUTO | SFX_CRC_AFTER_HEADERS |
                         SFX_INSTALL_VERB | SFX_SETUP_TITLE | SFX_ASK | SFX_ASK_OKCANCEL | 0x20)
        self.assert_layout(self.path("flags.exe"))
        info = text(self.sfxbuild("info", self.path("flags.exe")))
        for name in ("SFX_OVERWRITE", "SFX_CAPTION", "SFX_AUTO", "SFX_CRC_AFTER_HEADERS", "SFX_INSTALL_VERB",
                     "SFX_SETUP_TITLE", "SFX_ASK", "SFX_ASK_OKCANCEL", "0x00000020", '"Demo Setup"',
                     '"C:\\\\Program Files\\\\Demo"', "tree/docs/notes.txt", "completeMark       0xFFFF"):
            self.assertIn(name, info)

    def test_unattended_defaults_are_stored_and_shown(self):
        make_tree(self.path("tree"))
        img = self.create("inst.exe", self.path("tree"), "--run", "setup.exe", "--silent", "--skip-existing",
                          "--temp", "--wait", "--keep")
        self.assertEqual(img.flags, SFX_SILENT | SFX_SKIP_EXISTING | SFX_TEMP_FOLDER | SFX_WAIT | SFX_KEEP | SFX_CRC_AFTER_HEADERS)
        info = text(self.sfxbuild("info", self.path("inst.exe")))
        for name in ("SFX_SILENT", "SFX_SKIP_EXISTING", "SFX_TEMP_FOLDER", "SFX_WAIT", "SFX_KEEP"):
            self.assertIn(name, info)
        self.assertNotIn("not read by the self-extractor", text(self.sfxbuild("verify", self.path("inst.exe"))))

    def test_command_and_parameters_behind_the_header_strings(self):
        make_tree(self.path("tree"))
        img = self.create("run.exe", self.path("tree"), "--info", "Made by the tests.", "--run", "disk1\\setup.exe",
                          "--run-args", '/q "C:\\Program Files\\Demo"', "--install-verb")
        self.assertEqual(img.header_strings(), [b"", b"", b"", b"", b"Made by the tests."])
        self.assertEqual(img.command(), (b"disk1\\setup.exe", b'/q "C:\\Program Files\\Demo"'))
        self.assertEqual(img.flags, SFX_INSTALL_VERB | SFX_CRC_AFTER_HEADERS)
        self.assert_layout(self.path("run.exe"))
        self.assert_unzip_passes(self.path("run.exe"))
        self.assert_7zz_passes(self.path("run.exe"))
        self.sfxbuild("verify", self.path("run.exe"))
        info = text(self.sfxbuild("info", self.path("run.exe")))
        self.assertIn('run       "disk1\\\\setup.exe"', info)
        self.assertIn('run-args  "/q \\"C:\\\\Program Files\\\\Demo\\""', info)
        # Without --run-args the parameters are empty; without --run there is no command part.
        img = self.create("alone.exe", self.path("tree"), "--run", "setup.exe")
        self.assertEqual(img.command(), (b"setup.exe", b""))
        img = self.create("none.exe", self.path("tree"))
        self.assertIsNone(img.command())
        self.assertEqual(img.data[img.header_start:img.archive_start], b"\0" * 5)
        self.assertIn("run       (none)", text(self.sfxbuild("info", self.path("none.exe"))))

    def test_longest_command_beside_the_fullest_header(self):
        # The five strings take their 1256 bytes; the command part comes on top of them.
        self.write("a.txt", b"a")
        img = self.create("full.exe", self.path("a.txt"), "--folder", "f" * 260, "--startup", "s" * 513,
                          "--info", "i" * 478, "--run", "c" * 256, "--run-args", "p" * 256)
        self.assertEqual(img.archive_start - img.header_start, 1256 + 7 + 2 * 257)
        self.assertEqual(img.command(), (b"c" * 256, b"p" * 256))
        self.assert_layout(self.path("full.exe"))
        self.sfxbuild("verify", self.path("full.exe"))

    def test_header_strings_at_their_limits_are_accepted(self):
        self.write("a.txt", b"a")
        for option, longest in HEADER_LIMITS:
            with self.subTest(option=option):
                img = self.create("limit.exe", self.path("a.txt"), "--" + option, "x" * longest)
                self.assertEqual(len(img.header_strings()[[o for o, _ in HEADER_LIMITS].index(option)]), longest)


# --- Streamed archives are normalised ----------------------------------------------------------

class NormaliseTest(WorkFolderTest):
    def streamed_infozip(self, *zip_options):
        make_tree(self.path("tree"))
        # Writing to a pipe makes zip set flag bit 3 and leave CRC and compressed size at 0.
        result = subprocess.run(f"zip -q {' '.join(zip_options)} -r - . | cat > ../streamed.zip", shell=True,
                                cwd=self.path("tree"), capture_output=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        return self.path("streamed.zip")

    def assert_normalised(self, source, image_name, *options, unzip_options=()):
        with open(source, "rb") as f:
            original = f.read()
        _, _, entries = central_entries(original)
        streamed = [e for e in entries if e["flags"] & 8]
        self.assertTrue(streamed, "the input has data descriptors")
        self.assertTrue(any(local_header(original, e["offset"])["crc"] != e["crc"] for e in streamed),
                        "the input's local headers lack their CRC")
        image = self.path(image_name)
        self.create(image, source, *options)
        img = self.assert_layout(image)  # local fields equal the central ones, descriptors 16 bytes
        _, _, built = central_entries(img.data)
        self.assertEqual([e["flags"] for e in built], [e["flags"] for e in entries], "flags, bit 3 included, kept")
        self.assertEqual([e["name"] for e in built], [e["name"] for e in entries])
        self.assert_unzip_passes(image, *unzip_options)
        return img

    def test_infozip_to_a_pipe(self):
        source = self.streamed_infozip()
        self.assert_normalised(source, "piped.exe")
        self.assert_7zz_passes(self.path("piped.exe"))
        self.sfxbuild("verify", self.path("piped.exe"))
        self.assert_extracts_to(self.path("piped.exe"), tree_contents(self.path("tree")))

    def test_python_zipfile_to_an_unseekable_stream(self):
        files = [("a.txt", b"alpha\n" * 100), ("b/", b""), ("b/c.txt", b"gamma")]
        source = self.write("python-stream.zip", python_streamed_zip(files))
        self.assert_normalised(source, "python.exe")
        self.sfxbuild("verify", self.path("python.exe"))

    def test_descriptors_without_signature_are_widened(self):
        files = [("one.txt", b"first entry " * 50), ("two.txt", b"second"), ("three.txt", b"")]
        source = self.write("short-descriptors.zip", strip_descriptor_signatures(python_streamed_zip(files)))
        with zipfile.ZipFile(source) as z:
            self.assertIsNone(z.testzip(), "the crafted input is itself a sound archive")
        self.assert_normalised(source, "widened.exe")
        self.assert_7zz_passes(self.path("widened.exe"))
        self.sfxbuild("verify", self.path("widened.exe"))
        with zipfile.ZipFile(self.path("widened.exe")) as z:
            self.assertEqual(z.read("one.txt"), b"first entry " * 50)

    def test_encrypted_streamed_entries_keep_their_check_byte(self):
        # With bit 3 the password check byte is the high byte of the time: local times are kept.
        source = self.streamed_infozip("-P", "ok4u")
        img = self.assert_normalised(source, "crypt.exe", unzip_options=("-P", "ok4u"))
        self.assertTrue(img.flags & SFX_PASSWORD)
        self.sfxbuild("verify", self.path("crypt.exe"), "--password", "ok4u")
        result = run(["unzip", "-t", "-P", "wrong", self.path("crypt.exe")])
        self.assertNotEqual(result.returncode, 0)

    def test_names_the_stub_or_windows_will_not_take_are_pointed_out(self):
        # A ZIP archive is taken as it is, but its maker hears at once of every entry that will
        # stop the unzip on the user's machine or that Windows cannot create as named.
        refused = [b"../evil.txt", b"sub/CON", b"C:x.txt", b"", b".", b"sub/.", b"CONIN$", b"conout$.txt",
                   b"CLOCK$", b"COM0", b"lpt\xb9", b"Com\xb2.txt", b"sub/LPT\xb3/x"]
        uncreatable = [b"a?b", b"star*", b"less<", b"more>", b"pipe|", b'quote"', b"tab\tname", b"dot.",
                       b"blank ", b"sub./x", b"ends/in blank /x"]
        colliding = [(b"Read.me", b"READ.ME"), (b"case/\xe9t\xe9", b"CASE/\xc9T\xc9"),
                     (b"f", b"F/inside"), (b"/lead.txt", b"lead.txt")]
        fine = [b"fine.txt", b"dir/", b"dir/x", b"Dir2/", b"dir2/y", b"a..b", b".hidden", b"\xe9t\xe9"]
        names = refused + uncreatable + [n for pair in colliding for n in pair] + fine
        archive = self.write("names.zip", raw_zip([(n, b"" if n.endswith(b"/") else b"x") for n in names]))
        result = self.sfxbuild("create", self.path("names.exe"), archive, "--stub", STUB)
        notes = [l for l in result.stderr.decode("latin-1").splitlines() if l.startswith("sfxbuild: note: ")]
        quoted = lambda n: "'" + "".join(chr(c) if 0x20 <= c < 0x7F else f"\\x{c:02X}" for c in n) + "'"
        for name in refused:
            with self.subTest(refused=name):
                self.assertEqual(sum(quoted(name) in l and "will refuse it" in l for l in notes), 1, notes)
        for name in uncreatable:
            with self.subTest(uncreatable=name):
                self.assertEqual(sum(quoted(name) in l and "Windows" in l for l in notes), 1, notes)
        for first, second in colliding:
            with self.subTest(colliding=(first, second)):
                self.assertEqual(sum(quoted(first) in l and quoted(second) in l for l in notes), 1, notes)
        for name in fine:
            with self.subTest(fine=name):
                self.assertFalse([l for l in notes if quoted(name) in l], notes)
        self.assertEqual(len(notes), len(refused) + len(uncreatable) + len(colliding), "\n".join(notes))

    def test_names_are_judged_in_utf16_as_the_self_extractor_converts_them(self):
        # Flag bit 11: "COM" with a superscript one is a device; Japanese letters and a
        # fullwidth solidus are names like any other (written through the wide calls); invalid
        # UTF-8 converts nowhere. Without the flag, the bytes are judged in code page 1252 and
        # in the double-byte code pages, where A9 F6 is a superscript one (949).
        def utf8_zip(names):
            data = bytearray(raw_zip([(n, b"x") for n in names]))
            for at in [m.start() for m in re.finditer(b"PK\x03\x04", data)]:
                data[at + 7] |= 0x08
            for at in [m.start() for m in re.finditer(b"PK\x01\x02", data)]:
                data[at + 9] |= 0x08
            return bytes(data)
        taken = ["R\u00e9sum\u00e9.txt".encode(), "\u00dcber/\u20acuro.txt".encode(), b"ascii.txt",
                 "\u65e5\u672c.txt".encode(), "a\uff0fb".encode()]
        device = ["COM\u00b9".encode()]
        invalid = [b"\xc0\xaf.txt", b"bad\xe9.txt"]
        archive = self.write("utf8.zip", utf8_zip(taken + device + invalid))
        notes = [l for l in self.sfxbuild("create", self.path("utf8.exe"), archive, "--stub", STUB).stderr
                 .decode("utf-8", "replace").splitlines() if l.startswith("sfxbuild: note: ")]
        shown = lambda n: "'" + "".join(chr(b) if 0x20 <= b < 0x7F else f"\\x{b:02X}" for b in n) + "'"
        self.assertEqual([n for n in taken if any(shown(n) in l for l in notes)], [])
        self.assertEqual(sum(shown(device[0]) in l and "names a device" in l for l in notes), 1, notes)
        self.assertEqual(sum("is marked UTF-8 but is not valid UTF-8" in l for l in notes), 2, notes)
        self.assertEqual(len(notes), 3, notes)
        # The same bytes without the flag: a device in 949 only, a device in 1252, and names
        # whose Shift-JIS trail byte 5C is no separator.
        plain = [b"lpt\xa9\xf6", b"com\xb3.txt", b"\x95\x5c\x8e\xa6.txt"]
        archive = self.write("plain.zip", raw_zip([(n, b"x") for n in plain]))
        notes = [l for l in self.sfxbuild("create", self.path("plain.exe"), archive, "--stub", STUB).stderr
                 .decode("utf-8", "replace").splitlines() if l.startswith("sfxbuild: note: ")]
        self.assertEqual(notes, [
            "sfxbuild: note: entry 'lpt\\xA9\\xF6' names a device on a system with code page 949; the "
            "self-extractor will refuse it and stop there",
            "sfxbuild: note: entry 'com\\xB3.txt' names a device; the self-extractor will refuse it and stop there"])

    def test_utf8_names_of_unix_tools_are_marked(self):
        # Info-ZIP zip stores Linux names as their bytes without flag bit 11; valid UTF-8 that
        # is not ASCII gets the flag, other bytes stay as they are.
        tree = self.path("tree")
        os.makedirs(os.path.join(tree, "\u00dcber"))
        for name in ("\u00dcber/R\u00e9sum\u00e9.txt", "plain.txt", os.fsdecode(b"latin\xe9.txt")):
            with open(os.path.join(tree, name), "wb") as f:
                f.write(b"x")
        result = run(["zip", "-q", "-r", "../unix.zip", "."], cwd=tree)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.path("unix.zip"), "rb") as f:
            _, _, entries = central_entries(f.read())
        self.assertFalse([e for e in entries if e["flags"] & 0x800], "zip sets no UTF-8 flag")
        result = self.sfxbuild("create", self.path("unix.exe"), self.path("unix.zip"), "--stub", STUB)
        self.assertIn(b"2 names written on Unix in UTF-8 without saying so were marked", result.stderr)
        img = self.assert_layout(self.path("unix.exe"))
        _, _, built = central_entries(img.data)
        marked = {e["name"]: bool(e["flags"] & 0x800) for e in built}
        self.assertEqual(marked, {"\u00dcber/".encode(): True, "\u00dcber/R\u00e9sum\u00e9.txt".encode(): True,
                                  b"plain.txt": False, b"latin\xe9.txt": False})
        for e in built:
            self.assertEqual(local_header(img.data, e["offset"])["flags"], e["flags"])
        self.assert_unzip_passes(self.path("unix.exe"))

    def test_bytes_in_front_of_the_archive(self):
        make_tree(self.path("tree"))
        self.tool(["zip", "-q", "-r", self.path("plain.zip"), "."], cwd=self.path("tree"))
        with open(self.path("plain.zip"), "rb") as f:
            plain = f.read()
        self.write("prefixed.zip", b"JUNK!" * 100 + plain)  # offsets count from the archive
        self.write("adjusted.zip", b"JUNK!" * 100 + plain)
        self.tool(["zip", "-q", "-A", self.path("adjusted.zip")])  # offsets count from the file
        for name in ("prefixed.zip", "adjusted.zip"):
            with self.subTest(input=name):
                result = self.sfxbuild("create", self.path(name + ".exe"), self.path(name), "--stub", STUB)
                self.assertIn("500 bytes", text(result))
                self.assert_layout(self.path(name + ".exe"))
                self.assert_unzip_passes(self.path(name + ".exe"))


# --- Refusals -----------------------------------------------------------------------------------

class RefusalTest(WorkFolderTest):
    def two_entry_zip(self):
        with zipfile.ZipFile(self.path("two.zip"), "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("a.txt", b"aaaa" * 100)
            z.writestr("b.txt", b"bbbb" * 100)
        with open(self.path("two.zip"), "rb") as f:
            return f.read()

    def central_patch(self, name, index, field_offset, value, fmt="<H"):
        data = bytearray(self.two_entry_zip())
        _, _, entries = central_entries(bytes(data))
        struct.pack_into(fmt, data, entries[index]["at"] + field_offset, value)
        return self.write(name, bytes(data))

    def far_next_entry(self):
        # Entry 1's offset lies far behind the file, and entry 0's local name claims 60000 bytes:
        # only the central directory and the file bound entry 0's reads.
        data = bytearray(self.two_entry_zip())
        _, _, entries = central_entries(bytes(data))
        struct.pack_into("<I", data, entries[1]["at"] + 42, 0x7FFF0000)
        struct.pack_into("<H", data, 26, 60000)
        return self.write("far.zip", bytes(data))

    def swapped_directory(self):
        data = self.two_entry_zip()
        eocd, cd, entries = central_entries(data)
        a, b = (data[e["at"]:e["at"] + e["length"]] for e in entries)
        return self.write("swapped.zip", data[:cd] + b + a + data[eocd:])

    def renamed_in_directory(self):
        data = bytearray(self.two_entry_zip())
        _, _, entries = central_entries(bytes(data))
        data[entries[1]["at"] + 46] = ord("c")
        return self.write("renamed.zip", bytes(data))

    def stub_without_marker(self):
        with open(STUB, "rb") as f:
            return self.write("nomarker.exe", f.read().replace(MARKER, b"QZV\x01sfx\x03"))

    def stub_with_two_markers(self):
        with open(STUB, "rb") as f:
            data = bytearray(f.read())
        data[80:88] = MARKER  # in the DOS stub program
        return self.write("twomarkers.exe", bytes(data))

    def stub_with_full_section_table(self):
        # Fake, empty section entries fill the table up to the first section's raw data.
        with open(STUB, "rb") as f:
            stub = Image(f.read())
        data = bytearray(stub.data)
        table_end = stub.section_table + 40 * stub.sections_count
        room = (stub.sections[0]["rptr"] - table_end) // 40
        for i in range(room):
            struct.pack_into("<8sIIII", data, table_end + 40 * i, b".pad%d" % i, 0, 0, 0, 0)
        struct.pack_into("<H", data, stub.pe + 6, stub.sections_count + room)
        return self.write("fullstub.exe", bytes(data))

    def stub_cut_behind_its_section_table(self):
        # No section has raw data, so nothing but SizeOfHeaders bounds the table's next slot;
        # the file ends where the table does, and so do the headers.
        with open(STUB, "rb") as f:
            stub = Image(f.read())
        table_end = stub.pe + 248 + 40 * stub.sections_count
        data = bytearray(stub.data[:table_end])
        for i in range(stub.sections_count):
            struct.pack_into("<II", data, stub.pe + 248 + 40 * i + 16, 0, 0)
        struct.pack_into("<I", data, stub.pe + 84, table_end)
        return self.write("cutstub.exe", bytes(data))

    def sparse(self, name, size):
        with open(self.path(name), "wb") as f:
            f.truncate(size)
        return self.path(name)

    def stdin_zip64(self):
        result = subprocess.run("printf 'from stdin' | zip -q - - | cat > stdin64.zip", shell=True, cwd=self.work)
        self.assertEqual(result.returncode, 0)
        return self.path("stdin64.zip")

    def python_zip64(self):
        with zipfile.ZipFile(self.path("forced64.zip"), "w") as z:
            with z.open("big.txt", "w", force_zip64=True) as f:
                f.write(b"small really")
        return self.path("forced64.zip")

    def bzip2_zip(self):
        self.write("b.txt", b"bzip2 " * 100)
        self.tool(["7zz", "a", "-tzip", "-mm=BZip2", self.path("bzip2.zip"), self.path("b.txt")])
        return self.path("bzip2.zip")

    def python_zip(self, name, entries):
        with zipfile.ZipFile(self.path(name), "w") as z:
            for entry_name, data in entries:
                z.writestr(zipfile.ZipInfo(entry_name), data)
        return self.path(name)

    def empty_folder(self):
        os.makedirs(self.path("nothing"), exist_ok=True)
        return self.path("nothing")

    def cases(self):
        """(case, arguments after create OUT.exe, exit code, part of the message)."""
        a = self.write("a.txt", b"a")
        whole = self.two_entry_zip()
        cut = self.write("cut.zip", whole[:len(whole) // 2])
        self.create("built-section.exe", a, "--payload-section")
        return [
            ("stub without marker", [a, "--stub", self.stub_without_marker()], 1, "no configuration block"),
            ("stub with two markers", [a, "--stub", self.stub_with_two_markers()], 1, "marker 2 times"),
            ("no room for a section header",
             [a, "--stub", self.stub_with_full_section_table(), "--payload-section"], 1,
             "no room for one more section header"),
            ("stub is a built image", [a, "--stub", self.path("built-section.exe")], 1,
             "already has a _torvex_ section"),
            ("missing stub", [a, "--stub", self.path("nostub.exe")], 1, "cannot open"),
            ("missing input", [self.path("absent.txt"), "--stub", STUB], 1, "does not exist"),
            ("truncated archive", [cut, "--stub", STUB], 1, "no end of central directory record"),
            ("empty archive", [self.python_zip("empty.zip", []), "--stub", STUB], 1, "holds no entries"),
            ("empty folder", [self.empty_folder() + "/", "--stub", STUB], 1, "nothing to pack"),
            ("entries out of order", [self.swapped_directory(), "--stub", STUB], 1, "out of order"),
            ("entries sharing a local header",
             [self.central_patch("shared.zip", 1, 42, 0, "<I"), "--stub", STUB], 1, "out of order"),
            ("long local name and the next local header far beyond the file",
             [self.far_next_entry(), "--stub", STUB], 1, "entry 'a.txt' runs into the next record"),
            ("stub cut behind its section table",
             [a, "--stub", self.stub_cut_behind_its_section_table(), "--payload-section"], 1,
             "no room for one more section header"),
            ("entry overlapping the next",
             [self.central_patch("overlap.zip", 0, 20, 5000, "<I"), "--stub", STUB], 1, "overlap"),
            ("central name differs", [self.renamed_in_directory(), "--stub", STUB], 1, "names 'b.txt'"),
            ("central method differs", [self.central_patch("method.zip", 0, 10, 0), "--stub", STUB], 1,
             "different methods"),
            ("central CRC differs", [self.central_patch("crc.zip", 1, 16, 1234, "<I"), "--stub", STUB], 1,
             "another CRC or size"),
            ("unsupported method", [self.bzip2_zip(), "--stub", STUB], 1, "compression method 12"),
            ("name over 32,760 bytes", [self.python_zip("long.zip", [("n/" * 16380 + "nn", b"x")]), "--stub", STUB],
             1, "longer than 32760 bytes"),
            ("folder entry with data", [self.python_zip("dirdata.zip", [("d/", b"data")]), "--stub", STUB], 1,
             "folder entry 'd/' holds data"),
            ("archive over 4 GiB", [self.sparse("huge.zip", (4 << 30) + 1), "--stub", STUB], 1,
             "larger than 4 GiB"),
            ("file over 4 GiB", [self.sparse("huge.bin", (4 << 30) + 1), "--stub", STUB], 1,
             "larger than 4 GiB, more than sfxbuild zips in memory"),
            ("header texts over 1256 bytes together",
             [a, "--stub", STUB, "--startup", "s" * 513, "--info", "i" * 511, "--folder", "f" * 260], 1,
             "at most 1256 fit"),
            ("command one character too long", [a, "--stub", STUB, "--run", "c" * 257], 1,
             "the command (--run) is 257 characters long; at most 256 fit"),
            ("parameters one character too long", [a, "--stub", STUB, "--run", "a", "--run-args", "p" * 257], 1,
             "the parameter text (--run-args) is 257 characters long; at most 256 fit"),
            ("parameters without a command", [a, "--stub", STUB, "--run-args", "/q"], 2, "--run-args needs a command"),
            ("empty command", [a, "--stub", STUB, "--run", ""], 2, "--run needs a command"),
            ("password for a ZIP archive", [self.path("two.zip"), "--stub", STUB, "--password", "x"], 2,
             "a ZIP archive is taken as it is"),
            ("level for a ZIP archive", [self.path("two.zip"), "--stub", STUB, "--level", "5"], 2,
             "a ZIP archive is taken as it is"),
            ("level above 12", [a, "--stub", STUB, "--level", "13"], 2, "--level takes a number from 0 to 12, not '13'"),
            ("level not a number", [a, "--stub", STUB, "--level=-1"], 2, "--level takes a number from 0 to 12"),
            ("no workers", [a, "--stub", STUB, "--jobs", "0"], 2, "--jobs takes a number from 1 to 256, not '0'"),
            # A regular file whose reading fails, met by a compression worker after others.
            ("file that cannot be read", [a, "/proc/self/mem", "--stub", STUB], 1,
             "cannot read '/proc/self/mem': Input/output error"),
            ("unknown option", [a, "--stub", STUB, "--colour"], 2, "unknown option '--colour'"),
            ("option without its value", [a, "--stub", STUB, "--caption"], 2, "needs a value"),
            ("bad flags", [a, "--stub", STUB, "--flags", "xyz"], 2, "hexadecimal"),
            ("wait without a command", [a, "--stub", STUB, "--wait"], 2, "--wait needs a command (--run)"),
            ("keep without temp", [a, "--stub", STUB, "--run", "x.exe", "--keep"], 2, "--keep needs --temp"),
            ("overwrite and skip", [a, "--stub", STUB, "--overwrite", "--skip-existing"], 2,
             "--overwrite and --skip-existing exclude each other"),
            ("empty password file", [a, "--stub", STUB, "--password-file", self.write("pw", b"\n")], 1,
             "password is empty"),
            ("stub of 17 MiB", [a, "--stub", self.sparse("huge.exe", 17 << 20)], 1, "more than a stub can be"),
            ("password file that never ends", [a, "--stub", STUB, "--password-file", "/dev/zero"], 1,
             "more than a password file can be"),
            ("password of 255 characters", [a, "--stub", STUB, "--password", "p" * 255], 1,
             "password prompt takes at most 254"),
            ("password file of 300 characters",
             [a, "--stub", STUB, "--password-file", self.write("pw300", b"p" * 300 + b"\n")], 1,
             "password prompt takes at most 254"),
            ("file named like a device", [self.write("aux.txt", b"x"), "--stub", STUB], 1, "names a device"),
            ("file name with a colon", [self.write("a:b.txt", b"x"), "--stub", STUB], 1, "holds a colon"),
        ] + [
            (f"--{option} one character too long", [a, "--stub", STUB, "--" + option, "x" * (longest + 1)], 1,
             f"at most {longest} fit")
            for option, longest in HEADER_LIMITS
        ]

    def test_errors(self):
        for case, args, code, message in self.cases():
            with self.subTest(case=case):
                out = self.path("refused.exe")
                if os.path.exists(out):
                    os.remove(out)
                result = run([SFXBUILD, "create", out, *args], cwd=self.work)
                lines = result.stderr.decode().splitlines()
                self.assertEqual(result.returncode, code, text(result))
                self.assertEqual(len(lines), 1, text(result))
                self.assertTrue(lines[0].startswith("sfxbuild: "), lines[0])
                self.assertIn(message, lines[0])
                self.assertFalse(os.path.exists(out))
                self.assertFalse(os.path.exists(out + ".partial"))

    def test_help_on_every_command(self):
        for args in (["--help"], ["create", "--help"], ["info", "--help"], ["verify", "--help"]):
            with self.subTest(args=args):
                result = self.sfxbuild(*args)
                self.assertIn("usage: sfxbuild", text(result))
        result = run([SFXBUILD, "frobnicate"])
        self.assertEqual(result.returncode, 2)
        self.assertIn("unknown command", text(result))


class OutputTest(WorkFolderTest):
    """The output is written through a fresh file of its own and renamed into place."""

    def test_links_planted_at_the_output_or_a_temporary_name_are_not_written_through(self):
        a = self.write("a.txt", b"a")
        victims = {}
        for link in ("out.exe", "out.exe.partial", ".out.exe.partial"):
            victims[link] = self.write("victim-" + link.strip("."), b"keep me")
            os.chmod(victims[link], 0o600)
            os.symlink(victims[link], self.path(link))
        self.create("out.exe", a)
        self.assertFalse(os.path.islink(self.path("out.exe")))
        self.assertTrue(os.access(self.path("out.exe"), os.X_OK))
        for link, victim in victims.items():
            with self.subTest(link=link):
                with open(victim, "rb") as f:
                    self.assertEqual(f.read(), b"keep me")
                self.assertEqual(os.stat(victim).st_mode & 0o777, 0o600)

    def test_a_failed_build_leaves_the_folder_as_it_was(self):
        a = self.write("a.txt", b"a")
        self.write("out.exe", b"the old output")
        bad_stub = self.write("bad.exe", b"MZ")
        before = sorted(os.listdir(self.work))
        result = run([SFXBUILD, "create", self.path("out.exe"), a, "--stub", bad_stub], cwd=self.work)
        self.assertEqual(result.returncode, 1, text(result))
        self.assertEqual(sorted(os.listdir(self.work)), before)
        with open(self.path("out.exe"), "rb") as f:
            self.assertEqual(f.read(), b"the old output")

    def test_an_output_folder_that_cannot_be_written_is_one_line(self):
        a = self.write("a.txt", b"a")
        os.makedirs(self.path("locked"))
        os.chmod(self.path("locked"), 0o500)
        try:
            result = run([SFXBUILD, "create", self.path("locked", "out.exe"), a, "--stub", STUB], cwd=self.work)
        finally:
            os.chmod(self.path("locked"), 0o700)
        if os.geteuid() != 0:  # root writes anyway
            self.assertEqual(result.returncode, 1, text(result))
            lines = result.stderr.decode().splitlines()
            self.assertEqual(len(lines), 1, text(result))
            self.assertIn("cannot create a temporary file", lines[0])

    def one_line_failure(self, args, message, code=1):
        result = run([SFXBUILD, *args], cwd=self.work)
        lines = result.stderr.decode().splitlines()
        self.assertEqual(result.returncode, code, text(result))
        self.assertEqual(len(lines), 1, text(result))
        self.assertIn(message, lines[0])
        return result

    def test_the_output_place_is_checked_before_any_work(self):
        # A large input: were it compressed first, the refusal would come late and leave work
        # behind; it must come at once, with nothing written.
        self.write("big.bin", os.urandom(1 << 20) * 24)
        big = self.path("big.bin")
        os.makedirs(self.path("folder.exe"))
        before = sorted(os.listdir(self.work))
        for case, output, message in (
                ("missing folder", self.path("absent", "out.exe"), "the output's folder '%s' does not exist"
                 % self.path("absent")),
                ("output is a folder", self.path("folder.exe"), "is a folder; name the self-extractor's file"),
                ("output names a folder", self.path("new") + "/", "is a folder")):
            with self.subTest(case=case):
                started = time.monotonic()
                self.one_line_failure(["create", output, big, "--stub", STUB, "--level", "12"], message)
                self.assertLess(time.monotonic() - started, 2.0)
                self.assertEqual(sorted(os.listdir(self.work)), before)
                self.assertEqual(os.listdir(self.path("folder.exe")), [])

    def test_an_output_that_is_one_of_the_inputs_is_refused_before_anything_is_read(self):
        with zipfile.ZipFile(self.path("my.zip"), "w") as z:
            z.writestr("a.txt", b"the user's only copy\n")
        with open(self.path("my.zip"), "rb") as f:
            original = f.read()
        os.link(self.path("my.zip"), self.path("hard.zip"))
        self.write("b.txt", b"b")
        os.makedirs(self.path("parts"))
        self.tool(["zip", "-q", "-s", "64k", self.path("parts", "x.zip"), self.path("b.txt")])
        # A stub that cannot be read: were it read first, that would be the error.
        cases = [
            ("the same name", "my.zip", ["my.zip"]),
            ("another path to it", "./my.zip", [self.path("my.zip")]),
            ("a hard link to it", "hard.zip", ["my.zip"]),
            ("among files", "my.zip", [self.path("b.txt"), "my.zip"]),
        ]
        for case, output, inputs in cases:
            with self.subTest(case=case):
                self.one_line_failure(["create", output, *inputs, "--stub", self.path("absent-stub.exe")],
                                      "is the input")
                with open(self.path("my.zip"), "rb") as f:
                    self.assertEqual(f.read(), original)
        # The first part of a split archive is read too.
        shutil.copy(self.path("parts", "x.zip"), self.path("parts", "x.z01"))
        self.one_line_failure(["create", self.path("parts", "x.z01"), self.path("parts", "x.zip"), "--stub", STUB],
                              "is the input '%s'" % self.path("parts", "x.z01"))

    def test_an_output_inside_a_folder_being_packed_is_left_out(self):
        make_tree(self.path("tree"))
        expected = tree_contents(self.path("tree"))
        for build in (1, 2):
            with self.subTest(build=build):
                shutil.rmtree(self.path("unzipped-setup.exe"), ignore_errors=True)
                result = self.sfxbuild("create", self.path("tree", "setup.exe"), self.path("tree") + "/",
                                       "--stub", STUB)
                if build == 2:
                    self.assertIn("left out '%s', the output itself" % self.path("tree", "setup.exe"), text(result))
                names = zipfile.ZipFile(self.path("tree", "setup.exe")).namelist()
                self.assertFalse([n for n in names if "setup.exe" in n or n.endswith(".tmp")], names)
                self.assert_extracts_to(self.path("tree", "setup.exe"), expected)

    def test_output_names_of_every_length_up_to_255_bytes(self):
        a = self.write("a.txt", b"a")
        for length in (240, 241, 242, 243, 250, 255):
            with self.subTest(length=length):
                name = "n" * (length - 4) + ".exe"
                self.sfxbuild("create", self.path(name), a, "--stub", STUB)
                self.assert_unzip_passes(self.path(name))
                os.remove(self.path(name))
                self.assertEqual([f for f in os.listdir(self.work) if f.startswith(".")], [])


class CommandLineTest(WorkFolderTest):
    def test_version(self):
        result = self.sfxbuild("--version")
        self.assertRegex(result.stdout.decode(), r"^sfxbuild .*\d+\.\d+\n$")
        self.assertIn("--version", text(self.sfxbuild("--help")))

    def test_unknown_options_point_at_the_commands_help(self):
        a = self.write("a.txt", b"a")
        for args in (["create", self.path("o.exe"), a, "--levle", "3"], ["info", "x.exe", "--bogus"],
                     ["verify", "x.exe", "--pasword", "x"], ["create", self.path("o.exe"), a, "-q"]):
            with self.subTest(args=args):
                result = run([SFXBUILD, *args], cwd=self.work)
                self.assertEqual(result.returncode, 2, text(result))
                lines = result.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, text(result))
                self.assertIn("unknown option", lines[0])
                self.assertTrue(lines[0].endswith("(see 'sfxbuild %s --help')" % args[0]), lines[0])

    def test_notes_for_a_zip_among_folders_and_a_run_command_not_in_the_archive(self):
        make_tree(self.path("tree"))
        with zipfile.ZipFile(self.path("extra.zip"), "w") as z:
            z.writestr("inner.txt", b"inner")
        self.write("setup.exe", b"MZ the program to run")
        result = self.sfxbuild("create", self.path("o1.exe"), self.path("tree"), self.path("extra.zip"),
                               "--stub", STUB, "--run", "setup.exe")
        out = text(result)
        self.assertIn("note: '%s' is packed as a file of the archive" % self.path("extra.zip"), out)
        self.assertIn("note: --run 'setup.exe' names no file of the archive", out)
        # Named as the archive names it, a command draws no note; nor does an archive alone.
        for run_name in ("setup.exe", ".\\SETUP.EXE", "./setup.exe"):
            with self.subTest(run=run_name):
                result = self.sfxbuild("create", self.path("o2.exe"), self.path("setup.exe"), "--stub", STUB,
                                       "--run", run_name)
                self.assertNotIn("note:", text(result))
        result = self.sfxbuild("create", self.path("o3.exe"), self.path("extra.zip"), "--stub", STUB,
                               "--run", "inner.txt")
        self.assertNotIn("note:", text(result))
        result = self.sfxbuild("create", self.path("o4.exe"), self.path("extra.zip"), "--stub", STUB,
                               "--run", "C:\\Windows\\notepad.exe")
        self.assertNotIn("note:", text(result))


# --- the 32-bit and the 64-bit stub ------------------------------------------------------------

class StubResourcesTest(WorkFolderTest):
    """What the builder writes into the stub's resources, read back with a reader of our own
    written from the format (tests/tools/pe_resources.py), and the icons against .ico files
    made by ImageMagick."""

    VERSION_OPTIONS = ("--product-name", "Demo Tools", "--product-version", "2.1.30.7 beta",
                       "--file-description", "Demo Tools installer", "--company", "Demo Ltd",
                       "--copyright", "\u00a9 2026 Demo Ltd")

    def read(self, image):
        with open(image, "rb") as f:
            data = f.read()
        return data, pe_resources.resources(data)

    def make_icon(self, name, sizes):
        path = self.path(name)
        self.tool([require("convert"), "-size", "256x256", "gradient:red-blue", "-define",
                   "icon:auto-resize=" + ",".join(map(str, sizes)), path])
        return path

    def test_manifest_level_and_dll_characteristics_of_each_stub(self):
        a = self.write("a.txt", b"a")
        for arch, stub in STUBS.items():
            for admin, level in (([], "asInvoker"), (["--admin"], "requireAdministrator")):
                with self.subTest(arch=arch, level=level):
                    image = self.path(f"{arch}-{level}.exe")
                    self.create(image, a, *admin, stub=stub)
                    data, res = self.read(image)
                    manifest = pe_resources.first(res, pe_resources.RT_MANIFEST).decode()
                    self.assertIn(f'processorArchitecture="{ {"x86": "x86", "x64": "amd64"}[arch]}"', manifest)
                    self.assertIn(f'requestedExecutionLevel level="{level}"', manifest)
                    for part in ("Microsoft.Windows.Common-Controls", "PerMonitorV2", "longPathAware",
                                 "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "{e2011457-1546-43c5-a5fe-008deee3d3f0}"):
                        self.assertIn(part, manifest)
                    # DEP and a dynamic base on both, high-entropy addresses on the 64-bit stub; the
                    # image keeps the relocation table as it was, in front of the resources.
                    flags = {"x86": ("DYNAMIC_BASE", "NX_COMPAT"),
                             "x64": ("HIGH_ENTROPY_VA", "DYNAMIC_BASE", "NX_COMPAT")}[arch]
                    expected = sum({"NX_COMPAT": pe_resources.NX_COMPAT, "DYNAMIC_BASE": pe_resources.DYNAMIC_BASE,
                                    "HIGH_ENTROPY_VA": pe_resources.HIGH_ENTROPY_VA}[f] for f in flags)
                    mask = pe_resources.NX_COMPAT | pe_resources.DYNAMIC_BASE | pe_resources.HIGH_ENTROPY_VA
                    self.assertEqual(pe_resources.dll_characteristics(data) & mask, expected)
                    stub_data, _ = self.read(stub)
                    built = pe_relocations.layout(data)
                    self.assertEqual(built.relocation_directory, pe_relocations.layout(stub_data).relocation_directory)
                    self.assertEqual(pe_relocations.relocations(data), pe_relocations.relocations(stub_data))
                    self.assertTrue(pe_relocations.relocations(data))
                    self.assertEqual(built.section_at(built.relocation_directory[0]).name, ".reloc")
                    info = text(self.sfxbuild("info", image))
                    self.assertRegex(info, "dll characteristics 0x[0-9A-F]{4} " + " ".join(flags) + "\n")
                    self.assertRegex(info, rf"manifest +processorArchitecture \w+, level {level}")
                    _, stub_res = self.read(stub)
                    stub_manifest = pe_resources.first(stub_res, pe_resources.RT_MANIFEST).decode()
                    self.assertEqual(manifest, stub_manifest.replace('level="asInvoker"', f'level="{level}"'))
                    self.assertIn("image check: ok", text(self.sfxbuild("verify", image)))

    def test_every_version_field_and_the_defaults(self):
        a = self.write("a.txt", b"a")
        cases = {
            "every option": (self.VERSION_OPTIONS, (2, 1, 30, 7), {
                "ProductName": "Demo Tools", "ProductVersion": "2.1.30.7 beta", "FileVersion": "2.1.30.7 beta",
                "FileDescription": "Demo Tools installer", "CompanyName": "Demo Ltd",
                "LegalCopyright": "\u00a9 2026 Demo Ltd"}),
            "from the caption": (("--caption", "Demo Setup", "--product-version", "3"), (3, 0, 0, 0), {
                "ProductName": "Demo Setup", "FileDescription": "Demo Setup", "ProductVersion": "3",
                "FileVersion": "3"}),
            "nothing given": ((), (1, 0, 0, 0), {
                "ProductName": "Torvex Self-Extractor", "FileDescription": "Torvex Self-Extractor",
                "ProductVersion": "1.0", "FileVersion": "1.0"}),
        }
        for arch, stub in STUBS.items():
            for case, (options, numbers, strings) in cases.items():
                with self.subTest(arch=arch, case=case):
                    image = self.path(f"{arch}.exe")
                    self.create(image, a, *options, stub=stub)
                    _, res = self.read(image)
                    fixed, texts = pe_resources.version_info(pe_resources.first(res, pe_resources.RT_VERSION))
                    self.assertEqual(fixed, {"file": numbers, "product": numbers})
                    self.assertEqual(texts, strings)
                    self.assert_layout(image, stub)
                    info = text(self.sfxbuild("info", image))
                    self.assertIn("file %d.%d.%d.%d" % numbers, info)
                    for key, value in strings.items():
                        if value.isascii():
                            self.assertRegex(info, rf'(?m)^    {key} +"{re.escape(value)}"$')

    def test_icon_images_equal_the_icos(self):
        a = self.write("a.txt", b"a")
        icons = {"one bitmap": self.make_icon("one.ico", [32]),
                 "every size with a PNG 256x256": self.make_icon("all.ico", [256, 48, 32, 24, 16])}
        for arch, stub in STUBS.items():
            for case, ico in icons.items():
                with self.subTest(arch=arch, case=case):
                    image = self.path(f"{arch}.exe")
                    self.create(image, a, "--icon", ico, *self.VERSION_OPTIONS, stub=stub)
                    data, res = self.read(image)
                    with open(ico, "rb") as f:
                        expected = pe_resources.parse_ico(f.read())
                    self.assertEqual(pe_resources.icon_group(res), expected)
                    if len(expected) > 1:
                        self.assertTrue(expected[0][1].startswith(b"\x89PNG"), "ImageMagick wrote no PNG image")
                    # The other resources are the stub's.
                    _, stub_res = self.read(stub)
                    for kind in (pe_resources.RT_MANIFEST,):
                        self.assertEqual(pe_resources.first(res, kind), pe_resources.first(stub_res, kind))
                    # The resources grow in the last section, which the image's size follows.
                    img = Image(data)
                    rsrc = img.sections[-1]
                    self.assertEqual(img.size_of_image, -(-(rsrc["va"] + rsrc["vsize"])
                                                         // img.section_alignment) * img.section_alignment)
                    self.assertEqual(pe_resources.resource_directory(data), (rsrc["va"], rsrc["vsize"]))
                    self.assert_unzip_passes(image)
                    self.assert_7zz_passes(image)
                    self.assertIn("image check: ok", text(self.sfxbuild("verify", image)))
                    self.assertIn(f"icon               {len(expected)} images", text(self.sfxbuild("info", image)))

    def test_refusals_in_one_line(self):
        a = self.write("a.txt", b"a")
        with open(self.make_icon("good.ico", [32, 16]), "rb") as f:
            good = bytearray(f.read())
        cut = bytes(good[:len(good) - 10])
        outside = bytearray(good)
        struct.pack_into("<I", outside, 6 + 12, len(good))
        neither = bytearray(good)
        first_image = struct.unpack_from("<I", good, 6 + 12)[0]
        neither[first_image:first_image + 4] = b"JUNK"
        cases = [
            ("not an icon", b"GIF89a" + bytes(40), "does not start with an icon directory"),
            ("no image", struct.pack("<HHH", 0, 1, 0), "holds no image"),
            ("directory cut", struct.pack("<HHH", 0, 1, 5) + bytes(20), "runs past the end of the file"),
            ("image cut", cut, "lies outside the file"),
            ("image outside", bytes(outside), "lies outside the file"),
            ("neither PNG nor bitmap", bytes(neither), "neither a PNG nor a bitmap"),
        ]
        for case, ico, message in cases:
            with self.subTest(case=case):
                result = run([SFXBUILD, "create", self.path("refused.exe"), a, "--icon", self.write("bad.ico", ico)])
                lines = result.stderr.decode().splitlines()
                self.assertEqual((result.returncode, len(lines)), (1, 1), text(result))
                self.assertIn("is not a usable icon file: ", lines[0])
                self.assertIn(message, lines[0])
                self.assertFalse(os.path.exists(self.path("refused.exe")))
        for version in ("beta", "1.70000", ".5"):
            with self.subTest(version=version):
                result = run([SFXBUILD, "create", self.path("refused.exe"), a, "--product-version", version])
                self.assertEqual(result.returncode, 2, text(result))
                self.assertIn("--product-version takes a version such as 2.1", text(result))
        result = run([SFXBUILD, "create", self.path("refused.exe"), a, "--crc-over-headers", "--signable"])
        self.assertEqual(result.returncode, 2, text(result))


class ArchitectureTest(WorkFolderTest):
    """Images of both stubs: the same format, each with its own header sizes."""

    def test_images_of_both_stubs_pass_the_oracles(self):
        make_tree(self.path("tree"))
        self.tool(["zip", "-q", "-r", self.path("infozip.zip"), "."], cwd=self.path("tree"))
        for arch, stub in STUBS.items():
            for maker, source in (("info-zip", self.path("infozip.zip")), ("builder", self.path("tree") + "/")):
                with self.subTest(arch=arch, maker=maker):
                    image = self.path(f"{arch}-{maker}.exe")
                    img = self.create(image, source, "--crc-after-headers", stub=stub)
                    self.assertEqual(img.magic, {"x86": 0x10B, "x64": 0x20B}[arch])
                    self.assert_layout(image, stub)
                    self.assert_unzip_passes(image)
                    self.assert_7zz_passes(image)
                    self.assertIn(f"stub:        {arch}", text(self.sfxbuild("verify", image)))
                    self.assertIn(f"architecture: {arch}", text(self.sfxbuild("info", image)))
                    self.assert_extracts_to(image, tree_contents(self.path("tree")))

    def test_a_flipped_byte_is_found_in_either_stub(self):
        make_tree(self.path("tree"))
        for arch, stub in STUBS.items():
            for flags in ([], ["--crc-after-headers"]):
                with self.subTest(arch=arch, flags=flags):
                    img = self.create(f"{arch}.exe", self.path("tree") + "/", *flags, stub=stub)
                    # The first byte of the section table: inside the range in both forms.
                    self.flip(f"{arch}.exe", "flipped.exe", img.section_table + 4)
                    result = run([SFXBUILD, "verify", self.path("flipped.exe")])
                    self.assertEqual(result.returncode, 1, text(result))
                    self.assertIn("verify: image check: CRC-32", text(result))

    def test_arch_picks_the_stub_beside_the_builder(self):
        self.write("a.txt", b"a")
        for arch, options in (("x86", []), ("x86", ["--arch", "x86"]), ("x64", ["--arch", "x64"])):
            with self.subTest(options=options):
                self.sfxbuild("create", self.path("out.exe"), self.path("a.txt"), *options)
                with open(self.path("out.exe"), "rb") as f:
                    self.assertEqual(Image(f.read()).magic, {"x86": 0x10B, "x64": 0x20B}[arch])

    def patched_stub(self, name, field, fmt, value):
        """A copy of the 32-bit stub with one PE field changed (offset from the PE signature)."""
        with open(STUB, "rb") as f:
            data = bytearray(f.read())
        pe = struct.unpack_from("<I", data, 60)[0]
        struct.pack_into(fmt, data, pe + field, value)
        return self.write(name, bytes(data))

    def test_stubs_that_claim_bytes_beyond_their_file_or_overlap_are_refused(self):
        # Such a stub is refused with one line, before anything is written: were it taken, the
        # image would be padded up to what it claims (a zero-sized section "at" 100 MB made a
        # 100 MB image of a 33 KB stub).
        self.write("a.txt", b"a")
        with open(STUB, "rb") as f:
            stub = f.read()
        img = Image(stub)
        pe = img.pe
        size_of_image = struct.unpack_from("<I", stub, pe + 80)[0]

        def section_patch(name, index, field, value):
            data = bytearray(stub)
            struct.pack_into("<I", data, img.section_table + 40 * index + field, value)
            return self.write(name, bytes(data))

        empty = [i for i, s in enumerate(img.sections) if s["rsize"] == 0]
        full = [i for i, s in enumerate(img.sections) if s["rsize"] > 0]
        self.assertTrue(empty and len(full) >= 2)
        first, second = img.sections[full[0]], img.sections[full[1]]
        cases = [
            ("an empty section far behind the file", section_patch("far.exe", empty[0], 20, 100 << 20),
             "past the end of its file"),
            ("a section running past the file", section_patch("long.exe", full[-1], 16, len(stub)),
             "past the end of its file"),
            ("a section at the file's end plus one", section_patch("plus.exe", empty[0], 20, len(stub) + 1),
             "past the end of its file"),
            ("two sections overlapping", section_patch("overlap.exe", full[1], 20, first["rptr"] + 512), "overlap"),
            ("a section over the headers", section_patch("headers.exe", full[0], 20, 0), "overlaps its headers"),
            ("headers larger than the file", self.patched_stub("hdr.exe", 84, "<I", len(stub) + 4096),
             "more than its file holds"),
            ("a data directory past the image", self.patched_stub("dir.exe", 120 + 8 * 2, "<I", size_of_image),
             "data directory 2"),
            ("more data directories than there are", self.patched_stub("dirs.exe", 116, "<I", 0x10000),
             "data directories"),
        ]
        self.assertGreater(second["rptr"], first["rptr"])
        for case, path, message in cases:
            with self.subTest(case=case):
                before = sorted(os.listdir(self.work))
                started = time.monotonic()
                result = run([SFXBUILD, "create", self.path("refused.exe"), self.path("a.txt"), "--stub", path])
                lines = result.stderr.decode().splitlines()
                self.assertEqual(result.returncode, 1, text(result))
                self.assertEqual(len(lines), 1, text(result))
                self.assertIn(message, lines[0])
                self.assertEqual(sorted(os.listdir(self.work)), before)
                self.assertLess(time.monotonic() - started, 2.0)

    def test_stubs_of_other_kinds_are_refused(self):
        self.write("a.txt", b"a")
        with open(STUB, "rb") as f:
            stub = f.read()
        pe = struct.unpack_from("<I", stub, 60)[0]
        cases = [
            ("ARM64 machine", self.patched_stub("arm.exe", 4, "<H", 0xAA64), "neither an x86"),
            ("x64 machine in a PE32 header", self.patched_stub("mixed.exe", 4, "<H", 0x8664), "neither an x86"),
            ("DLL", self.patched_stub("dll.exe", 22, "<H", 0x2102), "is a DLL"),
            ("console program", self.patched_stub("console.exe", 92, "<H", 3), "console program"),
            ("native subsystem", self.patched_stub("native.exe", 92, "<H", 1), "not a Windows GUI program"),
            ("headers cut off", self.write("cut.exe", stub[:pe + 100]), "has no PE header"),
            ("not a program", self.write("text.exe", b"just text, no MZ header" * 10), "no MZ header"),
        ]
        for case, path, message in cases:
            with self.subTest(case=case):
                result = run([SFXBUILD, "create", self.path("refused.exe"), self.path("a.txt"), "--stub", path])
                lines = result.stderr.decode().splitlines()
                self.assertEqual(result.returncode, 1, text(result))
                self.assertEqual(len(lines), 1, text(result))
                self.assertIn(message, lines[0])
                self.assertFalse(os.path.exists(self.path("refused.exe")))
        for options, message in ((["--arch", "arm64"], "--arch takes x86 or x64"),
                                 (["--arch", "x64", "--stub", STUB], "does not go with --stub")):
            with self.subTest(options=options):
                result = run([SFXBUILD, "create", self.path("refused.exe"), self.path("a.txt"), *options])
                self.assertEqual(result.returncode, 2, text(result))
                self.assertIn(message, text(result))


# --- info ----------------------------------------------------------------------------------------

class InfoTest(WorkFolderTest):
    def entry_rows(self, image_path):
        """info's entry table: the count line, then one row per entry, up to the end."""
        out = text(self.sfxbuild("info", image_path)).splitlines()
        at = next(i for i, line in enumerate(out) if line.startswith("entries: "))
        return out[at], out[at + 2:]

    def expected_rows(self, data):
        """The rows as the local headers (in the central directory's order) give them."""
        rows = []
        _, _, entries = central_entries(data)
        for e in entries:
            h = local_header(data, e["offset"])
            time_, date = struct.unpack_from("<HH", data, e["offset"] + 10)
            when = "%04d-%02d-%02d %02d:%02d:%02d" % (1980 + (date >> 9), (date >> 5) & 15, date & 31, time_ >> 11,
                                                     (time_ >> 5) & 63, (time_ & 31) * 2)
            flags = ("E" if h["flags"] & 1 else "-") + ("D" if h["flags"] & 8 else "-") + "-"
            method = {0: "stored", 8: "deflated"}.get(h["method"], "other")
            rows.append("  %-8s %10d %10d  %08X  %s  %-5s %s" % (method, h["usize"], h["csize"], h["crc"], when, flags,
                                                                e["name"].decode()))
        return rows

    def test_the_entry_table_shows_each_local_header_in_walking_order(self):
        # Folders, stored and deflated files, a streamed archive's descriptors and encrypted
        # entries; every row against the local header it stands for.
        make_tree(self.path("tree"))
        self.write("streamed.zip", python_streamed_zip([("a.txt", b"abc" * 1000), ("dir/", b""), ("dir/b.txt", b"hi")]))
        self.write("pw.txt", b"secret\n")
        images = {"tree": ("tree.exe", self.path("tree") + "/"),
                  "streamed": ("streamed.exe", self.path("streamed.zip")),
                  "encrypted": ("crypt.exe", self.path("tree") + "/", "--password-file", self.path("pw.txt"))}
        shown = {}
        for case, (name, *inputs) in images.items():
            with self.subTest(case=case):
                img = self.create(name, *inputs)
                count, rows = self.entry_rows(self.path(name))
                expected = self.expected_rows(img.data)
                self.assertEqual(count, "entries: %d (central directory: %d)" % (len(expected), len(expected)))
                self.assertEqual(rows, expected)
                shown[case] = rows
        self.assertTrue(any(" E-- " in row for row in shown["encrypted"]))
        self.assertTrue(any(" -D- " in row for row in shown["streamed"]))

    def test_a_cut_archive_lists_what_the_walk_reached_and_where_it_stopped(self):
        make_tree(self.path("tree"))
        img = self.create("whole.exe", self.path("tree") + "/")
        _, _, entries = central_entries(img.data)
        last = local_header(img.data, entries[-1]["offset"])
        self.write("cut.exe", img.data[:last["data"] + 1])
        count, rows = self.entry_rows(self.path("cut.exe"))
        self.assertEqual(count, "entries: %d (central directory: 0)" % len(entries))
        self.assertEqual(rows[:-1], self.expected_rows(img.data))
        self.assertTrue(rows[-1].startswith("  problem: the self-extractor stops with \"Error reading "), rows[-1])


# --- verify --------------------------------------------------------------------------------------

class VerifyTest(WorkFolderTest):
    def build(self, name, *options):
        if not os.path.exists(self.path("tree")):
            make_tree(self.path("tree"))
        return self.create(name, self.path("tree") + "/", *options)

    def verify(self, image, expect):
        result = run([SFXBUILD, "verify", self.path(image)])
        self.assertEqual(result.returncode, expect, text(result))
        if expect:
            lines = result.stderr.decode("latin-1").splitlines()
            self.assertEqual(len(lines), 1, text(result))
        return text(result)

    def test_one_byte_changed_in_the_protected_range_fails_the_image_check(self):
        img = self.build("good.exe", "--crc-over-headers")
        places = {
            "DOS stub": 70,
            "PE file header (TimeDateStamp)": img.pe + 8,
            "section table": img.section_table + 4,
            "code section": img.sections[0]["rptr"] + 100,
            "configuration (totalUncompressed)": img.block + 24,
            "storedCrc itself": img.block + 8,
            "header string": img.header_start,
            "last byte before the archive": img.archive_start - 1,
        }
        for place, offset in places.items():
            with self.subTest(place=place):
                self.flip("good.exe", "bad.exe", offset)
                self.assertIn("verify: image check: CRC-32", self.verify("bad.exe", 1))

    def test_the_place_of_a_signature(self):
        # A certificate table (data directory 4) must fill the end of the file behind the last
        # section and hold PKCS#7 signed data; an image signed with --crc-over-headers is refused.
        # A signer pads the file to 8 bytes before the table, as osslsigncode and signtool do.
        img = self.build("signable.exe")
        self.assertTrue(img.flags & SFX_CRC_AFTER_HEADERS)
        table = img.pe + 152
        padded = img.data + bytes(-len(img.data) % 8)
        certificate = struct.pack("<IHH", 16, 0x0200, 0x0002) + b"\x30\x82\x00\x00\x00\x00\x00\x00"
        cases = {
            "at the end": (len(padded), certificate, 0, "signature:   ok, 16 bytes at offset"),
            "inside the archive": (img.archive_start, b"", 1, "does not fill the end of the file"),
            "of another type": (len(padded), certificate[:6] + b"\x01\x00" + certificate[8:], 1,
                                "holds no PKCS#7 signature"),
        }
        for name, (at, appended, expect, said) in cases.items():
            with self.subTest(case=name):
                data = bytearray(padded) + appended
                struct.pack_into("<II", data, table, at, 16)
                self.write("signed.exe", bytes(data))
                self.assertIn(said, self.verify("signed.exe", expect))
        plain = self.build("plain.exe", "--crc-over-headers")
        self.assertFalse(plain.flags & SFX_CRC_AFTER_HEADERS)
        data = bytearray(plain.data + bytes(-len(plain.data) % 8)) + certificate
        struct.pack_into("<II", data, plain.pe + 152, len(data) - len(certificate), 16)
        self.write("signed.exe", bytes(data))
        self.assertIn("build it without --crc-over-headers", self.verify("signed.exe", 1))

    def test_the_relocation_table_is_in_the_protected_range(self):
        # The loader applies the table in memory; the check reads the file, where it is part of
        # the stub like its code, with the check over the headers or behind them.
        make_tree(self.path("tree"))
        for arch, stub in STUBS.items():
            for option in ([], ["--crc-over-headers"]):
                with self.subTest(arch=arch, option=option):
                    img = self.create(f"{arch}.exe", self.path("tree") + "/", *option, stub=stub)
                    layout = pe_relocations.layout(img.data)
                    table = layout.file_offset(layout.relocation_directory[0])
                    self.assertIn("image check: ok", self.verify(f"{arch}.exe", 0))
                    for place, offset in (("block header", table + 1), ("entry", table + 9)):
                        self.flip(f"{arch}.exe", "bad.exe", offset)
                        self.assertIn("verify: image check: CRC-32", self.verify("bad.exe", 1), place)

    def test_stored_crc_zero_switches_the_check_off(self):
        img = self.build("nocrc.exe", "--no-crc")
        self.assertEqual(img.stored_crc, 0)
        self.flip("nocrc.exe", "changed.exe", img.sections[0]["rptr"] + 100)
        self.assertIn("image check: off", self.verify("changed.exe", 0))

    def test_a_change_behind_the_archive_start_is_found_by_the_entry_check(self):
        img = self.build("good.exe")
        _, _, entries = central_entries(img.data)
        stored = next(e for e in entries if e["name"] == b"noise.bin")
        self.flip("good.exe", "data.exe", local_header(img.data, stored["offset"])["data"] + 10)
        out = self.verify("data.exe", 1)
        self.assertIn("image check: ok", out)
        self.assertIn("verify: entry 'noise.bin': CRC-32 is", out)

    def test_crc_after_headers_leaves_the_headers_to_the_entry_point_check(self):
        # The default; --signable and --crc-after-headers say so and change nothing.
        img = self.build("after.exe")
        self.assertTrue(img.flags & SFX_CRC_AFTER_HEADERS)
        for option in ("--signable", "--crc-after-headers"):
            self.assertEqual(self.build("same.exe", option).data, img.data)
        for place, offset in (("DOS stub", 70), ("PE file header (TimeDateStamp)", img.pe + 8)):
            with self.subTest(place=place):
                self.flip("after.exe", "headers.exe", offset)
                self.assertIn("image check: ok", self.verify("headers.exe", 0))
        self.flip("after.exe", "section-table.exe", img.section_table + 4)
        self.assertIn("verify: image check", self.verify("section-table.exe", 1))
        self.patched("after.exe", "entry.exe", img.pe + 24 + 16, struct.pack("<I", img.entry_point + 16))
        out = self.verify("entry.exe", 1)
        self.assertIn("image check: ok", out)
        self.assertIn("verify: entry point: AddressOfEntryPoint is", out)

    def test_incomplete_and_truncated_images(self):
        self.build("incomplete.exe", "--no-complete")
        self.assertIn("verify: complete mark", self.verify("incomplete.exe", 1))
        img = self.build("whole.exe")
        self.write("cut.exe", img.data[:img.end_record + 2])
        self.assertIn("verify: end record", self.verify("cut.exe", 1))

    def test_a_file_larger_than_any_image_is_not_read(self):
        with open(self.path("huge.exe"), "wb") as f:
            f.truncate(5 << 30)
        for command in ("verify", "info"):
            with self.subTest(command=command):
                result = run([SFXBUILD, command, self.path("huge.exe")])
                self.assertEqual(result.returncode, 1, text(result))
                self.assertIn("more than a self-extractor can be", text(result))

    def test_encrypted_entries_are_skipped_without_a_password(self):
        # Nothing failed, but not everything was checked: a script must not take that for ok.
        self.write("pw.txt", b"Tr0ub4dor&3\n")
        self.build("crypt.exe", "--password-file", self.path("pw.txt"))
        result = run([SFXBUILD, "verify", self.path("crypt.exe")])
        self.assertEqual(result.returncode, 3, text(result))
        out = text(result)
        self.assertIn("not checked: encrypted", out)
        self.assertRegex(out, r"entries: +\d+ files checked, \d+ folders, \d+ files NOT checked")
        self.assertNotIn("entries:     ok", out)
        self.sfxbuild("verify", self.path("crypt.exe"), "--password-file", self.path("pw.txt"))
        result = run([SFXBUILD, "verify", self.path("crypt.exe"), "--password", "Tr0ub4dor&4"])
        self.assertEqual(result.returncode, 1)
        self.assertIn("password does not fit", text(result))


    def resealed(self, source, name, flags_on=0, flags_off=0):
        """A copy of an image with option flags changed and its image CRC made right again."""
        with open(self.path(source), "rb") as f:
            img = Image(f.read())
        data = bytearray(img.data)
        struct.pack_into("<I", data, img.block + 28, (img.flags | flags_on) & ~flags_off)
        struct.pack_into("<I", data, img.block + 8, Image(bytes(data)).protected_crc())
        return self.write(name, bytes(data))

    def stub_refusals(self):
        """(case, image, part of verify's one line): images the stub stops at."""
        garbage = [(b"garbage.bin", b"\xff" * 64, 8, 0, 0)]
        block_type_3 = [(b"type3.bin", b"\x07\x00", 8, 0, 0)]  # BFINAL 1, BTYPE 11
        truncated = [(b"cut.txt", raw_deflate(b"words " * 2000)[:40], 8, zlib.crc32(b"words " * 2000), 12000)]
        cases = [("deflated data that does not decode, CRC 0", garbage, "does not decode"),
                 ("block type 3, CRC 0", block_type_3, "does not decode"),
                 ("deflated data cut short", truncated, "does not decode")]
        for name in (b"../evil.txt", b"CON", b"C:x", b"", b".", b"a/.", b"CONIN$", b"lpt\xb9"):
            cases.append((f"name {name!r}", [(b"first.txt", b"1"), (name, b"x")], "message 32"))
        out = []
        for i, (case, entries, message) in enumerate(cases):
            archive = self.write(f"refused{i}.zip", raw_zip(entries))
            self.sfxbuild("create", self.path(f"refused{i}.exe"), archive, "--stub", STUB)
            out.append((case, f"refused{i}.exe", message))
        self.write("pw.txt", b"secret\n")
        self.build("crypt.exe", "--password-file", self.path("pw.txt"))
        self.resealed("crypt.exe", "crypt-noflag.exe", flags_off=SFX_PASSWORD)
        out.append(("encrypted entries without SFX_PASSWORD", "crypt-noflag.exe", "No password specified"))
        self.build("plain.exe")
        self.resealed("plain.exe", "spanned.exe", flags_on=0x1000)
        out.append(("SFX_SPANNED set", "spanned.exe", "verify: spanned: SFX_SPANNED is set"))
        return out

    def test_what_the_stub_refuses_is_not_ok(self):
        for case, image, message in self.stub_refusals():
            with self.subTest(case=case):
                out = self.verify(image, 1)
                self.assertIn(message, out)
                self.assertNotIn("entries:     ok", out)

    def test_sizes_the_stub_does_not_read_are_notes_and_cost_no_memory(self):
        text_bytes = b"The headers may claim anything. " * 1000
        archive = self.write("claims.zip", raw_zip([
            (b"huge.txt", raw_deflate(text_bytes), 8, zlib.crc32(text_bytes), 0xFFFFFFF0),
            (b"short.txt", b"abc", 0, zlib.crc32(b"abc"), 5)]))
        self.sfxbuild("create", self.path("claims.exe"), archive, "--stub", STUB)
        self.assertLess(os.path.getsize(self.path("claims.exe")), 64 * 1024)
        # The child's peak memory, measured in a process of its own.
        probe = ("import resource, subprocess, sys\n"
                 "r = subprocess.run(sys.argv[1:], capture_output=True)\n"
                 "sys.stdout.write(r.stdout.decode('latin-1'))\n"
                 "print('peak', resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n"
                 "sys.exit(r.returncode)\n")
        result = run([sys.executable, "-c", probe, SFXBUILD, "verify", self.path("claims.exe")])
        self.assertEqual(result.returncode, 0, text(result))
        out = text(result)
        self.assertIn("note: entry 'huge.txt' unpacks to 32000 bytes, its header says 4294967280", out)
        self.assertIn("note: entry 'short.txt' unpacks to 3 bytes, its header says 5", out)
        peak_kib = int(out.split("peak ")[1].split()[0])
        self.assertLess(peak_kib, 256 * 1024, "verify's peak memory in KiB")


# --- Encryption ------------------------------------------------------------------------------------

class EncryptionTest(WorkFolderTest):
    def test_password_file_image_decrypts_with_unzip_and_7zz(self):
        make_tree(self.path("tree"))
        password = "s3cret pass"
        self.write("pw.txt", password.encode() + b"\r\n")
        result = self.sfxbuild("create", self.path("crypt.exe"), self.path("tree") + "/", "--password-file",
                               self.path("pw.txt"), "--stub", STUB)
        self.assertNotIn(password, text(result))
        img = self.assert_layout(self.path("crypt.exe"))
        self.assertTrue(img.flags & SFX_PASSWORD)
        _, _, entries = central_entries(img.data)
        for e in entries:
            self.assertEqual(bool(e["flags"] & 1), not e["name"].endswith(b"/"), e["name"])
        self.assert_unzip_passes(self.path("crypt.exe"), "-P", password)
        self.assert_7zz_passes(self.path("crypt.exe"), "-p" + password)
        self.assert_extracts_to(self.path("crypt.exe"), tree_contents(self.path("tree")), "-P", password)
        with zipfile.ZipFile(self.path("crypt.exe")) as z:
            self.assertEqual(z.read("readme.txt", pwd=password.encode()), b"Hello from the tests.\n" * 40)
        result = run(["unzip", "-t", "-P", "not it", self.path("crypt.exe")])
        self.assertNotEqual(result.returncode, 0)

    def test_password_on_the_command_line(self):
        self.write("a.txt", b"abc" * 10)
        self.create("crypt.exe", self.path("a.txt"), "--password", "p")
        self.assert_unzip_passes(self.path("crypt.exe"), "-P", "p")

    def test_the_longest_password_the_prompt_takes(self):
        self.write("a.txt", b"abc" * 10)
        self.create("long.exe", self.path("a.txt"), "--password", "p" * 254)
        self.assert_unzip_passes(self.path("long.exe"), "-P", "p" * 254)

    def test_without_password_no_password_flag(self):
        self.write("a.txt", b"abc")
        img = self.create("plain.exe", self.path("a.txt"))
        self.assertFalse(img.flags & SFX_PASSWORD)


# --- Workers, levels, memory and the progress line ------------------------------------------------

def make_mixed_tree(root, small_files=150):
    """A large compressible file first, then many small ones and an incompressible one, so that
    workers finish out of order behind the first."""
    rng = random.Random(11)
    os.makedirs(os.path.join(root, "many"))
    words = [b"archive", b"folder", b"window", b"entry", b"the", b"of", b"meter\n"]
    with open(os.path.join(root, "a-large.txt"), "wb") as f:
        f.write(b" ".join(rng.choice(words) for _ in range(600_000)))
    for i in range(small_files):
        with open(os.path.join(root, "many", f"file{i:03d}.txt"), "wb") as f:
            f.write(b" ".join(rng.choice(words) for _ in range(rng.randint(0, 3000))))
    with open(os.path.join(root, "noise.bin"), "wb") as f:
        f.write(rng.randbytes(200_000))


class WorkersTest(WorkFolderTest):
    def test_the_same_bytes_whatever_the_number_of_workers(self):
        make_mixed_tree(self.path("tree"))
        one = self.create("one.exe", self.path("tree") + "/", "--jobs", "1")
        self.assert_layout(self.path("one.exe"))
        self.assert_unzip_passes(self.path("one.exe"))
        self.assert_extracts_to(self.path("one.exe"), tree_contents(self.path("tree")))
        for jobs in (["--jobs", "2"], ["--jobs", "7"], []):
            with self.subTest(jobs=jobs):
                other = self.create("other.exe", self.path("tree") + "/", *jobs)
                self.assertEqual(other.data, one.data)

    def test_levels(self):
        make_mixed_tree(self.path("tree"), small_files=20)
        sizes = {}
        for level in (0, 1, 6, 12):
            with self.subTest(level=level):
                image = self.path(f"level{level}.exe")
                self.create(image, self.path("tree") + "/", "--level", str(level))
                self.assert_unzip_passes(image)
                self.assert_extracts_to(image, tree_contents(self.path("tree")))
                with zipfile.ZipFile(image) as z:
                    infos = [i for i in z.infolist() if not i.is_dir()]
                sizes[level] = sum(i.compress_size for i in infos)
                methods = {i.compress_type for i in infos if i.file_size > 1}
                self.assertEqual(methods, {zipfile.ZIP_STORED} if level == 0 else
                                 {zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED})
        self.assertLess(sizes[1], sizes[0])
        self.assertLessEqual(sizes[6], sizes[1])
        self.assertLessEqual(sizes[12], sizes[6])
        default = self.create("default.exe", self.path("tree") + "/")
        self.assertEqual(default.data, self.create("nine.exe", self.path("tree") + "/", "--level", "9").data)

    def test_memory_stays_bounded_by_the_workers_not_the_archive(self):
        # 96 MB that does not compress: holding the archive, or the image, would take more than
        # that; two workers hold their budget and the output buffer.
        os.makedirs(self.path("tree"))
        block = random.Random(5).randbytes(2_000_000)
        for i in range(48):
            with open(self.path("tree", f"part{i:02d}.bin"), "wb") as f:
                f.write(bytes([i]) + block)
        # GNU time reads the peak of a process it started itself: one started from here would
        # carry this process's own peak over its exec. An address-sanitizer build would keep
        # every freed block in quarantine; without that its figure is the program's own.
        asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "quarantine_size_mb=0"]))
        result = run([require("time"), "-f", "%M", "-o", self.path("peak.txt"), SFXBUILD, "create",
                      self.path("big.exe"), self.path("tree") + "/", "--stub", STUB, "--jobs", "2"],
                     env_extra={"ASAN_OPTIONS": asan})
        self.assertEqual(result.returncode, 0, text(result))
        self.assertGreater(os.path.getsize(self.path("big.exe")), 96_000_000)
        with open(self.path("peak.txt")) as f:
            self.assertLess(int(f.read()), 64_000, "peak resident set in KB")
        self.assert_unzip_passes(self.path("big.exe"))


def on_terminal(args, both=False):
    """Runs with standard error on a pseudo-terminal (and standard output too, with both).
    Returns the exit code, what the terminal received and standard output when it was a pipe."""
    leader, follower = pty.openpty()
    process = subprocess.Popen(args, stdout=follower if both else subprocess.PIPE, stderr=follower,
                               env=dict(os.environ, TZ="UTC", LC_ALL="C"))
    os.close(follower)
    received = b""
    while True:
        try:
            chunk = os.read(leader, 65536)
        except OSError:  # the last holder of the terminal has gone
            break
        if not chunk:
            break
        received += chunk
    os.close(leader)
    stdout = b"" if both else process.stdout.read()
    if not both:
        process.stdout.close()
    return process.wait(), received.replace(b"\r\n", b"\n"), stdout


class ProgressTest(WorkFolderTest):
    ERASE = b"\r\x1b[K"

    def assert_progress_lines(self, received, verb, entries):
        """Every draw starts at the line's start and erases its rest; the last erases the line."""
        self.assertTrue(received.startswith(b"\rsfxbuild: " + verb + b" 0/" + str(entries).encode() + b" entries, 0.0/"),
                        received[:200])
        self.assertTrue(received.endswith(self.ERASE), received[-200:])
        for draw in received.split(b"\r")[1:-1]:
            self.assertRegex(draw, rb"^sfxbuild: " + verb + rb" \d+/\d+ entries, [\d.]+/[\d.]+ MB, \d+%.*\x1b\[K$")
        self.assertNotIn(b"\n", received)

    def test_create_and_verify_on_a_terminal_and_off_it(self):
        make_mixed_tree(self.path("tree"), small_files=30)
        image = self.path("image.exe")
        create = [SFXBUILD, "create", image, self.path("tree") + "/", "--stub", STUB]
        verify = [SFXBUILD, "verify", image]
        for args, verb, summary in ((create, b"zipping", b"33 entries"), (verify, b"checking", b"entries:     ok")):
            with self.subTest(command=args[1]):
                code, received, stdout = on_terminal(args)
                self.assertEqual(code, 0, received)
                self.assert_progress_lines(received, verb, 33)
                self.assertIn(summary, stdout)
                code, received, stdout = on_terminal(args + ["--quiet"])
                self.assertEqual((code, received), (0, b""))
                self.assertIn(summary, stdout)
                result = run(args)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertIn(summary, result.stdout)

    def test_notes_and_errors_never_share_the_line(self):
        make_tree(self.path("tree"))
        os.symlink(self.path("tree", "docs"), self.path("tree", "link-to-docs"))
        image = self.path("crypt.exe")
        code, received, _ = on_terminal([SFXBUILD, "create", image, self.path("tree") + "/", "--stub", STUB,
                                         "--password", "pw"], both=True)
        self.assertEqual(code, 0, received)
        code, checked, _ = on_terminal([SFXBUILD, "verify", image], both=True)
        self.assertEqual(code, 3, checked)  # the encrypted entries are not checked
        code, failed, _ = on_terminal([SFXBUILD, "create", self.path("no", "such", "folder.exe"),
                                       self.path("tree") + "/", "--stub", STUB], both=True)
        self.assertEqual(code, 1, failed)
        for received, line in ((received, b"sfxbuild: note: skipped the symbolic link"),
                               (checked, b"note: entry 'readme.txt' not checked"),
                               (failed, b"sfxbuild: the output's folder")):
            with self.subTest(line=line):
                at = received.index(line)
                self.assertTrue(at == 0 or received[:at].endswith(self.ERASE) or received[:at].endswith(b"\n"),
                                received)
                self.assertIn(b"\n", received[at:])


if __name__ == "__main__":
    unittest.main()
