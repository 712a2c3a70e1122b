"""Signed self-extractors under Wine.

An image built as the builder does by default (its check starts behind the PE headers, where a
signer writes the certificate table's place and a new CheckSum) is signed with osslsigncode and a
certificate made here with openssl. The signature is appended behind the archive. Then: osslsigncode
verifies it, the ZIP readers still read the archive, sfxbuild verify names the signature area, and
the stub starts, passes its own check and unzips every file. A signed image changed in one byte
of its protected range (the stub's code, or a header text) is refused at start-up; so is an image
built with --crc-over-headers and signed, whose check covers the headers that signing changed, and
sfxbuild verify says why.
"""

import struct
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import rig  # noqa: E402
from test_dialog import tree_of, write_tree  # noqa: E402
from test_extract import ExtractTestCase  # noqa: E402

HEADER_CORRUPT = "Torvex Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error"
FILES = {"setup.ini": b"[setup]\r\nname=signed\r\n", "bin/tool.dat": bytes(range(256)) * 300}


def tool(*command, cwd, check=True):
    try:
        done = subprocess.run([str(c) for c in command], cwd=cwd, capture_output=True, text=True, timeout=120)
    except FileNotFoundError:
        raise rig.RigError(f"{command[0]} is missing: run tools/setup.sh") from None
    if check and done.returncode != 0:
        raise rig.RigError(f"{' '.join(map(str, command))} failed ({done.returncode}):\n{done.stdout}{done.stderr}")
    return done


class SignedImageTest(ExtractTestCase):

    def setUp(self):
        super().setUp()
        tool("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem", "-out", "cert.pem",
             "-days", "30", "-subj", "/CN=Torvex test signer", cwd=self.work)

    def sign(self, image):
        signed = image.with_name("signed-" + image.name)
        tool("osslsigncode", "sign", "-certs", "cert.pem", "-key", "key.pem", "-n", "Torvex test",
             "-in", image, "-out", signed, cwd=self.work)
        return signed

    def verify_signature(self, image):
        return tool("osslsigncode", "verify", "-CAfile", "cert.pem", "-in", image, cwd=self.work, check=False)

    def start_refused(self, image):
        program = self.wine.run_program(image, "-auto", rig.wine_path(self.work / "out"))
        box = self.wine.wait_message_box()
        self.assertEqual((box.text, box.icon, box.owner), (HEADER_CORRUPT, rig.ICON_ERROR, "0x00000000"))
        self.wine.press(box, "OK")
        self.assertEqual(program.wait_exit(), rig.EXIT_INVALID_DATA)
        self.assertFalse((self.work / "out").exists())

    def test_signed_image_verifies_reads_and_unzips(self):
        image = self.image(f"{write_tree(self.work / 'in', FILES)}/")
        signed = self.sign(image)
        self.assertGreater(signed.stat().st_size, image.stat().st_size)
        self.assertEqual(self.verify_signature(signed).returncode, 0)
        tool("unzip", "-t", signed, cwd=self.work)
        tool("7zz", "t", "-tzip", signed, cwd=self.work)
        report = rig.sfxbuild("verify", signed).stdout
        self.assertRegex(report, r"(?m)^signature: +ok, \d+ bytes at offset \d+ behind the archive \(")
        self.assertRegex(report, r"(?m)^image check: +ok")
        out = self.work / "out"
        self.exit_without_boxes(self.wine.run_program(signed, "-auto", rig.wine_path(out)))
        self.assertEqual(tree_of(out), FILES)

    def test_signed_image_changed_in_one_byte_is_refused_at_start(self):
        image = self.image(f"{write_tree(self.work / 'in', FILES)}/", "--info", "signed")
        signed = self.sign(image).read_bytes()
        config = rig.ImageConfig(signed)
        pe = struct.unpack_from("<I", signed, 60)[0]
        table = pe + 24 + struct.unpack_from("<H", signed, pe + 20)[0]
        code = struct.unpack_from("<I", signed, table + 20)[0]   # the first section's raw data
        for place, offset in (("the stub's code", code + 100), ("a letter of the information text",
                                                                 config.headerStart + 2)):
            with self.subTest(place=place):
                data = bytearray(signed)
                data[offset] ^= 0x01
                changed = self.work / "changed.exe"
                changed.write_bytes(bytes(data))
                self.assertNotEqual(self.verify_signature(changed).returncode, 0)
                self.start_refused(changed)

    def test_image_checked_over_its_headers_is_refused_once_signed_and_verify_says_why(self):
        signed = self.sign(self.image(f"{write_tree(self.work / 'in', FILES)}/", "--crc-over-headers"))
        self.assertEqual(self.verify_signature(signed).returncode, 0)
        refused = rig.sfxbuild("verify", signed, check=False)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("the image is signed, but its check covers the PE headers, which signing changes; "
                      "build it without --crc-over-headers", refused.stderr)
        self.start_refused(signed)


if __name__ == "__main__":
    unittest.main()
