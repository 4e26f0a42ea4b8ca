#!/usr/bin/env python3
"""Opens the help document in headless Chromium, as a user's browser would.

Passes when the page renders something (the screenshot is not one flat
colour) and the browser logs no console message at all: the page's one
script logs nothing, so any console line is an error such as a refused
resource.

usage: browser_check.py PAGE.html [SCREENSHOT.png]
Exit 0 pass, 1 fail, 77 skipped (no Chromium on this machine).
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIP = 77
WIDTHS = (390, 1024)  # a phone-sized window and an ordinary one


def find_chromium():
    for name in ("/usr/bin/chromium", "chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def decode_png(data):
    """Pixels of an 8-bit RGB or RGBA PNG as a list of tuples."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour = header[0], header[1], header[2], header[3]
    if depth != 8 or colour not in (2, 6):
        raise ValueError("unexpected PNG format: depth %d colour %d" % (depth, colour))
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    previous = bytearray(stride)
    pixels = []
    for row in range(height):
        start = row * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        for i in range(0, stride, bpp):
            pixels.append(tuple(line[i:i + 3]))
        previous = line
    return width, height, pixels


def check(chromium, page, width, shot):
    profile = tempfile.mkdtemp(prefix="pinwright-chromium-")
    try:
        args = [chromium, "--headless", "--disable-gpu", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--user-data-dir=" + profile,
                "--enable-logging=stderr", "--v=0", "--hide-scrollbars",
                "--window-size=%d,1600" % width, "--screenshot=" + shot,
                "file://" + os.path.abspath(page)]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        run = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             timeout=120)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    problems = []
    console = [line for line in run.stderr.splitlines() if ":CONSOLE" in line]
    problems += ["console: " + line for line in console]
    if not os.path.exists(shot):
        problems.append("no screenshot (exit %d): %s" % (run.returncode, run.stderr[-2000:]))
        return problems
    w, h, pixels = decode_png(open(shot, "rb").read())
    counts = {}
    for p in pixels:
        counts[p] = counts.get(p, 0) + 1
    background = max(counts.values())
    drawn = len(pixels) - background
    if len(counts) < 3 or drawn < len(pixels) // 100:
        problems.append("screenshot %dx%d looks blank: %d colours, %d drawn pixels"
                        % (w, h, len(counts), drawn))
    return problems


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 1
    page = sys.argv[1]
    chromium = find_chromium()
    if chromium is None:
        print("SKIP: chromium is not installed")
        return SKIP
    if not os.path.exists(page):
        print("FAIL: %s does not exist" % page)
        return 1
    failed = False
    outdir = tempfile.mkdtemp(prefix="pinwright-shot-")
    for width in WIDTHS:
        shot = os.path.join(outdir, "page-%d.png" % width)
        problems = check(chromium, page, width, shot)
        for p in problems:
            print("FAIL (width %d): %s" % (width, p))
        failed = failed or bool(problems)
        if not problems:
            print("ok: width %d rendered, no console messages" % width)
    if len(sys.argv) > 2 and not failed:
        shutil.copy(os.path.join(outdir, "page-%d.png" % WIDTHS[0]), sys.argv[2])
    shutil.rmtree(outdir, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
