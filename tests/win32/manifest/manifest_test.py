#!/usr/bin/env python3
"""What Windows reads from the manifests embedded in the programs we build, through its
own manifest reader (ManifestReader.exe under Wine: the activation context of each file's
manifest resource), and the manifest's text through a strict XML parser, as Windows'
own refuses a manifest that is not well-formed and then does not start the program.

- The launcher runs as its invoker (no UAC virtualization into the VirtualStore), is
  aware of the DPI per monitor (v2, else v1; "true/pm" for older systems) and of long
  paths, and keeps the common controls 6 and the systems it names.
- Every payload program we build runs as its invoker: a 32-bit program without an
  execution level whose name speaks of a patch or a setup is taken for an installer.
- The test installer has no execution level, like the real installers it stands for.

    manifest_test.py --run WINE-RUNNER --reader READER --launcher EXE --launcher-source MANIFEST
                     [--payload EXE]... --installer EXE
"""
import argparse
import collections
import os
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import cvltest  # noqa: E402

ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
COMMON_CONTROLS = ("Microsoft.Windows.Common-Controls", "6.0.0.0")


def read_manifests(args, files):
    """{file: {key: [values]}} as ManifestReader.exe reports them."""
    by_windows_path = {cvltest.windows_path(f): f for f in files}
    status, output = cvltest.run_captured([args.run, args.reader, *by_windows_path], merge_stderr=False)
    if status != 0:
        raise cvltest.Failure("ManifestReader.exe ended with %d:\n%s" % (status, output))
    found = {f: collections.defaultdict(list) for f in files}
    for line in output.splitlines():
        parts = line.split("\t")
        if len(parts) == 3 and parts[0] in by_windows_path:
            found[by_windows_path[parts[0]]][parts[1]].append(parts[2])
    return found


def one(read, key):
    values = read.get(key, [])
    return values[0] if len(values) == 1 else values or None


def manifest_xml(name, read, problems):
    """The embedded manifest parsed, or None (with the problem noted)."""
    text = one(read, "manifest")
    if text in (None, "none"):
        problems.append("%s: no embedded manifest (RT_MANIFEST 1)" % name)
        return None
    for error in read.get("error", []):
        problems.append("%s: Windows refuses the manifest: %s" % (name, error))
    try:
        return ElementTree.fromstring(bytes.fromhex(text))
    except ElementTree.ParseError as error:
        problems.append("%s: the manifest is not well-formed XML: %s" % (name, error))
        return None


def check_as_invoker(name, read, problems):
    level = (one(read, "runLevel"), one(read, "uiAccess"))
    if level != ("asInvoker", "0"):
        problems.append("%s: execution level %s, uiAccess %s, not asInvoker without uiAccess" % (name, *level))


def supported_os(manifest):
    return {os_.get("Id").lower() for os_ in manifest.iter(COMPATIBILITY + "supportedOS")}


def check_launcher(name, read, source, problems):
    manifest = manifest_xml(name, read, problems)
    check_as_invoker(name, read, problems)
    awareness = [token.strip().lower() for token in (one(read, "dpiAwareness") or "").split(",")]
    if awareness != ["permonitorv2", "permonitor"]:
        problems.append("%s: dpiAwareness %r, not per-monitor v2 then v1" % (name, one(read, "dpiAwareness")))
    if (one(read, "dpiAware") or "").lower() != "true/pm":
        problems.append("%s: dpiAware %r, not true/pm" % (name, one(read, "dpiAware")))
    if (one(read, "longPathAware") or "").lower() != "true":
        problems.append("%s: longPathAware %r, not true" % (name, one(read, "longPathAware")))
    # What the manifest declared before stays: the systems it names and common controls 6.
    declared = supported_os(ElementTree.parse(source).getroot())
    windows_read = {guid.lower() for guid in read.get("supportedOS", [])}
    if len(declared) < 4 or windows_read != declared:
        problems.append("%s: Windows reads the supported systems %s, the manifest names %s"
                        % (name, sorted(windows_read), sorted(declared)))
    if manifest is not None:
        dependencies = {(identity.get("name"), identity.get("version"))
                        for identity in manifest.iter(ASM_V1 + "assemblyIdentity")}
        if COMMON_CONTROLS not in dependencies:
            problems.append("%s: no dependency on common controls 6: %s" % (name, sorted(dependencies)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--run", required=True)
    parser.add_argument("--reader", required=True)
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--launcher-source", required=True)
    parser.add_argument("--payload", action="append", default=[])
    parser.add_argument("--installer", required=True)
    args = parser.parse_args()
    if not args.payload:
        print("FAILED: no payload program given")
        return 1

    found = read_manifests(args, [args.launcher, *args.payload, args.installer])
    problems = []
    check_launcher(os.path.basename(args.launcher), found[args.launcher], args.launcher_source, problems)
    for payload in args.payload:
        name = os.path.basename(payload)
        manifest_xml(name, found[payload], problems)
        check_as_invoker(name, found[payload], problems)
    installer = found[args.installer]
    if one(installer, "manifest") != "none" and one(installer, "runLevel") != "unspecified":
        problems.append("the test installer asks for execution level %s" % one(installer, "runLevel"))

    for file, read in found.items():
        print("%s: %s" % (os.path.basename(file),
                          ", ".join("%s %s" % (key, " | ".join(values)) for key, values in read.items()
                                    if key != "manifest") or "no manifest"))
    for problem in problems:
        print("FAILED:", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
