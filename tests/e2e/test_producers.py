"""Archives of every common producer, unzipped by the stub under Wine byte for byte, with times.

One sample tree (empty file, a 2048-byte piece, text beyond 64 KiB, random bytes, an empty
folder, a UTF-8 name) is zipped at test time by Info-ZIP zip (-0, -9, -fd, -X, -D, -P, to a
pipe and from one), 7-Zip (deflate, store, ZipCrypto, -mtc), Python's zipfile (stored, deflated,
with and without data descriptors), libarchive's bsdtar, Java's jar and the npm package yazl (a
streaming writer, installed under the build folder on first use). Their local extra fields differ
from the central ones in most of them (Info-ZIP's time field, jar's marker, 7-Zip's NTFS times).
Every file must come out identical under its name, with its local header's time; folders as the
tool recorded them.

What the stub cannot unpack (Deflate64, BZip2, AES) is refused by sfxbuild with a one-line
reason; put into an image behind the builder's back, each ends the run with its message.
"""

import calendar
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import rig  # noqa: E402
from test_dialog import tree_of, write_tree  # noqa: E402
from test_extract import (FLAG_DESCRIPTOR, PASSWORD, SFX_PASSWORD, TOOL_ENV, TOP_LEVEL, ExtractTestCase,  # noqa: E402
                          LocalEntry, folders_of, local_entries, patched, python_zipfile, run_tool, write_sample)

UTF8_NAME = "docs/R\u00e9sum\u00e9 \u20ac.txt"
UNSUPPORTED_METHOD = "Unsupported compression method"
NO_PASSWORD = "No password specified"
YAZL_VERSION = "3.3.1"

YAZL_SCRIPT = r"""
// Every file of the tree: the small ones as buffers (sizes known in advance), the others as
// streams (a data descriptor behind each); folders as entries of their own.
const fs = require("fs"), path = require("path"), yazl = require("yazl");
const [root, out] = process.argv.slice(2);
const zip = new yazl.ZipFile();
function walk(rel) {
  for (const name of fs.readdirSync(path.join(root, rel)).sort()) {
    const inTree = rel ? rel + "/" + name : name, full = path.join(root, inTree), info = fs.statSync(full);
    if (info.isDirectory()) { zip.addEmptyDirectory(inTree, {mtime: info.mtime}); walk(inTree); }
    else if (info.size < 4096) zip.addBuffer(fs.readFileSync(full), inTree, {mtime: info.mtime});
    else zip.addReadStream(fs.createReadStream(full), inTree, {mtime: info.mtime});
  }
}
walk("");
zip.outputStream.pipe(fs.createWriteStream(out));
zip.end();
"""


def yazl_folder():
    """node_modules with yazl, under the build folder (never in the source tree)."""
    folder = rig.bin_dir().parent / "npm"
    if not (folder / "node_modules" / "yazl" / "package.json").exists():
        folder.mkdir(parents=True, exist_ok=True)
        try:
            done = subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--prefix", str(folder),
                                   f"yazl@{YAZL_VERSION}"], capture_output=True, text=True, timeout=300)
        except FileNotFoundError:
            raise rig.RigError("npm is missing: run tools/setup.sh") from None
        if done.returncode != 0:
            raise rig.RigError(f"npm install yazl failed:\n{done.stderr}")
    return folder


def info_zip(*options):
    def make(source, archive):
        run_tool("zip", "-q", "-r", *options, archive, *TOP_LEVEL, cwd=source)
    return make


def info_zip_to_pipe(source, archive):
    archive.write_bytes(run_tool("zip", "-q", "-r", "-9", "-", *TOP_LEVEL, cwd=source,
                                 stdout=subprocess.PIPE).stdout)


def info_zip_from_pipe(source, archive):
    """zip reading its one entry, named "-", from a pipe; -fz- keeps it from making it ZIP64."""
    run_tool("zip", "-q", "-fz-", archive, "-", cwd=source, input=(source / "docs/guide.txt").read_bytes())


def seven_zip(*options):
    def make(source, archive):
        run_tool("7zz", "a", "-bd", "-tzip", *options, archive, *TOP_LEVEL, cwd=source, stdout=subprocess.DEVNULL)
    return make


def bsdtar(*options):
    def make(source, archive):
        run_tool("bsdtar", "--format", "zip", *options, "-cf", archive, *TOP_LEVEL, cwd=source)
    return make


def jar(source, archive):
    run_tool("jar", "--create", "--no-manifest", "--file", archive, *TOP_LEVEL, cwd=source)


def yazl(source, archive):
    script = archive.parent / "yazl-zip.js"
    script.write_text(YAZL_SCRIPT)
    env = {**TOOL_ENV, "NODE_PATH": str(yazl_folder() / "node_modules")}
    done = subprocess.run(["node", str(script), str(source), str(archive)], env=env, capture_output=True, timeout=120)
    if done.returncode != 0:
        raise rig.RigError(f"node yazl failed:\n{done.stderr.decode(errors='replace')}")


# name: (maker, folder entries written, every file entry has a data descriptor, encrypted)
PRODUCERS = {
    "zip -0": (info_zip("-0"), True, False, False),
    "zip -9": (info_zip("-9"), True, False, False),
    "zip -fd": (info_zip("-fd"), True, True, False),
    "zip -X": (info_zip("-X"), True, False, False),
    "zip -D": (info_zip("-D"), False, False, False),
    "zip -P": (info_zip("-P", PASSWORD), True, False, True),
    "zip to a pipe": (info_zip_to_pipe, True, True, False),
    "7zz deflate": (seven_zip("-mm=Deflate", "-mx=9"), True, False, False),
    "7zz store": (seven_zip("-mx=0"), True, False, False),
    "7zz ZipCrypto": (seven_zip("-mem=ZipCrypto", f"-p{PASSWORD}"), True, False, True),
    "7zz -mtc": (seven_zip("-mm=Deflate", "-mtc=on", "-mta=on"), True, False, False),
    "zipfile stored": (python_zipfile(0), True, False, False),
    "zipfile deflated": (python_zipfile(8), True, False, False),
    "zipfile deflated to a stream": (python_zipfile(8, streamed=True), True, True, False),
    "bsdtar": (bsdtar(), True, True, False),
    "bsdtar store": (bsdtar("--options", "zip:compression=store"), True, True, False),
    "jar": (jar, True, True, False),
    "yazl": (yazl, True, False, False),
}


class ProducersTest(ExtractTestCase):

    def sample(self):
        source = self.work / "in"
        files = write_sample(source)
        files[UTF8_NAME] = "a UTF-8 name, in code page 1252 on the way out\r\n".encode()
        (source / UTF8_NAME).write_bytes(files[UTF8_NAME])
        moment = calendar.timegm((2021, 3, 4, 5, 6, 8))
        os.utime(source / UTF8_NAME, (moment, moment))
        return source, files

    def test_every_producer(self):
        source, files = self.sample()
        for name, (make, folder_entries, descriptors, encrypted) in PRODUCERS.items():
            with self.subTest(producer=name):
                folder = self.case_folder(name)
                archive = folder / "made.zip"
                make(source, archive)
                image = rig.build_image(folder / "sfx.exe", archive, arch=self.wine.arch)
                entries = [e for e in local_entries(image.read_bytes()) if not e.is_folder]
                self.assertEqual(sorted(e.name.encode("latin-1").decode("utf-8") for e in entries), sorted(files))
                if descriptors:
                    self.assertTrue(all(e.flags & FLAG_DESCRIPTOR for e in entries if e.compressed_size))
                out = folder / "out"
                try:
                    program = self.run_auto(image, out)
                    if encrypted:
                        self.answer_prompt(PASSWORD)
                    self.exit_without_boxes(program)
                finally:
                    self.end_programs(name)
                self.assertEqual(tree_of(out), files)
                expected_folders = folders_of(source) if folder_entries else sorted(
                    {str(Path(n).parent) for n in files if "/" in n} | {"docs"})
                self.assertEqual(folders_of(out), expected_folders)
                for entry in entries:
                    written = entry.name.encode("latin-1").decode("utf-8")
                    self.assertEqual((out / written).stat().st_mtime, entry.mtime, written)
                    self.assertLessEqual(abs(entry.mtime - (source / written).stat().st_mtime), 2,
                                         f"{written}: the tool wrote its time in UTC")

    def test_a_file_zipped_from_a_pipe(self):
        source, files = self.sample()
        archive = self.work / "piped.zip"
        info_zip_from_pipe(source, archive)
        image = rig.build_image(self.work / "sfx.exe", archive, arch=self.wine.arch)
        out = self.work / "out"
        self.exit_without_boxes(self.run_auto(image, out))
        self.assertEqual(tree_of(out), {"-": files["docs/guide.txt"]})

    def test_what_the_stub_cannot_unpack(self):
        # Text that every method packs (7-Zip stores what does not shrink).
        files = {"a-first.txt": b"stored before\n", "b-packed.txt": b"".join(b"%d\n" % i for i in range(20000)),
                 "c-later.txt": b"never reached\n"}
        source = write_tree(self.work / "in", files)
        # (7zz options for the middle entry, refusal, method field, image options, stub's message)
        cases = {
            "Deflate64": (["-mm=Deflate64"], "uses compression method 9;", 9, UNSUPPORTED_METHOD),
            "BZip2": (["-mm=BZip2"], "uses compression method 12;", 12, UNSUPPORTED_METHOD),
            "AES": (["-mem=AES256", f"-p{PASSWORD}"], "uses AES encryption", 99, NO_PASSWORD),
        }
        for name, (options, refusal, method, message) in cases.items():
            with self.subTest(case=name):
                folder = self.case_folder(name)
                archive = folder / "made.zip"
                run_tool("7zz", "a", "-bd", "-tzip", "-mm=Copy", archive, "a-first.txt", cwd=source,
                         stdout=subprocess.DEVNULL)
                run_tool("7zz", "a", "-bd", "-tzip", *options, archive, "b-packed.txt", cwd=source,
                         stdout=subprocess.DEVNULL)
                run_tool("7zz", "a", "-bd", "-tzip", "-mm=Copy", archive, "c-later.txt", cwd=source,
                         stdout=subprocess.DEVNULL)
                refused = rig.sfxbuild("create", folder / "refused.exe", archive, "--stub",
                                       rig.stub_path(self.wine.arch), check=False)
                self.assertEqual((refused.returncode, refused.stdout), (1, ""))
                self.assertEqual(len(refused.stderr.splitlines()), 1, refused.stderr)
                self.assertIn(f"entry 'b-packed.txt' {refusal}", refused.stderr)
                self.assertFalse((folder / "refused.exe").exists())
                exe = self.behind_the_builders_back(archive, folder, method)
                out = folder / "out"
                try:
                    program = self.run_auto(exe, out)
                    self.expect_failure(program, message)
                finally:
                    self.end_programs(name)
                # The output file is created after the password test, before the method test.
                created = {} if method == 99 else {"b-packed.txt": b""}
                self.assertEqual(tree_of(out), {"a-first.txt": files["a-first.txt"], **created})

    def test_zip64_archives_unzip(self):
        source, files = self.sample()
        made = {"zip -fz": lambda a: run_tool("zip", "-q", "-r", "-fz", a, *TOP_LEVEL, cwd=source),
                "zip from a pipe": lambda a: run_tool("zip", "-q", a, "-", cwd=source, input=b"unknown size\n")}
        expected = {"zip -fz": files, "zip from a pipe": {"-": b"unknown size\n"}}
        for name, make in made.items():
            with self.subTest(case=name):
                folder = self.case_folder(name)
                archive = folder / "made.zip"
                make(archive)
                image = rig.build_image(folder / "sfx.exe", archive, arch=self.wine.arch)
                out = folder / "out"
                try:
                    self.exit_without_boxes(self.run_auto(image, out))
                finally:
                    self.end_programs(name)
                self.assertEqual(tree_of(out), expected[name])

    def behind_the_builders_back(self, archive, folder, method):
        """An image of archive whose middle entry sfxbuild took as stored (its method fields set
        to 0, the encryption flag cleared) and whose local header then gets method back, as a
        careless builder would leave it. An encrypted entry keeps its flag in the image, without
        the configuration's password option."""
        data = bytearray(archive.read_bytes())
        fields = [(m.start() + 10, m.start() + 8) for m in re.finditer(b"PK\x01\x02", data)]
        fields += [(m.start() + LocalEntry.METHOD_AT, m.start() + LocalEntry.FLAGS_AT)
                   for m in re.finditer(b"PK\x03\x04", data)]
        changed = 0
        for method_at, flags_at in fields:
            if struct.unpack_from("<H", data, method_at)[0] == method:
                struct.pack_into("<H", data, method_at, 0)
                struct.pack_into("<H", data, flags_at, struct.unpack_from("<H", data, flags_at)[0] & ~1)
                changed += 1
        self.assertEqual(changed, 2)
        disguised = folder / "disguised.zip"
        disguised.write_bytes(bytes(data))
        image = rig.build_image(folder / "disguised.exe", disguised, arch=self.wine.arch)
        packed = next(e for e in local_entries(image.read_bytes()) if e.name == "b-packed.txt")

        def restore(d, config):
            struct.pack_into("<H", d, packed.offset + LocalEntry.METHOD_AT, method)
            if method == 99:
                struct.pack_into("<H", d, packed.offset + LocalEntry.FLAGS_AT, packed.flags | 1)
        return patched(image, restore, "unpackable.exe")


if __name__ == "__main__":
    unittest.main()
