"""A reader of a PE image's base relocation table, written here from the file format, and a
rebaser that applies it in the file, as a loader applies it in memory.

    layout(data)            Layout: machine, PE32+ or not, image base, size of image, DLL
                            characteristics, file characteristics, sections, relocation directory
    relocations(data)       [(rva, kind), ...] of every entry but the padding (kind 0)
    rebased(data, base)     the image moved to `base`: every relocated address shifted, ImageBase set
"""
import dataclasses
import struct

IMAGE_FILE_RELOCS_STRIPPED = 0x0001
REL_ABSOLUTE, REL_HIGHLOW, REL_DIR64 = 0, 3, 10
OPTIONAL_PE32, OPTIONAL_PE32_PLUS = 0x10B, 0x20B
BASE_RELOCATION_DIRECTORY = 5


@dataclasses.dataclass
class Section:
    name: str
    virtual_size: int
    virtual_address: int
    raw_size: int
    raw_pointer: int


@dataclasses.dataclass
class Layout:
    pe32_plus: bool
    file_characteristics: int
    image_base: int
    image_base_offset: int
    size_of_image: int
    dll_characteristics: int
    sections: list
    relocation_directory: tuple  # (rva, size)

    def section_at(self, rva):
        for s in self.sections:
            if s.virtual_address <= rva < s.virtual_address + max(s.virtual_size, s.raw_size):
                return s
        return None

    def file_offset(self, rva, length=1):
        """Where the `length` bytes at `rva` are stored; None when they are not all in the file."""
        s = self.section_at(rva)
        if s is None or rva + length > s.virtual_address + min(s.virtual_size, s.raw_size):
            return None
        return s.raw_pointer + rva - s.virtual_address


def layout(data):
    pe = struct.unpack_from("<I", data, 60)[0]
    assert data[pe:pe + 4] == b"PE\0\0", "no PE signature"
    count, = struct.unpack_from("<H", data, pe + 6)
    optional_size, file_characteristics = struct.unpack_from("<HH", data, pe + 20)
    opt = pe + 24
    magic, = struct.unpack_from("<H", data, opt)
    assert magic in (OPTIONAL_PE32, OPTIONAL_PE32_PLUS), f"optional header magic {magic:#x}"
    plus = magic == OPTIONAL_PE32_PLUS
    base_offset = opt + 24 if plus else opt + 28
    base = struct.unpack_from("<Q" if plus else "<I", data, base_offset)[0]
    size_of_image, = struct.unpack_from("<I", data, opt + 56)
    dll, = struct.unpack_from("<H", data, opt + 70)
    directories = opt + (112 if plus else 96)
    directory = struct.unpack_from("<II", data, directories + 8 * BASE_RELOCATION_DIRECTORY)
    table = opt + optional_size
    sections = []
    for i in range(count):
        name, vsize, va, rsize, rptr = struct.unpack_from("<8sIIII", data, table + 40 * i)
        sections.append(Section(name.rstrip(b"\0").decode("latin-1"), vsize, va, rsize, rptr))
    return Layout(plus, file_characteristics, base, base_offset, size_of_image, dll, sections, directory)


def relocations(data):
    """Every entry of the table as (rva, kind), padding left out. The blocks must fill the
    directory exactly, each a 4 KiB page with a whole number of entries."""
    img = layout(data)
    rva, size = img.relocation_directory
    if size == 0:
        return []
    at = img.file_offset(rva, size)
    assert at is not None, "the relocation table is not stored in the file"
    out, end = [], at + size
    while at < end:
        page, block = struct.unpack_from("<II", data, at)
        assert page % 4096 == 0, f"block page {page:#x} is not page aligned"
        assert block >= 8 and block % 2 == 0 and at + block <= end, f"block of {block} bytes at {at:#x}"
        for i in range((block - 8) // 2):
            entry, = struct.unpack_from("<H", data, at + 8 + 2 * i)
            if entry >> 12 != REL_ABSOLUTE:
                out.append((page + (entry & 0xFFF), entry >> 12))
        at += block
    return out


def rebased(data, new_base):
    """The image as a loader would have it at `new_base`, with ImageBase saying so: the file
    then loads there without relocation, and any absolute address the table missed still
    points at the old base."""
    img = layout(data)
    delta = new_base - img.image_base
    out = bytearray(data)
    for rva, kind in relocations(data):
        width, fmt = {REL_HIGHLOW: (4, "<I"), REL_DIR64: (8, "<Q")}[kind]
        at = img.file_offset(rva, width)
        assert at is not None, f"relocation at {rva:#x} is not in the file"
        value, = struct.unpack_from(fmt, out, at)
        struct.pack_into(fmt, out, at, (value + delta) % (1 << (8 * width)))
    struct.pack_into("<Q" if img.pe32_plus else "<I", out, img.image_base_offset, new_base)
    return bytes(out)
