"""ZIP64 forms for the seed scripts: archives whose entries carry the local ZIP64 field as
Python's zipfile writes it when told to (with 24-byte descriptors when streamed), and an end
record turned into markers behind a ZIP64 end record and its locator."""
import io
import struct
import zipfile


class Unseekable(io.RawIOBase):
    """A pipe, for zipfile: it then writes data descriptors (24 bytes behind ZIP64 sizes)."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def forced_zip64(text, streamed=False):
    """a.txt holding text and b/c.bin, each with the local ZIP64 field."""
    sink = Unseekable() if streamed else io.BytesIO()
    with zipfile.ZipFile(sink, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in (("a.txt", text), ("b/c.bin", bytes(range(200)))):
            with z.open(zipfile.ZipInfo(name, date_time=(2004, 5, 6, 7, 8, 10)), "w", force_zip64=True) as f:
                f.write(data)
    return bytes(sink.data) if streamed else sink.getvalue()


def with_zip64_end(data):
    """The archive with a ZIP64 end record and its locator in front of its end record, whose
    count, size and offset become markers."""
    eocd = data.rindex(b"PK\x05\x06")
    count, size, offset = struct.unpack_from("<HII", data, eocd + 10)
    record = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, size, offset)
    locator = struct.pack("<IIQI", 0x07064B50, 0, eocd, 1)
    end = data[eocd:eocd + 8] + struct.pack("<HHII", 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF) + data[eocd + 20:]
    return data[:eocd] + record + locator + end
