"""Traditional ZIP encryption as the tests need it: the three keys, and a password the stub is
sure to refuse for a given archive or image.

Each encrypted entry starts with a 12-byte header whose first 11 bytes its maker drew at random;
the last one, decrypted, must equal the entry's check byte (the high byte of the local header's
CRC, or of its DOS time when flag bit 3 is set). A wrong password passes that test about once in
256 archives, and the stub then goes on to decrypt noise and ends with another message. A test
that means "a wrong password" takes refused_password(image) in place of a fixed word.
"""
import struct
import zlib

LOCAL_SIGNATURE = b"PK\x03\x04"
FLAG_ENCRYPTED, FLAG_DESCRIPTOR = 0x1, 0x8
HEADER_SIZE = 12


class Keys:
    def __init__(self, password):
        self.keys = [0x12345678, 0x23456789, 0x34567890]
        for c in password.encode() if isinstance(password, str) else password:
            self.update(c)

    @staticmethod
    def _crc_step(register, byte):
        # zlib's crc32 conditions the register on the way in and out; the cipher uses it bare.
        return zlib.crc32(bytes([byte]), register ^ 0xFFFFFFFF) ^ 0xFFFFFFFF

    def update(self, plain):
        k = self.keys
        k[0] = self._crc_step(k[0], plain)
        k[1] = ((k[1] + (k[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        k[2] = self._crc_step(k[2], k[1] >> 24)

    def stream_byte(self):
        t = (self.keys[2] | 2) & 0xFFFF
        return ((t * (t ^ 1)) >> 8) & 0xFF

    def decrypt(self, data):
        out = bytearray()
        for c in data:
            p = c ^ self.stream_byte()
            self.update(p)
            out.append(p)
        return bytes(out)

    def encrypt(self, data):
        out = bytearray()
        for p in data:
            out.append(p ^ self.stream_byte())
            self.update(p)
        return bytes(out)


def encrypted_entries(data, start=None):
    """(name, check byte, encryption header) of each encrypted file entry (folders are passed
    over, as the stub passes them over), in walk order: the local records from `start`, or from
    the first local record signature (the stub holds none of its own, so in an image that is the
    archive's start; a spanned set's parts joined in order walk as one archive). Local headers
    must hold the compressed sizes, as every image the builder writes does."""
    at = data.find(LOCAL_SIGNATURE) if start is None else start
    found = []
    while at >= 0 and data[at:at + 4] == LOCAL_SIGNATURE:
        flags, mod_time, crc, size, name_length, extra_length = struct.unpack_from("<2xH2xH2xII4xHH", data, at + 4)
        name = data[at + 30:at + 30 + name_length]
        data_at = at + 30 + name_length + extra_length
        if flags & FLAG_DESCRIPTOR and size == 0:
            raise ValueError(f"entry {name!r} leaves its size to a descriptor: build the image first")
        if flags & FLAG_ENCRYPTED and not name.endswith((b"/", b"\\")):
            check = (mod_time >> 8 if flags & FLAG_DESCRIPTOR else crc >> 24) & 0xFF
            found.append((name, check, data[data_at:data_at + HEADER_SIZE]))
        at = data_at + size
        if flags & FLAG_DESCRIPTOR:
            # With or without its signature, and 16 or 24 bytes long (ZIP64).
            signed = data[at:at + 4] == b"PK\x07\x08"
            at += 4 * signed + 12
            if data[at:at + 4] != LOCAL_SIGNATURE and data[at + 8:at + 12] == LOCAL_SIGNATURE:
                at += 8
    return found


def passes_check(password, check, header):
    """Whether the password's key stream decrypts the header's last byte to the check byte."""
    return Keys(password).decrypt(header)[-1] == check


def refused_password(archive, every=False, start=None, stem="wrong"):
    """The first of stem, stem1, stem2, ... that the check refuses for the first encrypted file
    entry the stub meets in `archive` (a path, bytes, or a spanned set's parts as a list of
    paths), or with every=True for each encrypted entry."""
    if isinstance(archive, (list, tuple)):
        data = b"".join(open(part, "rb").read() for part in archive)
    elif isinstance(archive, (bytes, bytearray)):
        data = bytes(archive)
    else:
        with open(archive, "rb") as f:
            data = f.read()
    entries = encrypted_entries(data, start)
    if not entries:
        raise ValueError("no encrypted file entry to refuse a password")
    if not every:
        entries = entries[:1]
    for n in range(1000):
        candidate = stem + (str(n) if n else "")
        if not any(passes_check(candidate, check, header) for _, check, header in entries):
            return candidate
    raise ValueError("every candidate passes some entry's check")
