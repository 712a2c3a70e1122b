#!/usr/bin/env python3
"""Seed streams for the decoder's fuzz targets, written into a folder given on the command line.

Raw DEFLATE streams made by zlib (every level, every strategy) and by 7-Zip's deflate encoder,
over small samples of text, binary records, random bytes and repeated patterns; a few of them
cut short or with a flipped bit; and streams written bit by bit for the cases no encoder makes
(reserved block type, stored blocks with a bad or empty length, over-long counts, invalid fixed
symbols, a single one-bit distance code, a match across the window end).

    inflate_seeds.py OUTDIR [--memory]

With --memory every seed starts with two bytes of output block size (little-endian), as the
memory-mode target reads them.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zlib


def samples():
    rnd = random.Random(1951)
    words = ["".join(rnd.choice("etaoinshrdlu") for _ in range(rnd.randint(1, 8))) for _ in range(300)]
    text = " ".join(rnd.choice(words) for _ in range(1500)).encode()
    records = b"".join(
        i.to_bytes(4, "little") + (1000 + i * 3).to_bytes(4, "little") + b"TAG" + bytes([i % 7]) for i in range(600))
    noise = bytes(rnd.getrandbits(8) for _ in range(3000))
    pattern = (b"abcabcabd" * 300) + bytes(2000) + b"z" * 700
    return {"text": text, "binary": records, "random": noise, "repeats": pattern, "empty": b"", "one": b"Q"}


def zlib_raw(data, level, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
    return c.compress(data) + c.flush()


def sevenzip_raw(data, level, folder):
    source = os.path.join(folder, "in.bin")
    target = os.path.join(folder, "out.gz")
    with open(source, "wb") as f:
        f.write(data)
    if os.path.exists(target):
        os.remove(target)
    subprocess.run(["7zz", "a", "-tgzip", "-mx=%d" % level, target, source], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    member = open(target, "rb").read()
    flags = member[3]
    at = 10
    if flags & 4:
        at += 2 + int.from_bytes(member[at:at + 2], "little")
    if flags & 8:
        at = member.index(b"\0", at) + 1
    if flags & 16:
        at = member.index(b"\0", at) + 1
    if flags & 2:
        at += 2
    return member[at:-8]


class BitWriter:
    """DEFLATE's bit order: fields from their lowest bit, Huffman codes from their highest."""

    def __init__(self):
        self.bits = []

    def field(self, value, count):
        self.bits += [(value >> i) & 1 for i in range(count)]
        return self

    def code(self, code, length):
        self.bits += [(code >> (length - 1 - i)) & 1 for i in range(length)]
        return self

    def align(self):
        while len(self.bits) % 8:
            self.bits.append(0)
        return self

    def data(self):
        padded = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(sum(padded[i + j] << j for j in range(8)) for i in range(0, len(padded), 8))


def fixed_literal(w, symbol):
    if symbol < 144:
        w.code(0x30 + symbol, 8)
    elif symbol < 256:
        w.code(0x190 + symbol - 144, 9)
    elif symbol < 280:
        w.code(symbol - 256, 7)
    else:
        w.code(0xC0 + symbol - 280, 8)


def canonical(lengths):
    codes, code, nxt = [0] * len(lengths), 0, {}
    for length in range(1, 17):
        code = (code + sum(1 for l in lengths if l == length - 1 and l > 0)) << 1
        nxt[length] = code
    for symbol, length in enumerate(lengths):
        if length:
            codes[symbol] = nxt[length]
            nxt[length] += 1
    return codes


ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]


def dynamic_header(w, lit, dist):
    cl = [4] * 13 + [5] * 6
    codes = canonical(cl)
    w.field(len(lit) - 257, 5).field(len(dist) - 1, 5).field(15, 4)
    for s in ORDER:
        w.field(cl[s], 3)
    for length in lit + dist:
        w.code(codes[length], cl[length])


def handmade():
    seeds = {}
    seeds["type3"] = BitWriter().field(1, 1).field(3, 2).field(0, 16).data()
    w = BitWriter().field(1, 1).field(0, 2).align().field(3, 16).field(0xFEFC, 16)
    seeds["stored_bad_complement"] = w.data() + b"xyz"
    seeds["stored_empty"] = BitWriter().field(1, 1).field(0, 2).align().field(0, 16).field(0xFFFF, 16).data()
    w = BitWriter().field(0, 1).field(1, 2)
    fixed_literal(w, ord("A"))
    fixed_literal(w, 256)
    w.field(1, 1).field(0, 2).align().field(2, 16).field(0xFFFD, 16)
    seeds["stored_mid_byte"] = w.data() + b"BC"
    for hlit, hdist in ((30, 0), (31, 0), (0, 30), (0, 31)):
        w = BitWriter().field(1, 1).field(2, 2).field(hlit, 5).field(hdist, 5).field(15, 4)
        for _ in range(19):
            w.field(4, 3)
        seeds["counts_%d_%d" % (hlit, hdist)] = w.data()
    for symbol, dist in ((286, None), (287, None), (257, 30), (257, 31)):
        w = BitWriter().field(1, 1).field(1, 2)
        fixed_literal(w, ord("q"))
        fixed_literal(w, symbol)
        if dist is not None:
            w.code(dist, 5)
        w.field(0, 13)
        fixed_literal(w, 256)
        seeds["fixed_%d_%s" % (symbol, dist)] = w.data()
    w = BitWriter().field(1, 1).field(1, 2)
    fixed_literal(w, ord("x"))
    fixed_literal(w, 285)
    w.code(0, 5)
    fixed_literal(w, 256)
    seeds["distance1_length258"] = w.data()
    lit = [0] * 286
    for c in range(ord("a"), ord("h")):
        lit[c] = 3
    lit[256] = lit[257] = 4
    for name, dist in (("one_bit_distance", [0, 0, 1]), ("distance_1_2", [0, 0, 1, 2]), ("no_distance", [0])):
        w = BitWriter().field(1, 1).field(2, 2)
        dynamic_header(w, lit, dist)
        lc = canonical(lit)
        for c in b"abc":
            w.code(lc[c], lit[c])
        w.code(lc[257], 4)
        dc = canonical(dist)
        if len(dist) > 2 and dist[2]:
            w.code(dc[2], dist[2])
        w.code(lc[256], 4)
        seeds["dynamic_" + name] = w.data()
    rnd = random.Random(7)
    w = BitWriter().field(0, 1).field(0, 2).align().field(32778, 16).field(32778 ^ 0xFFFF, 16)
    for _ in range(32778):
        w.field(rnd.getrandbits(8), 8)
    w.field(1, 1).field(1, 2)
    fixed_literal(w, 285)
    w.code(8, 5).field(3, 3)
    fixed_literal(w, 256)
    seeds["match_across_window_end"] = w.data()
    return seeds


def main():
    out = sys.argv[1]
    memory = "--memory" in sys.argv[2:]
    os.makedirs(out, exist_ok=True)
    if shutil.which("7zz") is None:
        sys.exit("inflate_seeds.py: 7zz (7-Zip) is needed for the seed corpus")
    seeds = handmade()
    strategies = {"default": zlib.Z_DEFAULT_STRATEGY, "filtered": zlib.Z_FILTERED,
                  "huffman": zlib.Z_HUFFMAN_ONLY, "rle": zlib.Z_RLE, "fixed": zlib.Z_FIXED}
    with tempfile.TemporaryDirectory() as folder:
        for kind, data in samples().items():
            for level in range(10):
                seeds["zlib_%s_level%d" % (kind, level)] = zlib_raw(data, level)
            for name, strategy in strategies.items():
                seeds["zlib_%s_%s" % (kind, name)] = zlib_raw(data, 6, strategy)
            for level in (1, 9):
                seeds["7zip_%s_mx%d" % (kind, level)] = sevenzip_raw(data, level, folder)
    rnd = random.Random(3)
    for name in [n for n in seeds if n.startswith("zlib_text") or n.startswith("zlib_binary")]:
        stream = seeds[name]
        if len(stream) > 4:
            seeds[name + "_cut"] = stream[:rnd.randrange(1, len(stream))]
            flipped = bytearray(stream)
            flipped[rnd.randrange(len(stream))] ^= 1 << rnd.randrange(8)
            seeds[name + "_flipped"] = bytes(flipped)
    for name, stream in seeds.items():
        if memory:
            stream = rnd.choice((0, 1, 414, 4295, 40000, 65535)).to_bytes(2, "little") + stream
        with open(os.path.join(out, name), "wb") as f:
            f.write(stream)


if __name__ == "__main__":
    main()
