"""Faults of the target and hostile names under Wine: a read-only folder, a file another program
holds open without sharing, a target folder that disappears during the run, a folder on the
command line too long to take, and names that Windows treats as devices or that name no file.
Each run ends with its exact message and exit code 0, every file written before it intact,
nothing written anywhere else. Last, verify and the stub over one table of images: verify
says "ok" exactly where the stub unzips everything.

Read-only folders are read-only mounts (bind mounts remounted read-only, as root): root writes
into any folder whatever its mode bits, and the folder's read-only attribute does not stop file
creation on Windows either; a folder the system refuses to write is the fault.
"""

import struct
import subprocess
import sys
import time
import unittest
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import rig  # noqa: E402
from test_dialog import tree_of, write_tree  # noqa: E402
from test_extract import CANNOT_CREATE, CANNOT_CREATE_FOLDER, ExtractTestCase  # noqa: E402

NO_FOLDER = "No folder specified."
SFX_PASSWORD, SFX_SPANNED = 0x100, 0x1000


def raw_zip(entries):
    """A ZIP archive of (name bytes, data) stored entries, or (name, data, method, crc,
    uncompressed size) with the data as it stands; names as they are, byte for byte."""
    local, central = b"", b""
    for entry in entries:
        name, data = entry[:2]
        method, crc, usize = entry[2:] if len(entry) > 2 else (0, zlib.crc32(data), len(data))
        fields = struct.pack("<HHHHHIIIHH", 20, 0, method, 0x6000, 0x3A21, crc, len(data), usize, len(name), 0)
        central += struct.pack("<IH", 0x02014B50, 20) + fields + struct.pack("<HHHII", 0, 0, 0, 0, len(local)) + name
        local += struct.pack("<I", 0x04034B50) + fields + name + data
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(local), 0)
    return local + central + end


def raw_deflate(data):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush()


class TargetFaultTest(ExtractTestCase):

    def read_only_mount(self, folder):
        """Makes folder (which exists) read-only for everybody until the test ends."""
        for command in (["mount", "--bind", str(folder), str(folder)],
                        ["mount", "-o", "remount,bind,ro", str(folder)]):
            done = subprocess.run(command, capture_output=True, text=True)
            if done.returncode != 0:
                self.fail(f"a read-only folder needs a read-only bind mount, and {' '.join(command)} failed: "
                          f"{done.stderr.strip()}; run the tests as root (or with CAP_SYS_ADMIN)")
        self.addCleanup(subprocess.run, ["umount", "-l", str(folder)], check=True)

    def test_read_only_folder(self):
        files = {"a.txt": b"written first\r\n", "ro/b.txt": b"cannot go here\r\n", "z.txt": b"never reached\r\n"}
        cases = [("a file in a read-only folder", files, CANNOT_CREATE, "ro\\b.txt"),
                 ("a folder in a read-only folder", {"a.txt": files["a.txt"], "ro/new/c.txt": b"c\r\n"},
                  CANNOT_CREATE_FOLDER, "ro\\new")]
        for case, entries, message, failing in cases:
            with self.subTest(case=case):
                folder = self.case_folder(case)
                out = folder / "out"
                write_tree(out / "ro", {"kept.txt": b"was here before\r\n"})
                self.read_only_mount(out / "ro")
                image = self.image(f"{write_tree(folder / 'in', entries)}/", name=f"ro{len(failing)}")
                program = self.run_auto(image, out)
                self.expect_failure(program, message.format(rig.wine_path(out) + "\\" + failing))
                self.assertEqual(tree_of(out), {"a.txt": files["a.txt"], "ro/kept.txt": b"was here before\r\n"})

    def test_file_held_open_by_another_program(self):
        files = {"a.txt": b"written first\r\n", "b.txt": b"the new b\r\n", "c.txt": b"never reached\r\n"}
        out = write_tree(self.work / "out", {"b.txt": b"busy elsewhere\r\n"})
        holder = self.wine.run_program(self.wine.driver_exe, "hold", rig.wine_path(out / "b.txt"), "--for", 120000,
                                       name="holder")
        deadline = time.monotonic() + 30
        while "held" not in Path(holder.log_path).read_text(errors="replace"):
            self.assertTrue(holder.running() and time.monotonic() < deadline,
                            f"the holder did not open the file: {Path(holder.log_path).read_text(errors='replace')}")
            time.sleep(0.2)
        image = self.image(f"{write_tree(self.work / 'in', files)}/", "--overwrite")
        program = self.run_auto(image, out)
        self.expect_failure(program, CANNOT_CREATE.format(rig.wine_path(out) + "\\b.txt"))
        holder.kill()
        self.assertEqual(tree_of(out), {"a.txt": files["a.txt"], "b.txt": b"busy elsewhere\r\n"})

    def test_target_folder_that_disappears_during_the_run(self):
        # The run is held at the question about b.txt; meanwhile the target folder is moved away.
        files = {"a.txt": b"written first\r\n", "b.txt": b"the new b\r\n", "c.txt": b"never reached\r\n"}
        out = write_tree(self.work / "out", {"b.txt": b"the old b\r\n"})
        image = self.image(f"{write_tree(self.work / 'in', files)}/")
        program = self.run_auto(image, out)
        question = self.wine.wait_message_box(timeout=30)
        self.assertEqual(question.text, f"File {rig.wine_path(out)}\\b.txt already exists.  Overwrite file?")
        moved = self.work / "moved away"
        out.rename(moved)
        self.wine.press(question, "Yes")
        self.expect_failure(program, CANNOT_CREATE.format(rig.wine_path(out) + "\\b.txt"))
        self.assertFalse(out.exists(), "nothing creates the vanished folder again")
        self.assertEqual(tree_of(moved), {"a.txt": files["a.txt"], "b.txt": b"the old b\r\n"})

    def test_command_line_folder_too_long_stops_at_an_empty_field(self):
        header_folder = self.work / "header folder"
        image = self.image(f"{write_tree(self.work / 'in', {'a.txt': b'a'})}/", "--folder",
                           rig.wine_path(header_folder))
        long_folder = rig.wine_path(self.work) + "\\" + "f" * 300
        program = self.wine.run_program(image, "-auto", long_folder)
        dialog = self.wine.main_dialog(timeout=30)
        box = self.wine.wait_message_box(owner=dialog.hwnd, timeout=30)
        self.assertEqual((box.text, box.icon, box.buttons), (NO_FOLDER, rig.ICON_ERROR, ["OK"]))
        self.wine.press(box, "OK")
        self.assertEqual(dialog.text(106), "", "neither the header's folder nor a default is offered")
        self.assertFalse(header_folder.exists())
        self.assertEqual(sorted(p.name for p in self.work.iterdir() if p.name != "in"), sorted(
            p.name for p in self.work.iterdir() if p.name != "in" and p.suffix == ".exe"))
        dialog.click(2)
        self.assertEqual(program.wait_exit(), rig.EXIT_CANCELLED)

    def test_names_windows_takes_for_devices_or_the_folder_itself(self):
        names = [b"", b".", b"sub/.", b"CONIN$", b"sub/conout$.txt", b"CLOCK$", b"COM0", b"lpt0.txt",
                 b"COM\xb9", b"lpt\xb2.txt", b"sub/Com\xb3/", b"../evil.txt", b"C:evil.txt", b"AUX"]
        for i, name in enumerate(names):
            with self.subTest(name=name):
                folder = self.case_folder(f"name{i}")
                archive = folder / "names.zip"
                archive.write_bytes(raw_zip([(b"first.txt", b"kept\r\n"), (name, b"" if name.endswith(b"/") else b"x"),
                                             (b"after.txt", b"never\r\n")]))
                built = rig.sfxbuild("create", folder / "names.exe", archive, "--stub", rig.stub_path(self.wine.arch))
                self.assertIn("the self-extractor will refuse it", built.stderr)
                out = folder / "out"
                program = self.run_auto(folder / "names.exe", out)
                self.expect_failure(program, CANNOT_CREATE_FOLDER.format(name.decode("cp1252")),
                                    code=rig.EXIT_INVALID_NAME)
                self.assertEqual(tree_of(out), {"first.txt": b"kept\r\n"})
                self.assertEqual(sorted(p.name for p in folder.iterdir()), ["names.exe", "names.zip", "out"])


class VerifyAgreesWithTheStubTest(ExtractTestCase):
    """verify and the stub over the same images: verify says "ok" exactly where the stub unzips
    every file without a message."""

    def images(self):
        text = b"every entry decodes " * 500
        archives = {
            "good stored and deflated": [(b"a.txt", b"plain\r\n"), (b"b.txt", raw_deflate(text), 8, zlib.crc32(text),
                                                                    len(text))],
            "sizes the stub does not read": [(b"c.txt", raw_deflate(text), 8, zlib.crc32(text), 0xFFFFFFF0),
                                             (b"d.txt", b"abc", 0, zlib.crc32(b"abc"), 5)],
            "garbage deflate data, CRC 0": [(b"g.bin", b"\xff" * 64, 8, 0, 0)],
            "block type 3, CRC 0": [(b"t.bin", b"\x07\x00", 8, 0, 0)],
            "deflate data cut short": [(b"cut.txt", raw_deflate(text)[:40], 8, zlib.crc32(text), len(text))],
            "bad CRC": [(b"crc.txt", b"data", 0, 1234, 4)],
            "name ../evil.txt": [(b"ok.txt", b"1"), (b"../evil.txt", b"x")],
            "name CON": [(b"ok.txt", b"1"), (b"CON", b"x")],
            "name C:x": [(b"ok.txt", b"1"), (b"C:x", b"x")],
            "empty name": [(b"ok.txt", b"1"), (b"", b"x")],
        }
        stub = rig.stub_path(self.wine.arch)
        images = {}
        for case, entries in archives.items():
            archive = self.work / f"{len(images)}.zip"
            archive.write_bytes(raw_zip(entries))
            images[case] = self.work / f"{len(images)}.exe"
            rig.sfxbuild("create", images[case], archive, "--stub", stub)
        (self.work / "pw").write_text("secret\n")
        images["encrypted"] = self.image(f"{write_tree(self.work / 'tree', {'e.txt': b'e'})}/", "--password-file",
                                         self.work / "pw", name="encrypted")
        for case, source, flags in (("encrypted without SFX_PASSWORD", "encrypted", -SFX_PASSWORD),
                                    ("spanned", "good stored and deflated", SFX_SPANNED)):
            data = bytearray(images[source].read_bytes())
            config = rig.ImageConfig(data)
            config.put("optionFlags", config.optionFlags - SFX_PASSWORD if flags < 0 else config.optionFlags | flags)
            config.reseal()
            images[case] = self.work / f"{len(images)}.exe"
            images[case].write_bytes(bytes(data))
        return images

    def stub_outcome(self, image, out):
        """"unzipped" when the run ends without a message box; else the first box's text."""
        program = self.run_auto(image, out)
        deadline = time.monotonic() + 60
        while program.running() and time.monotonic() < deadline:
            if self.wine.find_window("Torvex Self-Extractor - Password", cls="#32770") is not None:
                self.answer_prompt("secret")
                continue
            box = self.wine.find_window("*", cls="#32770", with_id=rig.MESSAGE_BOX_TEXT_ID)
            if box is not None:
                text = self.wine.read_message_box(box["hwnd"]).text
                self.end_programs(image.stem)
                return text
            time.sleep(0.2)
        self.assertEqual(program.wait_exit(), 0)
        return "unzipped"

    def test_verify_is_ok_exactly_where_the_stub_unzips_everything(self):
        for case, image in self.images().items():
            with self.subTest(case=case):
                verified = rig.sfxbuild("verify", image, "--password", "secret", check=False)
                outcome = self.stub_outcome(image, self.case_folder("run " + case) / "out")
                verify_ok = verified.returncode == 0
                self.assertEqual(verify_ok, outcome == "unzipped",
                                 f"verify: {verified.stdout}{verified.stderr}\nstub: {outcome}")


if __name__ == "__main__":
    unittest.main()
