#!/usr/bin/env python3
"""Instructions per output byte of the decoders, counted by callgrind.

Two corpora are taken from this machine's own files (not committed): real text (the plain-text
files under /usr/share/doc and /usr/include) and ELF binaries (under /usr/bin and /usr/lib),
each cut to 8 MiB; the bench's synthetic text and binary corpora are added with --synthetic.
Each is compressed with zlib at its default level and decoded once by `inflate_bench --count`;
callgrind counts only the decode (DecodeForCount). Prints one line per corpus:
  CORPUS: ours X, ours in memory mode Y, zlib Z, libdeflate W instructions per byte
"""
import argparse
import os
import re
import subprocess
import tempfile

CorpusSize = 8 << 20


def gather(roots, want, size):
    """Concatenates the files under roots (sorted paths) that want() accepts, up to size bytes."""
    out = bytearray()
    for root in roots:
        for folder, dirs, files in os.walk(root):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(folder, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                try:
                    with open(path, 'rb') as f:
                        data = f.read(size - len(out))
                except OSError:
                    continue
                if data and want(data):
                    out += data
                    if len(out) >= size:
                        return bytes(out)
    return bytes(out)


def is_text(data):
    if b'\0' in data or data[:2] == b'\x1f\x8b':
        return False
    try:
        data.decode('utf-8')
    except UnicodeDecodeError:
        return False
    return True


def is_elf(data):
    return data[:4] == b'\x7fELF'


def count(bench, decoder, path):
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, 'callgrind.out')
        subprocess.run(['valgrind', '--tool=callgrind', '--callgrind-out-file=' + out,
                        '--toggle-collect=*DecodeForCount*', bench, '--count', decoder, path],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(out) as f:
            text = f.read()
    match = re.search(r'^(?:summary|totals): (\d+)', text, re.M)
    return int(match.group(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--bench', required=True, help='the inflate_bench program')
    parser.add_argument('--work', required=True, help='where the corpora are kept')
    parser.add_argument('--synthetic', action='store_true', help="also the bench's own text and binary")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    corpora = [('real text', 'text', ['/usr/share/doc', '/usr/include'], is_text),
               ('ELF binaries', 'elf', ['/usr/bin', '/usr/lib'], is_elf)]
    paths = []
    for title, name, roots, want in corpora:
        path = os.path.join(args.work, name)
        if not os.path.exists(path) or os.path.getsize(path) == 0:
            with open(path, 'wb') as f:
                f.write(gather(roots, want, CorpusSize))
        paths.append((title, path))
    if args.synthetic:
        for kind in ('text', 'binary'):
            path = os.path.join(args.work, 'synthetic-' + kind)
            subprocess.run([args.bench, '--write-corpus', kind, path], check=True)
            paths.append(("the bench's " + kind, path))
    for title, path in paths:
        size = os.path.getsize(path)
        figures = {d: count(args.bench, d, path) / size for d in ('ours', 'ours-memory', 'zlib', 'libdeflate')}
        print('%s (%d bytes): ours %.2f, ours in memory mode %.2f, zlib %.2f, libdeflate %.2f instructions per byte'
              % (title, size, figures['ours'], figures['ours-memory'], figures['zlib'], figures['libdeflate']),
              flush=True)


if __name__ == '__main__':
    main()
