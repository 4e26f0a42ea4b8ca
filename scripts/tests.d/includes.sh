#!/usr/bin/env bash
# The include rules of the rooms (docs/ARCHITECTURE.md), read from every
# source's quoted includes:
# - the plug-in (host/, actor/, firmata/, pinspec/, platform/) includes only
#   its own rooms: no host runtime, board, transport, pin map or tool;
# - pinspec/, firmata/ and the host runtime (hostrt/ outside hostrt/check)
#   include nothing of actor/ or of the checker;
# - nothing that ships includes the checker (hostrt/check) or the scripted
#   board, which are test equipment;
# - firmata/protocol.h is a leaf: it includes nothing of the project;
# - the reader of the board's bytes (firmata/decoder.h and .cpp) holds no
#   host and no connection: it includes only protocol.h (and its own header);
# - catalogue/ (the boards' facts, which every room outside the plug-in
#   reads) includes nothing of the project but itself;
# - a header of firmata/ whose first line begins "// Engine-internal" is the
#   engine's own: nothing outside firmata/ includes it;
# - the parser (firmata/parser.cpp) frames and dispatches: it does not
#   include the marshaller, whose messages the conversation sends;
# - nothing that ships names the checker's namespace, orvsim (the emulated
#   board that ships has its own, pwavr).
# A quoted include is taken relative to the including file when such a file
# exists there, else relative to the tree's root, as the build resolves it.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
exec python3 - "$here" <<'PY'
import os
import re
import sys

root = sys.argv[1]
include = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
checker_namespace = re.compile(r'\borvsim\b')

PLUGIN = ("host/", "actor/", "firmata/", "pinspec/", "platform/")
SHIPS = PLUGIN + ("hostrt/", "boards/avr/", "serial/", "flash/", "pinmap/", "catalogue/",
                  "tools/pinwright/")
CHECKER = ("hostrt/check/",)
TEST_EQUIPMENT = CHECKER + ("boards/scripted/",)
LEAF = "firmata/protocol.h"
DECODER = {"firmata/decoder.h": {LEAF}, "firmata/decoder.cpp": {LEAF, "firmata/decoder.h"}}
CATALOGUE = ("catalogue/",)
ENGINE = ("firmata/",)
PARSER = "firmata/parser.cpp"
MARSHALLER = "firmata/marshaller.h"
PRIVATE_MARK = "// Engine-internal"


def under(path, rooms):
    return path.startswith(rooms)


def private(target):
    """Whether `target` is one of the engine's own headers."""
    if not under(target, ENGINE) or not target.endswith(".h"):
        return False
    with open(os.path.join(root, target), encoding="utf-8", errors="replace") as text:
        return text.readline().startswith(PRIVATE_MARK)


def rules(source, target):
    """The broken rules as messages; none when the include is allowed."""
    broken = []
    if source == LEAF:
        broken.append("is a leaf and includes nothing of the project")
    if source in DECODER and target not in DECODER[source]:
        broken.append("is the pure decoder, which includes only firmata/protocol.h")
    if under(source, CATALOGUE) and not under(target, CATALOGUE):
        broken.append("is the board catalogue, which includes nothing of the project but itself")
    if under(source, PLUGIN) and not under(target, PLUGIN):
        broken.append("is the plug-in, which includes only host/, actor/, firmata/, "
                      "pinspec/ and platform/")
    inner = under(source, ("pinspec/", "firmata/", "hostrt/")) and not under(source, CHECKER)
    if inner and under(target, ("actor/",) + CHECKER):
        broken.append("may not include actor/ or the checker")
    if under(source, SHIPS) and not under(source, CHECKER) and under(target, TEST_EQUIPMENT):
        broken.append("ships, and may not include test equipment")
    if not under(source, ENGINE) and private(target):
        broken.append("is outside firmata/, whose engine-internal headers are its own")
    if source == PARSER and target == MARSHALLER:
        broken.append("is the parser, which frames and dispatches and sends nothing itself")
    return broken


def sources():
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        dirs[:] = [d for d in dirs if not d.startswith(".") and not (rel == "." and d == "build")]
        for name in files:
            if name.endswith((".h", ".hpp", ".c", ".cc", ".cpp")):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, root).replace(os.sep, "/")


faults = []
checked = 0
for source in sorted(sources()):
    with open(os.path.join(root, source), encoding="utf-8", errors="replace") as text:
        for number, line in enumerate(text, 1):
            ships = under(source, SHIPS) and not under(source, CHECKER)
            if ships and checker_namespace.search(line):
                faults.append(f"{source}:{number}: names orvsim: {source} ships, and may not "
                              "use the checker's namespace")
            match = include.match(line)
            if not match:
                continue
            name = match.group(1)
            beside = os.path.normpath(os.path.join(os.path.dirname(source), name))
            if os.path.exists(os.path.join(root, beside)):
                target = beside.replace(os.sep, "/")
            elif os.path.exists(os.path.join(root, name)):
                target = os.path.normpath(name).replace(os.sep, "/")
            else:
                continue  # a system or generated header, not a room's
            checked += 1
            for why in rules(source, target):
                faults.append(f"{source}:{number}: includes {target}: {source} {why}")

for fault in faults:
    print(fault, file=sys.stderr)
if faults:
    print(f"includes: {len(faults)} broken include rules", file=sys.stderr)
    sys.exit(1)
print(f"includes: {checked} project includes follow the rules")
PY
