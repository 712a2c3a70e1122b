"""The wrong-password picker the end-to-end and builder tests share (tests/e2e/zip_cipher.py),
held against archives whose encryption headers are fixed here, not drawn at random: one where
"wrong" passes the check byte for real, as Python's zipfile and the stub's own walk (through
`sfxbuild verify`) both show, and the picker passes it over."""
import os
import struct
import sys
import unittest
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from sfxbuild_test import SFXBUILD, STUB, WorkFolderTest, run, text  # noqa: E402
from zip_cipher import Keys, encrypted_entries, passes_check, refused_password  # noqa: E402

RIGHT = "right"
# The first 11 bytes of two encryption headers: with the first, "wrong" decrypts the last byte to
# the check byte of any entry encrypted with RIGHT (found by counting up the first bytes); with
# the second, "wrong" is refused.
COLLIDING = b"r\x02\x00fixedhdr"
REFUSING = b"\x00\x00\x00fixedhdr"
INCORRECT = "the password does not fit"


def stored_zip(entries):
    """A ZIP archive of stored entries (name, data, header prefix or None for a plain entry); an
    encrypted entry's 12-byte header is the prefix and its check byte (the CRC's high byte)."""
    local, central = bytearray(), bytearray()
    for name, data, prefix in entries:
        crc = zlib.crc32(data)
        flags, body = 0, data
        if prefix is not None:
            flags, body = 1, Keys(RIGHT).encrypt(prefix + bytes([crc >> 24]) + data)
        fields = struct.pack("<HHHHHIIIHH", 20, flags, 0, 0x6000, 0x5A21, crc, len(body), len(data), len(name), 0)
        central += b"PK\x01\x02" + struct.pack("<H", 20) + fields + struct.pack("<HHHII", 0, 0, 0, 0, len(local)) + name
        local += b"PK\x03\x04" + fields + name + body
    end = struct.pack("<4xHHII H", len(entries), len(entries), len(central), len(local), 0)
    return bytes(local + central) + b"PK\x05\x06" + end


class RefusedPasswordTest(WorkFolderTest):
    def verify(self, image, password):
        return text(run([SFXBUILD, "verify", image, "--password", password]))

    def test_a_password_that_passes_the_check_is_passed_over(self):
        secret = b"the secret\n" * 20
        archive = stored_zip([(b"plain.txt", b"plain\n", None), (b"secret.txt", secret, COLLIDING)])
        self.assertEqual([name for name, _, _ in encrypted_entries(archive)], [b"secret.txt"])
        _, check, header = encrypted_entries(archive)[0]
        self.assertTrue(passes_check("wrong", check, header))
        picked = refused_password(archive)
        self.assertEqual(picked, "wrong1")
        path = self.write("collide.zip", archive)
        with zipfile.ZipFile(path) as z:
            self.assertEqual(z.read("secret.txt", pwd=RIGHT.encode()), secret)
            # zipfile's own check lets "wrong" through (the data then fails its CRC) and refuses the pick.
            with self.assertRaises(zipfile.BadZipFile):
                z.read("secret.txt", pwd=b"wrong")
            with self.assertRaisesRegex(RuntimeError, "Bad password"):
                z.read("secret.txt", pwd=picked.encode())
        # The stub's own walk, on an image of it: "wrong" gets past the password, the pick does not.
        image = self.path("collide.exe")
        self.sfxbuild("create", image, path, "--stub", STUB)
        self.assertEqual(refused_password(image), picked)
        passed = self.verify(image, "wrong")
        self.assertNotIn(INCORRECT, passed)
        self.assertIn("entry 'secret.txt': CRC-32 is", passed)
        self.assertIn(INCORRECT, self.verify(image, picked))
        self.assertIn("entries:     ok", self.verify(image, RIGHT))

    def test_the_first_encrypted_file_entry_or_every_one(self):
        archive = stored_zip([(b"folder/", b"", COLLIDING), (b"first.txt", b"first\n", REFUSING),
                              (b"second.txt", b"second\n", COLLIDING)])
        self.assertEqual([name for name, _, _ in encrypted_entries(archive)], [b"first.txt", b"second.txt"])
        self.assertEqual(refused_password(archive), "wrong")
        picked = refused_password(archive, every=True)
        self.assertNotEqual(picked, "wrong")
        with zipfile.ZipFile(self.write("two.zip", archive)) as z:
            for name in ("first.txt", "second.txt"):
                with self.assertRaisesRegex(RuntimeError, "Bad password"):
                    z.read(name, pwd=picked.encode())

    def test_the_right_password_passes_every_check_of_other_makers(self):
        # Info-ZIP zip -P sets flag bit 3 (the check byte is the time's high byte), 7-Zip does not
        # (the CRC's); both as they come and inside an image, whose builder keeps the flags.
        files = {"a.txt": b"alpha\n" * 50, "sub/b.txt": b"beta\n", "c.bin": bytes(range(256)) * 4}
        for name, data in files.items():
            os.makedirs(os.path.dirname(self.path("tree", name)), exist_ok=True)
            self.write(os.path.join("tree", name), data)
        makers = {"infozip": (["zip", "-q", "-r", "-P", RIGHT, "../infozip.zip", "."], 8),
                  "7zz": (["7zz", "a", "-tzip", "-mem=ZipCrypto", "-p" + RIGHT, "-bd", "-bso0", "../7zz.zip", "."], 0)}
        for maker, (command, bit3) in makers.items():
            with self.subTest(maker=maker):
                self.tool(command, cwd=self.path("tree"))
                archive = self.path(maker + ".zip")
                self.sfxbuild("create", self.path(maker + ".exe"), archive, "--stub", STUB)
                for made in (archive, self.path(maker + ".exe")):
                    with open(made, "rb") as f:
                        data = f.read()
                    entries = encrypted_entries(data)
                    self.assertEqual(sorted(name for name, _, _ in entries), [b"a.txt", b"c.bin", b"sub/b.txt"])
                    with zipfile.ZipFile(made) as z:
                        self.assertEqual({i.flag_bits & 9 for i in z.infolist() if not i.is_dir()}, {1 | bit3})
                    for name, check, header in entries:
                        self.assertTrue(passes_check(RIGHT, check, header), name)
                    self.assertNotEqual(refused_password(made, every=True, stem=RIGHT), RIGHT)

    def test_an_archive_without_encrypted_files_has_nothing_to_refuse(self):
        with self.assertRaises(ValueError):
            refused_password(stored_zip([(b"folder/", b"", COLLIDING), (b"plain.txt", b"plain\n", None)]))


if __name__ == "__main__":
    unittest.main()
