#!/usr/bin/env python3
"""Writes the archive fuzzer's seed inputs: descriptions that reach every record and trailer field.

The layout is the one fuzz_archive.cpp reads: mode, operations, member count, the members (name,
path, data, repeat, field changes), trailer changes, then optional bytes after the registry.
Usage: seeds.py CORPUS_DIR [RAW_ARCHIVE...]  (raw archives are kept as raw-mode seeds)
"""
import os
import struct
import sys

WITH_PATH, CHECK_CRC, COMPRESSED_REGISTRY, WRONG_CRC, RAW, GARBAGE = 1, 2, 4, 8, 16, 32
ADD, TWICE, HOSTILE, SMALL = 1, 2, 4, 8
T_UNCOMPRESSED, T_STORED_SIZE, T_OFFSET, T_CRC, T_STORED_FLAG, T_LEVEL, COMPRESS = 1, 2, 4, 8, 16, 32, 64


def level(n):
    return n << 6


def u32(v):
    return struct.pack('<I', v & 0xffffffff)


def member(name, path=b'', data=b'', repeat=0, tweaks=0, values=b''):
    return (bytes([len(name)]) + name + bytes([len(path)]) + path + struct.pack('<H', len(data)) + data +
            bytes([repeat, tweaks]) + values)


def seed(mode, ops, members, trailer=0, trailer_values=b'', garbage=b''):
    out = bytes([mode, ops, len(members)]) + b''.join(members) + bytes([trailer]) + trailer_values
    if mode & GARBAGE:
        out += bytes([len(garbage)]) + garbage
    return out


TEXT = b'Nowak Kowalski lesson cpm=212 accuracy 97 ' * 20
seeds = {
    'empty': seed(0, 0, []),
    'empty-compressed': seed(COMPRESSED_REGISTRY, 0, []),
    'one-stored': seed(CHECK_CRC, 0, [member(b'a.txt', data=b'hello')]),
    'one-compressed': seed(COMPRESSED_REGISTRY | level(2), 0, [member(b'a.txt', data=TEXT, tweaks=COMPRESS)]),
    'levels': seed(COMPRESSED_REGISTRY | level(3) | CHECK_CRC, ADD,
                   [member(b'x%d.txt' % i, data=TEXT[:100 * (i + 1)], repeat=i * 20, tweaks=COMPRESS)
                    for i in range(4)]),
    'level-none': seed(level(0) | COMPRESSED_REGISTRY, 0, [member(b'n.txt', data=TEXT, tweaks=COMPRESS)]),
    'zeros-bomb': seed(COMPRESSED_REGISTRY | level(3), 0,
                       [member(b'z.bin', data=b'\0' * 4096, repeat=255, tweaks=COMPRESS)]),
    'empty-members': seed(CHECK_CRC, TWICE, [member(b'e1'), member(b'e2'), member(b'a.txt', data=b'a'),
                                             member(b'e3')]),
    'duplicates': seed(COMPRESSED_REGISTRY, ADD, [member(b'A.txt', data=b'first'), member(b'a.TXT', data=b'second')]),
    'paths': seed(WITH_PATH | CHECK_CRC, TWICE,
                  [member(b'a.txt', b'\\sub\\deep\\', b'in a folder'), member(b'b.txt', b'\\sub\\', b'b'),
                   member(b'c.txt', b'\\\\server\\share\\', b'c')]),
    'hostile-names': seed(WITH_PATH, HOSTILE,
                          [member(b'..', data=b'x'), member(b'../evil', data=b'x'), member(b'ev\nil', data=b'x'),
                           member(b'', data=b'x'), member(b'C:evil', data=b'x'), member(b'x', b'\\..\\..\\', b'x'),
                           member(b'y', b'\\a\x01b\\', b'y'), member(b'z', b'\\link\\', b'z')]),
    'hostile-destination': seed(WITH_PATH | CHECK_CRC, HOSTILE | TWICE,
                                [member(b'victim.txt', b'\\sub\\', b'payload'), member(b'sub', data=b'x')]),
    'small-streams': seed(COMPRESSED_REGISTRY, SMALL, [member(b'a.txt', data=TEXT, tweaks=COMPRESS)]),
    'garbage-after-registry': seed(COMPRESSED_REGISTRY | GARBAGE, 0, [member(b'a.txt', data=b'abc')],
                                   garbage=b'\xff' * 40),
    'wrong-crc': seed(WRONG_CRC, 0, [member(b'a.txt', data=b'abc')]),
    'shared-range': seed(CHECK_CRC, 0, [member(b'a.txt', data=TEXT, tweaks=COMPRESS),
                                        member(b'b.txt', data=TEXT, tweaks=COMPRESS | T_OFFSET,
                                               values=u32(-60))]),
}
# One change of every record field, each in both directions where it has them.
fields = [(T_UNCOMPRESSED, u32(1)), (T_UNCOMPRESSED, u32(-1)), (T_UNCOMPRESSED, u32(0x7fff0000)),
          (T_STORED_SIZE, u32(1)), (T_STORED_SIZE, u32(-1)), (T_OFFSET, u32(1)), (T_OFFSET, u32(-1)),
          (T_OFFSET, u32(0x40000000)), (T_CRC, u32(1)), (T_STORED_FLAG, b'\x00'), (T_STORED_FLAG, b'\x02'),
          (T_LEVEL, b'\x07')]
for n, (flag, value) in enumerate(fields):
    for compress in (0, COMPRESS):
        seeds['field-%d-%s' % (n, 'z' if compress else 's')] = seed(
            CHECK_CRC | COMPRESSED_REGISTRY * (n % 2), ADD * (n % 3 == 0),
            [member(b'ok.txt', data=b'fine'), member(b'f.txt', data=TEXT, tweaks=flag | compress, values=value),
             member(b'after.txt', data=b'after')])
# One change of every trailer field.
trailer = [(1, b'\x01'), (1, b'\xff'), (2, u32(1)), (2, u32(-1)), (4, u32(12345)), (8, u32(2)), (16, b'\x00'),
           (16, b'\x01')]
for n, (flag, value) in enumerate(trailer):
    seeds['trailer-%d' % n] = seed(COMPRESSED_REGISTRY * (n % 2), 0,
                                   [member(b'a.txt', data=TEXT, tweaks=COMPRESS), member(b'b.txt', data=b'b')],
                                   trailer=flag, trailer_values=value)

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
for path in sys.argv[2:]:
    with open(path, 'rb') as f:
        raw = f.read()
    with open(os.path.join(out, 'raw-' + os.path.basename(path)), 'wb') as f:
        f.write(bytes([RAW | WITH_PATH | CHECK_CRC, 0]) + raw)
