"""A reader of PE resources written here from the file format (not from the builder's code), for
tests that read back what the builder wrote into an image: the version resource, the manifest,
the icon group and its images, and the DLL characteristics of the optional header.

    resources(data)        {(type, name, language): bytes}; type and name are ids or strings
    version_info(blob)     ({"file": (a, b, c, d), "product": (...)}, {key: text})
    icon_group(res)        [(entry of 12 bytes as a dict, image bytes), ...] of the first group
    parse_ico(data)        [(entry as a dict, image bytes), ...] of an .ico file
"""
import struct

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
NX_COMPAT, DYNAMIC_BASE, HIGH_ENTROPY_VA = 0x100, 0x40, 0x20


def _headers(data):
    pe = struct.unpack_from("<I", data, 60)[0]
    assert data[pe:pe + 4] == b"PE\0\0"
    opt = pe + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    directories = opt + (96 if magic == 0x10B else 112)
    table = opt + struct.unpack_from("<H", data, pe + 20)[0]
    count = struct.unpack_from("<H", data, pe + 6)[0]
    sections = [struct.unpack_from("<8sIIII", data, table + 40 * i) for i in range(count)]
    return opt, directories, sections


def dll_characteristics(data):
    opt, _, _ = _headers(data)
    return struct.unpack_from("<H", data, opt + 70)[0]


def size_of_initialized_data(data):
    opt, _, _ = _headers(data)
    return struct.unpack_from("<I", data, opt + 8)[0]


def resource_directory(data):
    """(rva, size) of data directory 2."""
    _, directories, _ = _headers(data)
    return struct.unpack_from("<II", data, directories + 16)


def _file_offset(sections, rva):
    for _, vsize, va, rsize, rptr in sections:
        if va <= rva < va + max(vsize, rsize):
            return rptr + rva - va
    raise AssertionError(f"RVA {rva:#x} lies in no section")


def resources(data):
    _, _, sections = _headers(data)
    rva, _ = resource_directory(data)
    base = _file_offset(sections, rva)
    out = {}

    def key(raw):
        if not raw & 0x80000000:
            return raw
        at = base + (raw & 0x7FFFFFFF)
        length = struct.unpack_from("<H", data, at)[0]
        return data[at + 2:at + 2 + 2 * length].decode("utf-16-le")

    def walk(offset, path):
        named, ids = struct.unpack_from("<HH", data, base + offset + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + offset + 16 + 8 * i)
            here = path + (key(name),)
            if target & 0x80000000:
                walk(target & 0x7FFFFFFF, here)
            else:
                data_rva, size = struct.unpack_from("<II", data, base + target)
                at = _file_offset(sections, data_rva)
                out[here] = data[at:at + size]

    walk(0, ())
    return out


def first(res, rtype):
    for (t, name, lang), blob in sorted(res.items(), key=lambda kv: str(kv[0])):
        if t == rtype:
            return blob
    return None


def version_info(blob):
    fixed, strings = {}, {}

    def node(at, depth):
        length, value_length, kind = struct.unpack_from("<HHH", blob, at)
        end = at + length
        p = at + 6
        k = p
        while blob[k:k + 2] != b"\0\0":
            k += 2
        name = blob[p:k].decode("utf-16-le")
        p = (k + 2 + 3) & ~3
        size = value_length * 2 if kind == 1 else value_length
        value = blob[p:p + size]
        if depth == 0:
            assert name == "VS_VERSION_INFO"
            signature, _, fms, fls, pms, pls = struct.unpack_from("<IIIIII", value)
            assert signature == 0xFEEF04BD
            fixed["file"] = (fms >> 16, fms & 0xFFFF, fls >> 16, fls & 0xFFFF)
            fixed["product"] = (pms >> 16, pms & 0xFFFF, pls >> 16, pls & 0xFFFF)
        if depth == 3 and kind == 1:
            strings[name] = value.decode("utf-16-le").rstrip("\0")
        p = (p + size + 3) & ~3
        while p < end:
            p = node(p, depth + 1)
        return (end + 3) & ~3

    node(0, 0)
    return fixed, strings


def _entry(raw):
    width, height, colours, _, planes, bits, size = struct.unpack_from("<BBBBHHI", raw)
    return dict(width=width or 256, height=height or 256, colours=colours, planes=planes, bits=bits, size=size)


def icon_group(res):
    group = first(res, RT_GROUP_ICON)
    _, kind, count = struct.unpack_from("<HHH", group)
    assert kind == 1
    out = []
    for i in range(count):
        at = 6 + 14 * i
        icon_id = struct.unpack_from("<H", group, at + 12)[0]
        image = [blob for (t, name, _), blob in res.items() if t == RT_ICON and name == icon_id]
        assert len(image) == 1, f"icon {icon_id} of the group is missing"
        out.append((_entry(group[at:at + 12]), image[0]))
    return out


def parse_ico(data):
    _, kind, count = struct.unpack_from("<HHH", data)
    assert kind == 1
    out = []
    for i in range(count):
        at = 6 + 16 * i
        size, offset = struct.unpack_from("<II", data, at + 8)
        out.append((_entry(data[at:at + 12]), data[offset:offset + size]))
    return out
