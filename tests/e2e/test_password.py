"""The password prompt under Wine: shown before a run when the archive announces encrypted entries,
the typed password unlocks them, an empty OK does nothing, Cancel stops the Unzip and keeps the
dialog ready, the 254-character cut, a wrong password, and no prompt at a second Unzip after a
run whose last entry was not encrypted.

Encrypted archives come from sfxbuild --password and, for the mixed one, from Info-ZIP zip -P.
"""

import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import rig  # noqa: E402
from zip_cipher import refused_password  # noqa: E402
from test_dialog import (CLOSE, FIELD, OVERWRITE, STATUS, UNZIP, DialogTestCase,  # noqa: E402
                         save_doc_screenshot, tree_of, write_tree)

PROMPT_TITLE = "Torvex Self-Extractor - Password"
HEADER_CORRUPT = "Torvex Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error"
PROMPT_TEXT = "This self-extracting Zip file is password protected.\n\nPlease type the &password:"
PROMPT_FIELD, PROMPT_OK, PROMPT_CANCEL = 402, 1, 2
ES_PASSWORD = 0x20

SECRET_FILES = {"plans.txt": b"the plans\r\n" * 40, "deep/more.bin": bytes(range(256)) * 30}


class PasswordTest(DialogTestCase):

    def encrypted_image(self, password, files=SECRET_FILES):
        return self.image(f"{write_tree(self.work / 'in', files)}/", "--password", password)

    def prompt(self, dialog):
        window = self.wine.wait_window(PROMPT_TITLE, cls="#32770", owner=dialog.hwnd)
        return rig.Dialog(self.wine, window["hwnd"])

    def start_unzip(self, dialog, folder):
        dialog.set_text(FIELD, rig.wine_path(folder))
        dialog.click(UNZIP)
        return self.prompt(dialog)

    def answer(self, prompt, password):
        prompt.type(PROMPT_FIELD, password)
        prompt.click(PROMPT_OK)

    def wait_prompt_gone(self, timeout=10):
        deadline = time.monotonic() + timeout
        while self.wine.find_window(PROMPT_TITLE) is not None:
            self.assertLess(time.monotonic(), deadline, "the prompt stays open")
            time.sleep(0.1)

    def test_typed_password_unlocks_the_entries(self):
        program, dialog = self.start(self.encrypted_image("open sesame"))
        out = self.work / "out"
        prompt = self.start_unzip(dialog, out)
        self.assertEqual(prompt.text(401), PROMPT_TEXT)
        field = prompt.control(PROMPT_FIELD)
        self.assertTrue(field.style & ES_PASSWORD)
        self.assertFalse(dialog.enabled(UNZIP), "Unzip waits for the prompt")
        prompt.type(PROMPT_FIELD, "open sesame")
        save_doc_screenshot(self.wine, "password-dialog", prompt.hwnd)
        prompt.click(PROMPT_OK)
        self.close_box("2 file(s) unzipped successfully", owner=dialog.hwnd)
        self.assertEqual(tree_of(out), SECRET_FILES)
        dialog.click(CLOSE)
        self.assertEqual(program.wait_exit(), 0)

    def test_template_that_does_not_decode_is_header_corrupt(self):
        image = self.encrypted_image("pw")
        data = bytearray(image.read_bytes())
        rig.damage_stub_stream(data, rig.ImageConfig(data), "PasswordTemplateStream")
        damaged = self.work / "damaged.exe"
        damaged.write_bytes(bytes(data))
        program, dialog = self.start(damaged)
        dialog.set_text(FIELD, rig.wine_path(self.work / "out"))
        dialog.click(UNZIP)
        box = self.expect_box(HEADER_CORRUPT, rig.ICON_ERROR, owner=dialog.hwnd)
        self.wine.press(box, "OK")
        self.assertEqual(program.wait_exit(), rig.EXIT_INVALID_DATA, "the failure outside a run ends the program")
        self.assertIsNone(self.wine.find_window(PROMPT_TITLE))

    def test_empty_ok_does_nothing_and_cancel_stops_the_unzip(self):
        program, dialog = self.start(self.encrypted_image("pw"))
        out = self.work / "out"
        prompt = self.start_unzip(dialog, out)
        prompt.click(PROMPT_OK)
        time.sleep(1)
        self.assertTrue(prompt.visible(0), "OK with an empty field leaves the prompt open")
        prompt.click(PROMPT_CANCEL)
        self.wait_prompt_gone()
        self.assertEqual(dialog.text(STATUS), "")
        self.assertTrue(dialog.enabled(UNZIP))
        self.assertTrue(dialog.controls()[CLOSE].default)
        self.assertFalse(out.exists())
        # The next Unzip asks again, and the prompt starts empty.
        prompt = self.start_unzip(dialog, out)
        self.assertEqual(prompt.text(PROMPT_FIELD), "")
        self.answer(prompt, "pw")
        self.close_box("2 file(s) unzipped successfully")
        self.assertEqual(tree_of(out), SECRET_FILES)
        dialog.click(CLOSE)
        self.assertEqual(program.wait_exit(), 0)

    def test_password_is_cut_to_254_characters(self):
        password = "".join(chr(ord("a") + i % 26) for i in range(254))
        program, dialog = self.start(self.encrypted_image(password))
        out = self.work / "out"
        prompt = self.start_unzip(dialog, out)
        self.answer(prompt, password + "0123456789" * 4 + "ABCDEF")
        self.close_box("2 file(s) unzipped successfully")
        self.assertEqual(tree_of(out), SECRET_FILES)
        dialog.click(CLOSE)
        self.assertEqual(program.wait_exit(), 0)

    def test_wrong_password_ends_the_dialog(self):
        image = self.encrypted_image("right")
        program, dialog = self.start(image)
        out = self.work / "out"
        self.answer(self.start_unzip(dialog, out), refused_password(image))
        self.close_box("Incorrect password specified", rig.ICON_ERROR, owner=dialog.hwnd)
        self.assertEqual(program.wait_exit(), rig.EXIT_INVALID_PASSWORD)
        self.assertEqual(tree_of(out), {})

    def test_no_prompt_after_a_run_whose_last_entry_was_plain(self):
        # Info-ZIP zip: the first entry encrypted, the last one not.
        source = write_tree(self.work / "in", {"enc.txt": b"encrypted entry\n", "plain.txt": b"plain entry\n"})
        archive = self.work / "mixed.zip"
        subprocess.run(["zip", "-q", "-P", "pw1", str(archive), "enc.txt"], cwd=source, check=True)
        subprocess.run(["zip", "-q", str(archive), "plain.txt"], cwd=source, check=True)
        program, dialog = self.start(self.image(archive))
        out = self.work / "out"
        self.answer(self.start_unzip(dialog, out), "pw1")
        self.close_box("2 file(s) unzipped successfully")
        dialog.click(OVERWRITE)
        (out / "enc.txt").unlink()
        dialog.click(UNZIP)
        # The held password unlocks the encrypted entry again, without a prompt.
        self.close_box("2 file(s) unzipped successfully")
        self.assertIsNone(self.wine.find_window(PROMPT_TITLE))
        self.assertEqual(tree_of(out), tree_of(source))
        dialog.click(CLOSE)
        self.assertEqual(program.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
