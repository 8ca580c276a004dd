"""A small 32-bit Windows program image as a linker lays it out: DOS and PE headers, one
.rsrc section holding a resource tree with an icon group, a version resource
(VS_VERSION_INFO with its VS_FIXEDFILEINFO and a StringFileInfo block) and a manifest,
and filler bytes for its code. Nothing here runs; it is for the tools that read a
program's version, natively, where no Windows compiler builds one.

    program(version=(1, 2, 3, 4))        the bytes of the file
    program(version=None)                the same without a version resource
    program(dll=True)                    flagged as a library
    layout(...)                          the same, with the offsets of its parts, for
                                         tests that damage one of them
"""
import struct

FILE_ALIGNMENT = 0x200
SECTION_RVA = 0x1000
PE_OFFSET = 0x80
OPTIONAL_HEADER_SIZE = 224
RT_ICON_GROUP, RT_VERSION, RT_MANIFEST = 14, 16, 24

MANIFEST = (b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
            b'<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0"/>\r\n')


def _pad4(data):
    return data + b"\0" * (-len(data) % 4)


def _utf16z(text):
    return (text + "\0").encode("utf-16-le")


def _block(key, value=b"", children=(), text=False):
    """One block of a version resource: its length, its value's length (in characters for
    text), its type, its key, its value and its child blocks, each on a 32-bit boundary."""
    data = _pad4(bytes(6) + _utf16z(key)) + value
    if children:
        data = _pad4(data) + b"".join(_pad4(child) for child in children)
    return struct.pack("<HHH", len(data), len(value) // 2 if text else len(value), 1 if text else 0) + data[6:]


def version_info(version, product=(7, 7, 7, 7)):
    """VS_VERSION_INFO as rc.exe and windres write it; the product version differs from
    the file version, as it may."""
    a, b, c, d = version
    e, f, g, h = product
    fixed = struct.pack("<13I", 0xFEEF04BD, 0x00010000, a << 16 | b, c << 16 | d, e << 16 | f, g << 16 | h,
                        0x3F, 0, 0x40004, 1, 0, 0, 0)
    strings = [_block(k, _utf16z(v), text=True) for k, v in (
        ("FileDescription", "CVLauncher"), ("FileVersion", "%d.%d.%d.%d" % version), ("ProductName", "CVLauncher"))]
    string_info = _block("StringFileInfo", children=[_block("040904b0", children=strings, text=True)], text=True)
    var_info = _block("VarFileInfo", children=[_block("Translation", struct.pack("<HH", 0x0409, 1200))], text=True)
    return _block("VS_VERSION_INFO", fixed, [string_info, var_info])


def _directory(entries):
    """A resource directory: (id, target) pairs, the target's high bit set for a subdirectory."""
    return struct.pack("<IIHHHH", 0, 0, 4, 0, 0, len(entries)) + b"".join(struct.pack("<II", i, t) for i, t in entries)


def _resource_section(resources):
    """The .rsrc bytes for {type: (name, language, data)}; with the offsets of its parts."""
    types = sorted(resources)
    offsets = {}
    # Directories first (root, one per type, one per name), then the data entries, then the data.
    root_size = 16 + 8 * len(types)
    name_dirs = root_size
    lang_dirs = name_dirs + 24 * len(types)
    data_entries = lang_dirs + 24 * len(types)
    data_at = data_entries + 16 * len(types)
    tree = _directory([(t, 0x80000000 | (name_dirs + 24 * i)) for i, t in enumerate(types)])
    tree += b"".join(_directory([(resources[t][0], 0x80000000 | (lang_dirs + 24 * i))]) for i, t in enumerate(types))
    tree += b"".join(_directory([(resources[t][1], data_entries + 16 * i)]) for i, t in enumerate(types))
    blobs = b""
    entries = b""
    for i, t in enumerate(types):
        data = resources[t][2]
        offsets[t] = {"name_dir": name_dirs + 24 * i, "lang_dir": lang_dirs + 24 * i,
                      "data_entry": data_entries + 16 * i, "data": data_at + len(blobs)}
        entries += struct.pack("<IIII", SECTION_RVA + data_at + len(blobs), len(data), 0, 0)
        blobs += _pad4(data)
    return tree + entries + blobs, offsets


def layout(version=(1, 2, 3, 4), dll=False, filler=3000, fixed_info=True):
    """The program's bytes and where its parts lie: {"bytes", "pe", "section_table",
    "resource_directory" (file offset of the resource data directory entry), "rsrc" (file
    offset of the section), "version" (offsets inside the section)}."""
    resources = {RT_ICON_GROUP: (1, 0x0409, struct.pack("<HHH", 0, 1, 0)),
                 RT_MANIFEST: (1, 0x0409, MANIFEST)}
    if version is not None:
        info = version_info(version)
        if not fixed_info:  # the header says no value follows, and none does
            info = struct.pack("<HHH", 6 + 32, 0, 0) + _utf16z("VS_VERSION_INFO")
        resources[RT_VERSION] = (1, 0x0409, info)
    rsrc, offsets = _resource_section(resources)
    rsrc_raw = rsrc + b"\0" * (-len(rsrc) % FILE_ALIGNMENT)
    code_rva = SECTION_RVA + ((len(rsrc) + 0xFFF) & ~0xFFF)
    code = bytes((i * 7 + 13) & 0xFF for i in range(filler))
    code_raw = code + b"\0" * (-len(code) % FILE_ALIGNMENT)
    headers_size = FILE_ALIGNMENT
    rsrc_offset = headers_size
    code_offset = rsrc_offset + len(rsrc_raw)

    dos = bytearray(PE_OFFSET)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, PE_OFFSET)
    characteristics = 0x0102 | (0x2000 if dll else 0)
    coff = b"PE\0\0" + struct.pack("<HHIIIHH", 0x14C, 2, 0, 0, 0, OPTIONAL_HEADER_SIZE, characteristics)
    size_of_image = code_rva + ((len(code) + 0xFFF) & ~0xFFF)
    optional = struct.pack("<HBBIIIIIIIIIHHHHHHIIIIHHIIIIII", 0x10B, 2, 40, len(code_raw), len(rsrc_raw), 0,
                           code_rva, code_rva, SECTION_RVA, 0x400000, 0x1000, FILE_ALIGNMENT, 4, 0, 0, 0, 4, 0, 0,
                           size_of_image, headers_size, 0, 2, 0, 0x200000, 0x1000, 0x100000, 0x1000, 0, 16)
    directories = bytearray(16 * 8)
    struct.pack_into("<II", directories, 2 * 8, SECTION_RVA, len(rsrc))
    optional += bytes(directories)
    assert len(optional) == OPTIONAL_HEADER_SIZE
    sections = struct.pack("<8sIIIIIIHHI", b".rsrc", len(rsrc), SECTION_RVA, len(rsrc_raw), rsrc_offset, 0, 0, 0, 0,
                           0x40000040)
    sections += struct.pack("<8sIIIIIIHHI", b".text", len(code), code_rva, len(code_raw), code_offset, 0, 0, 0, 0,
                            0x60000020)
    headers = bytes(dos) + coff + optional + sections
    image = headers + b"\0" * (headers_size - len(headers)) + rsrc_raw + code_raw
    section_table = PE_OFFSET + len(coff) + OPTIONAL_HEADER_SIZE
    return {"bytes": image, "pe": PE_OFFSET, "section_table": section_table,
            "resource_directory": PE_OFFSET + len(coff) + 96 + 2 * 8, "rsrc": rsrc_offset,
            "version": offsets.get(RT_VERSION)}


def program(version=(1, 2, 3, 4), **options):
    return layout(version, **options)["bytes"]
