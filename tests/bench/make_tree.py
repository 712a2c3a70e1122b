"""Makes the benchmark tree: a deterministic folder of a few hundred MB and thousands of files
that compresses like a real software distribution.

    python3 make_tree.py FOLDER [--megabytes N]

The folder is made once and reused: a file FOLDER.complete beside it names the generator version
and size, and a second call with the same ones does nothing. The mix, by bytes:

    source code     many small files (1-60 KB): identifiers, keywords, indentation, comments
    documentation   prose of a Zipf-distributed vocabulary, some of it as HTML
    binaries        object-code-like records: repeated idioms with changed operands, tables
                    of little-endian integers, strings, zero padding
    media           random bytes (pictures and archives already compressed): stored entries
    empty files and empty folders here and there

Every file's bytes come from one seeded generator, so the tree is the same on every machine
with the same Python.
"""
import argparse
import os
import random
import shutil
import struct
import sys

VERSION = 1
SEED = 20261213

WORDS = ("the of and to in a is that for it as was with be by on not he this are or his from at which "
         "but have an they you were her she there been one all we their has would when if so no what "
         "archive folder window entry file data stream table block header record program build target "
         "compress extract install update version option value number system memory disk drive path "
         "error message dialog button progress meter password check offset length signature section "
         "image stub builder library function return pointer buffer string index count total begin end "
         "after before during within without between through under over again further then once here "
         "small large first last next previous every each both few more most other some such only own "
         "same than too very can will just should now").split()
IDENTS = ("size count offset buffer index result value data entry name path file folder stream table "
          "block window input output header record flags mode state length total position limit start "
          "end next first last code bits crc key handle error status options config item node list "
          "map set queue writer reader source target image section archive").split()
KEYWORDS = ("if else for while return const static void int uint32_t uint8_t size_t bool auto struct "
            "class namespace switch case break continue inline template typename").split()


def zipf_weights(n, s=1.1):
    return [1.0 / (i + 1) ** s for i in range(n)]


class Maker:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.word_weights = zipf_weights(len(WORDS))
        self.idioms = [self.rng.randbytes(self.rng.randint(8, 96)) for _ in range(400)]
        self.idiom_weights = zipf_weights(len(self.idioms), 0.9)

    def prose(self, size):
        rng = self.rng
        parts, total = [], 0
        while total < size:
            words = rng.choices(WORDS, self.word_weights, k=rng.randint(6, 24))
            sentence = " ".join(words).capitalize() + rng.choice([". ", ". ", ".\n", ", ", "? ", ".\n\n"])
            parts.append(sentence)
            total += len(sentence)
        return "".join(parts).encode()[:size]

    def html(self, size):
        rng = self.rng
        parts, total = ["<html><head><title>Manual</title></head><body>\n"], 0
        while total < size:
            tag = rng.choice(["p", "p", "li", "h2", "td"])
            text = self.prose(rng.randint(40, 400)).decode()
            line = f'<{tag} class="{rng.choice(IDENTS)}">{text}</{tag}>\n'
            parts.append(line)
            total += len(line)
        return "".join(parts).encode()[:size]

    def source(self, size):
        rng = self.rng
        lines, total, depth = [], 0, 0
        while total < size:
            kind = rng.random()
            indent = "  " * depth
            if kind < 0.12:
                line = f"{indent}// {self.prose(rng.randint(20, 90)).decode().strip()}"
            elif kind < 0.22 and depth < 5:
                line = f"{indent}{rng.choice(['if', 'for', 'while'])} ({rng.choice(IDENTS)} {rng.choice(['<', '!=', '=='])} {rng.choice(IDENTS)}_{rng.randint(0, 9)}) {{"
                depth += 1
            elif kind < 0.32 and depth > 0:
                depth -= 1
                line = "  " * depth + "}"
            elif kind < 0.40:
                line = f"{indent}{rng.choice(KEYWORDS)} {rng.choice(IDENTS)}{rng.choice(IDENTS).capitalize()} = {rng.randint(0, 65535)};"
            elif kind < 0.45:
                line = ""
            else:
                args = ", ".join(rng.choice(IDENTS) for _ in range(rng.randint(0, 4)))
                line = f"{indent}{rng.choice(IDENTS)}{rng.choice(IDENTS).capitalize()} = {rng.choice(IDENTS).capitalize()}({args});"
            lines.append(line)
            total += len(line) + 1
        return ("\n".join(lines) + "\n").encode()[:size]

    def binary(self, size):
        rng = self.rng
        out, total = [], 0
        while total < size:
            kind = rng.random()
            if kind < 0.6:
                idiom = bytearray(rng.choices(self.idioms, self.idiom_weights)[0])
                for _ in range(rng.randint(0, 3)):
                    idiom[rng.randrange(len(idiom))] = rng.randrange(256)
                piece = bytes(idiom)
            elif kind < 0.8:
                base = rng.randrange(1 << 20)
                piece = b"".join(struct.pack("<I", base + 16 * i + rng.randrange(8)) for i in range(rng.randint(4, 64)))
            elif kind < 0.9:
                piece = (rng.choice(IDENTS) + "_" + rng.choice(IDENTS) + "\0").encode()
            else:
                piece = bytes(rng.randint(4, 256))
            out.append(piece)
            total += len(piece)
        return b"".join(out)[:size]

    def media(self, size):
        return self.rng.randbytes(size)


def file_size(rng, low, high):
    """Sizes spread evenly on a log scale between low and high bytes."""
    return int(low * (high / low) ** rng.random())


def make(folder, megabytes):
    maker = Maker(SEED)
    rng = maker.rng
    budget = megabytes * 1_000_000
    # Shares of the bytes and the files' size ranges.
    kinds = [
        ("src", 0.30, maker.source, (1_000, 60_000), ".cpp"),
        ("doc", 0.20, maker.prose, (2_000, 400_000), ".txt"),
        ("html", 0.08, maker.html, (5_000, 200_000), ".html"),
        ("bin", 0.27, maker.binary, (10_000, 6_000_000), ".dll"),
        ("media", 0.15, maker.media, (20_000, 3_000_000), ".jpg"),
    ]
    files = 0
    for kind, share, generate, (low, high), ext in kinds:
        kind_budget, made, n = int(budget * share), 0, 0
        while made < kind_budget:
            sub = os.path.join(folder, kind, f"part{n // 200:02d}", f"group{(n // 25) % 8}")
            os.makedirs(sub, exist_ok=True)
            size = min(file_size(rng, low, high), kind_budget - made)
            with open(os.path.join(sub, f"{rng.choice(IDENTS)}_{n:05d}{ext}"), "wb") as f:
                f.write(generate(size))
            made += size
            n += 1
            files += 1
            if n % 97 == 0:
                open(os.path.join(sub, f"empty_{n:05d}.txt"), "wb").close()
                os.makedirs(os.path.join(sub, f"unused_{n:05d}"), exist_ok=True)
                files += 1
    return files


def make_once(folder, megabytes):
    stamp = folder.rstrip("/") + ".complete"
    wanted = f"version {VERSION}, {megabytes} MB\n"
    if os.path.exists(stamp) and open(stamp).read() == wanted:
        return
    shutil.rmtree(folder, ignore_errors=True)
    if os.path.exists(stamp):
        os.remove(stamp)
    print(f"make_tree: generating {megabytes} MB into {folder} (once)", file=sys.stderr, flush=True)
    files = make(folder, megabytes)
    with open(stamp, "w") as f:
        f.write(wanted)
    print(f"make_tree: {files} files", file=sys.stderr, flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--megabytes", type=int, default=300)
    args = parser.parse_args()
    make_once(args.folder, args.megabytes)


if __name__ == "__main__":
    main()
