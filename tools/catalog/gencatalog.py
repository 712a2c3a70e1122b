#!/usr/bin/env python3
"""Builds the stub's message catalogue and the password dialog template.

The catalogue is the numbered texts of messages.txt, each NUL-terminated, back to back in
number order in the OEM code page, followed by the main dialog template; the password
template is a stream of its own. Both are compressed into raw DEFLATE streams (no zlib header
or trailer) and written as C++ arrays, with the offsets of the entries and the sizes the
loader needs, into one generated source file.
"""
import argparse
import os
import re
import struct
import sys
import zlib

OEM_CODE_PAGE = "cp437"
MESSAGE_COUNT = 52          # slots 0..51; entry 52 is the main dialog template
DIALOG_COPY_SIZE = 1024     # start-up copies this much from the template's start
GUARD_BYTES = 2             # the loader's two guard bytes at the end of its block
PASSWORD_BLOCK_SIZE = 600   # the password prompt inflates into a block of this size

# Predefined window classes, stored by ordinal in a template.
CLASS_ORDINALS = {"BUTTON": 0x0080, "EDIT": 0x0081, "STATIC": 0x0082}
DS_SETFONT = 0x40
DS_SHELLFONT = 0x48         # DS_SETFONT | DS_FIXEDSYS: the shell's dialog font, scaled to the DPI
FW_NORMAL, DEFAULT_CHARSET = 400, 1

# Byte strings that must not occur in the stub's data: the archive signatures (the stub keeps
# only their tails) and the configuration marker, which must stand exactly once in the stub.
FORBIDDEN = [b"PK\x03\x04", b"PK\x01\x02", b"PK\x05\x06", b"PK\x07\x08", b"PK00",
             b"QZV\x01sfx\x02"]

ESCAPES = {"n": "\n", '"': '"', "\\": "\\"}


class SourceError(Exception):
    pass


def unquote(text, where):
    """The contents of a double-quoted string with the escapes \\n, \\" and \\\\."""
    if len(text) < 2 or text[0] != '"' or text[-1] != '"':
        raise SourceError(f"{where}: expected a text in double quotes")
    out, i, body = [], 0, text[1:-1]
    while i < len(body):
        c = body[i]
        if c == "\\":
            if i + 1 >= len(body) or body[i + 1] not in ESCAPES:
                raise SourceError(f"{where}: unknown escape in {text}")
            out.append(ESCAPES[body[i + 1]])
            i += 2
        elif c == '"':
            raise SourceError(f"{where}: a double quote in a text must be written \\\"")
        else:
            out.append(c)
            i += 1
    return "".join(out)


def read_messages(path):
    texts = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            m = re.fullmatch(r"(\d+) (\".*\")", line)
            if not m:
                raise SourceError(f"{path}:{number}: expected: NUMBER \"TEXT\"")
            n = int(m.group(1))
            if n in texts or n >= MESSAGE_COUNT:
                raise SourceError(f"{path}:{number}: message {n} repeated or out of range")
            texts[n] = unquote(m.group(2), f"{path}:{number}")
    missing = [n for n in range(MESSAGE_COUNT) if n not in texts]
    if missing:
        raise SourceError(f"{path}: messages missing: {missing}")
    return [texts[n] for n in range(MESSAGE_COUNT)]


TOKEN = re.compile(r'"(?:[^"\\]|\\.)*"|\S+')


def read_dialogs(path):
    dialogs, current = {}, None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            where = f"{path}:{number}"
            if not line.strip() or line.startswith("#"):
                continue
            t = TOKEN.findall(line)
            if t[0] == "dialog" and len(t) == 10:
                current = {"style": int(t[2], 0), "pos": [int(v) for v in t[3:7]],
                           "title": unquote(t[7], where), "points": int(t[8]),
                           "font": unquote(t[9], where), "controls": []}
                if current["style"] & DS_SHELLFONT != DS_SHELLFONT:
                    raise SourceError(f"{where}: a dialog here always has DS_SHELLFONT")
                dialogs[t[1]] = current
            elif t[0] == "control" and len(t) == 9 and current is not None:
                current["controls"].append({"id": int(t[1]), "class": t[2], "style": int(t[3], 0),
                                            "pos": [int(v) for v in t[4:8]],
                                            "text": unquote(t[8], where)})
            else:
                raise SourceError(f"{where}: not a dialog or control line")
    return dialogs


def wide(text):
    """A NUL-terminated string of 16-bit characters."""
    return text.encode("utf-16-le") + b"\0\0"


def dialog_template(d):
    """An extended dialog template (DLGTEMPLATEEX) with its font record and one
    DLGITEMTEMPLATEEX per control; DS_SHELLFONT takes effect only in this form.

    DLGTEMPLATEEX (26 bytes): version 1, signature 0xFFFF (WORDs), help id, extended style,
    style (DWORDs), item count (WORD), x, y, cx, cy (shorts); then the menu (WORD 0: none), the
    class (WORD 0: the dialog class), the title, and the font: point size, weight (WORDs),
    italic, character set (bytes), face name. Each item starts on a 4-byte boundary of the
    template: help id, extended style, style (DWORDs), x, y, cx, cy (shorts), id (DWORD) (24
    bytes), the class (0xFFFF and an ordinal, or a name), the text, and the size of creation
    data (WORD 0).
    """
    t = struct.pack("<HHIIIH4h", 1, 0xFFFF, 0, 0, d["style"], len(d["controls"]), *d["pos"])
    t += b"\0\0" + b"\0\0" + wide(d["title"])
    t += struct.pack("<HHBB", d["points"], FW_NORMAL, 0, DEFAULT_CHARSET) + wide(d["font"])
    for c in d["controls"]:
        t += b"\0" * (-len(t) % 4)
        t += struct.pack("<III4hI", 0, 0, c["style"], *c["pos"], c["id"])
        ordinal = CLASS_ORDINALS.get(c["class"])
        t += struct.pack("<HH", 0xFFFF, ordinal) if ordinal else wide(c["class"])
        t += wide(c["text"]) + b"\0\0"
    return t


def deflate_raw(data, what):
    """The smallest raw DEFLATE stream of data that holds none of the forbidden strings."""
    best = None
    for level in range(9, 0, -1):
        for strategy in (zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED):
            c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
            stream = c.compress(data) + c.flush()
            if any(s in stream for s in FORBIDDEN):
                continue
            if zlib.decompressobj(-15).decompress(stream) != data:
                raise SourceError(f"{what}: the stream does not inflate back")
            if best is None or len(stream) < len(best):
                best = stream
    if best is None:
        raise SourceError(f"{what}: every stream holds a forbidden byte string")
    return best


def c_array(name, data):
    lines = [f"uint8_t {name}[{len(data)}] = {{"]
    for i in range(0, len(data), 16):
        lines.append("  " + ", ".join(f"0x{b:02x}" for b in data[i:i + 16]) + ",")
    lines.append("};")
    return "\n".join(lines)


def generate(messages_path, dialogs_path):
    texts = read_messages(messages_path)
    dialogs = read_dialogs(dialogs_path)
    for name in ("main", "password"):
        if name not in dialogs:
            raise SourceError(f"{dialogs_path}: no dialog named {name}")

    offsets, text_part = [], b""
    for n, text in enumerate(texts):
        try:
            encoded = text.encode(OEM_CODE_PAGE)
        except UnicodeEncodeError as e:
            raise SourceError(f"message {n}: not in the OEM code page: {e}")
        if b"\0" in encoded:
            raise SourceError(f"message {n}: holds a NUL")
        offsets.append(len(text_part))
        text_part += encoded + b"\0"
    offsets.append(len(text_part))

    main = dialog_template(dialogs["main"])
    catalogue = text_part + main
    # The block holds the inflated catalogue, the 1024 bytes that start-up copies from the
    # template's start (longer than the template itself), and the two guard bytes behind both.
    block_size = max(len(catalogue), len(text_part) + DIALOG_COPY_SIZE) + GUARD_BYTES

    password = dialog_template(dialogs["password"])
    if len(password) > PASSWORD_BLOCK_SIZE:
        raise SourceError(f"password template of {len(password)} bytes exceeds its block")

    catalogue_stream = deflate_raw(catalogue, "catalogue")
    password_stream = deflate_raw(password, "password template")

    out = [
        "// generated by tools/catalog/gencatalog.py from image/messages.txt and",
        "// image/dialogs.txt: do not edit.",
        '#include "image/message_catalog.h"',
        "",
        f"// {len(texts)} texts in {len(text_part)} bytes, the main dialog template in {len(main)},",
        f"// compressed to {len(catalogue_stream)} bytes.",
        c_array("CatalogStream", catalogue_stream),
        f"const uint32_t CatalogStreamSize = {len(catalogue_stream)};",
        f"const uint32_t CatalogInflatedSize = {len(catalogue)};",
        f"const uint32_t CatalogBlockSize = {block_size};",
        "const uint32_t CatalogOffsets[CatalogEntries] = {",
    ]
    for i in range(0, len(offsets), 8):
        out.append("  " + ", ".join(str(o) for o in offsets[i:i + 8]) + ",")
    out += [
        "};",
        "",
        f"// The password prompt's template, {len(password)} bytes compressed to {len(password_stream)}.",
        c_array("PasswordTemplateStream", password_stream),
        f"const uint32_t PasswordTemplateStreamSize = {len(password_stream)};",
        f"const uint32_t PasswordTemplateSize = {len(password)};",
        "",
    ]
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--messages", required=True)
    ap.add_argument("--dialogs", help="the dialog templates (default: dialogs.txt beside --messages)")
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    dialogs = a.dialogs or os.path.join(os.path.dirname(a.messages), "dialogs.txt")
    try:
        text = generate(a.messages, dialogs)
    except (SourceError, OSError) as e:
        print(f"gencatalog: {e}", file=sys.stderr)
        return 1
    os.makedirs(os.path.dirname(os.path.abspath(a.out)), exist_ok=True)
    with open(a.out, "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
