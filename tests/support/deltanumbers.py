"""The numbers of a delta's control stream, as its documented layout writes them:
unsigned LEB128, and the seek zig-zag folded to unsigned first. Shared by the tests that
write or read deltas without the program's own code."""


def leb128(value):
    out = bytearray()
    while value >= 0x80:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def read_leb128(data, at):
    """The number at data[at:], and where the next one begins."""
    value = shift = 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, at


def zigzag(value):
    return value * 2 if value >= 0 else -value * 2 - 1


def unzigzag(value):
    return -(value >> 1) - 1 if value & 1 else value >> 1
