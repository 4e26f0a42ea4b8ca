#!/usr/bin/env python3
"""The built help page's live check in headless Chromium, against pinwright.

  workbench_check.py PAGE.html PINWRIGHT SOURCE-PAGE.html [SHOT-FOLDER]

Drives one Chromium over its DevTools pipe and checks, on the built page:
  * every example block of the document and a table of bad texts: the
    page's result says what `pinwright check` says of the same text, message
    for message (and a refused text ends with the editor's format reminder);
  * the map of a text at 390 and 1024 px for the Uno and the Mega lies inside
    the page, unclipped, with every label inside the picture (screenshots of
    it go to SHOT-FOLDER);
  * the page shows the notes in its own text, and a text with notes as a
    warning; the Uno's header reads as the board does, PWM pins marked ~;
  * `pinwright map` draws the very board the page shows for the same text,
    with the same notes;
  * the page fetches nothing and logs nothing.
Exit 0 pass, 1 fail, 77 skipped (no Chromium).
"""
import base64
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.parse
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_check import SKIP, decode_png, find_chromium  # noqa: E402

FORMAT_HINT = ('(The format for specifying a pin is: PIN NUMBER ["name"] TYPE DIRECTION '
               '[MINIMUM MAXIMUM [INIT_VALUE]] "help string")')

# Texts the editor refuses, beyond the document's own error examples: each
# line of the parser's reach, and a bad line after good ones.
BAD_TEXTS = [
    "PIN",
    "PIN 13",
    "PIN 13 DIGITAL",
    "PIN 128 DIGITAL OUTPUT",
    "PIN 1.5 DIGITAL OUTPUT",
    'PIN 13 "lamp DIGITAL OUTPUT',
    "PIN 13 RELAY OUTPUT",
    "PIN 13 DIGITAL SIDEWAYS",
    "PIN 13 ANALOG OUTPUT",
    "PIN 9 PWM OUTPUT 0",
    "PIN 9 PWM OUTPUT 0 x",
    "PIN 9 PWM OUTPUT 0 255 300",
    "PIN 13 DIGITAL OUTPUT 0 2",
    'PIN 13 DIGITAL OUTPUT "help" 7',
    "PIN 2 DIGITAL INPUT\r\nPIN 3 DIGITAL INPUT\r\n\r\nBOGUS",
    "// fine\n\nPIN 2 DIGITAL INPUT\nPIN 2 DIGITAL INPUTS",
    'PIN 5 "caf\u00e9 \u00e0 <b>" SERVO OUTPUT 0 180 "x',
]

# Texts for the map: pins of every kind, and lines each board cannot serve.
MAP_TEXTS = {
    "uno": 'PIN 2 "button" PULLUP INPUT\nPIN 13 "lamp" DIGITAL OUTPUT\n'
           'PIN 4 "dim" PWM OUTPUT 0 255\nPIN 11 "led" PWM OUTPUT 0 255\n'
           'PIN 14 "knob" ANALOG INPUT\nPIN 7 ANALOG INPUT\nPIN 0 DIGITAL INPUT\n'
           'PIN 20 "far away" SERVO OUTPUT\nPIN 10 "pan & tilt <x>" SERVO OUTPUT 0 180 90',
    "mega": 'PIN 22 "b1" DIGITAL INPUT\nPIN 53 "b32" DIGITAL INPUT\nPIN 2 "red" PWM OUTPUT 0 255\n'
            'PIN 44 "blue" PWM OUTPUT 0 255\nPIN 22 "again" DIGITAL OUTPUT\n'
            'PIN 30 "no pwm" PWM OUTPUT\nPIN 69 "light" ANALOG INPUT 0 1023\n'
            'PIN 1 "tx" DIGITAL OUTPUT\nPIN 70 DIGITAL OUTPUT\nPIN 18 ENCODER INPUT',
    # PWM on 10 stands still beside the servo, which takes Timer1.
    "nano": 'PIN 20 "a6" ANALOG INPUT\nPIN 21 "a7" DIGITAL INPUT\nPIN 3 "led" PWM OUTPUT\n'
            'PIN 10 "fan" PWM OUTPUT\nPIN 2 "arm" SERVO OUTPUT 0 180 90',
}


class Browser:
    """One headless Chromium spoken to over --remote-debugging-pipe."""

    def __init__(self, chromium):
        self.profile = tempfile.mkdtemp(prefix="pinwright-chromium-")
        to_child_r, self.to_child = os.pipe()
        self.from_child, from_child_w = os.pipe()

        def fds():
            os.dup2(to_child_r, 3)
            os.dup2(from_child_w, 4)

        args = [chromium, "--headless", "--disable-gpu", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--hide-scrollbars", "--remote-debugging-pipe",
                "--user-data-dir=" + self.profile, "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        preexec_fn=fds, pass_fds=(3, 4))
        os.close(to_child_r)
        os.close(from_child_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget",
                                 {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Runtime", "Network", "Log"):
            self.call(domain + ".enable", session=True)

    def _read(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.from_child, 1 << 16)
            if not chunk:
                raise RuntimeError("Chromium closed its pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=False):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = self.session
        os.write(self.to_child, json.dumps(message).encode() + b"\0")
        while True:
            reply = self._read()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})
            self.events.append(reply)

    def wait_event(self, method):
        for i, event in enumerate(self.events):
            if event.get("method") == method:
                del self.events[i]
                return event
        while True:
            event = self._read()
            if event.get("method") == method:
                return event
            self.events.append(event)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True}, session=True)
        if "exceptionDetails" in result:
            raise RuntimeError("page script failed: %s" % result["exceptionDetails"])
        return result["result"].get("value")

    def load(self, url):
        self.events = [e for e in self.events if e.get("method") != "Page.loadEventFired"]
        self.call("Page.navigate", {"url": url}, session=True)
        self.wait_event("Page.loadEventFired")
        # The module compiles after the load; the result's class says it ran.
        return self.evaluate("""new Promise(function (done) {
            var tries = 0;
            (function look() {
              var r = document.getElementById("check-result");
              if (r.className || ++tries > 200) return done(r.className);
              setTimeout(look, 10);
            })();
          })""")

    def close(self):
        try:
            self.call("Browser.close")
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
        shutil.rmtree(self.profile, ignore_errors=True)


def page_url(page, board, text):
    return "file://%s?%s" % (os.path.abspath(page),
                             urllib.parse.urlencode({"board": board, "spec": text}))


def examples(source_page):
    """The document's example blocks, as tests/docs/test_docs.cpp reads them."""
    text = open(source_page, encoding="utf-8").read()
    return [html.unescape(m.group(1))
            for m in re.finditer(r'<pre class="spec-example(?: spec-error)?">([\s\S]*?)</pre>', text)]


def pinwright_check(pinwright, texts, work):
    """pinwright check's verdict per text: "ok" or "Line N: message"."""
    files = []
    for i, text in enumerate(texts):
        path = os.path.join(work, "case%03d.spec" % i)
        with open(path, "wb") as f:
            f.write(text.encode("utf-8"))
        files.append(path)
    run = subprocess.run([pinwright, "check"] + files, capture_output=True, text=True, timeout=120)
    verdicts = {}
    for line in (run.stdout + run.stderr).splitlines():
        for path in files:
            if line == path + ": ok":
                verdicts[path] = "ok"
            elif line.startswith(path + ":"):
                m = re.match(re.escape(path) + r":(\d+): (.*)$", line)
                # A hint follows the message; the verdict is the message.
                if m and not m.group(2).startswith("hint: "):
                    verdicts[path] = "Line %s: %s" % (m.group(1), m.group(2))
    return [verdicts.get(path, "(no verdict: %s)" % run.stderr.strip()) for path in files]


def TerminalForm(message):
    """The message as pinwright shows it on a terminal: control characters
    other than line ends as \\xNN, so a file cannot send the terminal escapes."""
    return "".join(c if c in "\r\n" or (ord(c) >= 0x20 and ord(c) != 0x7F) else "\\x%02X" % ord(c)
                   for c in message)


def check_messages(browser, page, pinwright, source_page, work, problems):
    texts = examples(source_page) + BAD_TEXTS
    if len(texts) < len(BAD_TEXTS) + 10:
        problems.append("the document's example blocks were not found")
    expected = pinwright_check(pinwright, texts, work)
    for text, want in zip(texts, expected):
        label = repr(text.split("\n")[0][:50])
        state = browser.load(page_url(page, "uno", text))
        got = browser.evaluate('document.getElementById("check-result").textContent')
        notes = browser.evaluate('document.querySelectorAll("#try-notes li").length')
        if want == "ok":
            # A text the Uno cannot serve is a warning, not a green ok.
            if state != ("warning" if notes else "valid") or not got.startswith("ok\n"):
                problems.append("%s: pinwright says ok, the page says %r (%s, %d notes)"
                                % (label, got, state, notes))
        elif state != "invalid" or TerminalForm(got) != TerminalForm(want + "\r" + FORMAT_HINT):
            problems.append("%s: pinwright says %r, the page says %r" % (label, want, got))
    print("ok: %d texts checked against pinwright check" % len(texts))


GEOMETRY = """(function () {
  var svg = document.getElementById("pin-map");
  if (!svg) return null;
  svg.scrollIntoView();
  var box = svg.getBoundingClientRect();
  var outside = [];
  svg.querySelectorAll("text, rect").forEach(function (e) {
    var r = e.getBoundingClientRect();
    if (r.left < box.left - 0.5 || r.right > box.right + 0.5 || r.top < box.top - 0.5 ||
        r.bottom > box.bottom + 0.5) outside.push(e.textContent || e.outerHTML.slice(0, 60));
  });
  var clippers = [];
  for (var p = svg.parentElement; p; p = p.parentElement) {
    var s = getComputedStyle(p);
    if (s.overflowX !== "visible" && p.getBoundingClientRect().width < box.width - 0.5)
      clippers.push(p.tagName);
  }
  return {left: box.left, right: box.right, top: box.top, pageX: box.left + window.scrollX,
          pageY: box.top + window.scrollY, width: box.width, height: box.height,
          viewport: window.innerWidth, scrollWidth: document.documentElement.scrollWidth,
          outside: outside, clippers: clippers,
          pins: svg.querySelectorAll("[data-pin]").length,
          notes: document.querySelectorAll("#try-notes li").length,
          noteFont: Math.min.apply(null, Array.prototype.map.call(
              document.querySelectorAll("#try-notes li"),
              function (e) { return parseFloat(getComputedStyle(e).fontSize); })),
          bodyFont: parseFloat(getComputedStyle(document.body).fontSize)};
})()"""


def check_layout(browser, page, shots, problems):
    for board in ("uno", "mega"):
        for width in (390, 1024):
            label = "%s at %d px" % (board, width)
            browser.call("Emulation.setDeviceMetricsOverride",
                         {"width": width, "height": 900, "deviceScaleFactor": 1, "mobile": False},
                         session=True)
            browser.load(page_url(page, board, MAP_TEXTS[board]))
            g = browser.evaluate(GEOMETRY)
            if g is None:
                problems.append(label + ": no #pin-map in the page")
                continue
            if g["left"] < 0 or g["right"] > g["viewport"] + 0.5:
                problems.append("%s: the map spans %.0f to %.0f of %d px"
                                % (label, g["left"], g["right"], g["viewport"]))
            if g["scrollWidth"] > g["viewport"]:
                problems.append("%s: the page is %d px wide in a %d px window"
                                % (label, g["scrollWidth"], g["viewport"]))
            if g["outside"]:
                problems.append("%s: drawn outside the map: %s" % (label, g["outside"][:5]))
            if g["clippers"]:
                problems.append("%s: clipped by %s" % (label, g["clippers"]))
            if g["pins"] == 0 or g["notes"] == 0:
                problems.append("%s: %d marked pins, %d notes" % (label, g["pins"], g["notes"]))
            elif g["noteFont"] < g["bodyFont"] * 0.85:
                problems.append("%s: notes in %.1f px type beside the page's %.1f px"
                                % (label, g["noteFont"], g["bodyFont"]))
            shot = browser.call("Page.captureScreenshot", {
                "format": "png", "captureBeyondViewport": True,
                "clip": {"x": g["pageX"], "y": g["pageY"], "width": g["width"],
                         "height": g["height"], "scale": 1}}, session=True)
            data = base64.b64decode(shot["data"])
            path = os.path.join(shots, "map-%s-%d.png" % (board, width))
            with open(path, "wb") as f:
                f.write(data)
            w, h, pixels = decode_png(data)
            board_blue = sum(1 for p in pixels if abs(p[0] - 0x0f) < 8 and abs(p[1] - 0x6d) < 8
                             and abs(p[2] - 0x8c) < 8)
            if board_blue < len(pixels) // 10:
                problems.append("%s: the screenshot %s shows little of the board" % (label, path))
            else:
                print("ok: %s, map %.0fx%.0f px inside the page (%s)"
                      % (label, g["width"], g["height"], path))
    browser.call("Emulation.clearDeviceMetricsOverride", session=True)


def canonical(element):
    """An SVG tree as nested tuples: tag, sorted attributes, text, children."""
    tag = element.tag.split("}")[-1]
    attributes = tuple(sorted((k.split("}")[-1], v) for k, v in element.attrib.items()
                              if k != "xmlns"))
    return (tag, attributes, (element.text or "").strip(),
            tuple(canonical(child) for child in element))


NOTES = ('Array.prototype.map.call(document.querySelectorAll("#try-notes li"), '
         'function (e) { return e.textContent; })')

HEADER_LABELS = """(function () {
  var g = document.querySelector('#pin-map [data-header="DIGITAL"]');
  return Array.prototype.map.call(g.querySelectorAll(".pm-pin"), function (p) {
    var t = p.querySelectorAll("text");
    return t[t.length - 2].textContent;
  });
})()"""

FIRST_NOTE = """(function () {
  var li = document.querySelector("#try-notes li");
  return li && {text: li.textContent, space: getComputedStyle(li).whiteSpace,
                state: document.getElementById("check-result").className};
})()"""


def headers(svg):
    """The board's headers of a map, as canonical trees."""
    return [canonical(g) for g in svg.iter() if g.get("class") == "pm-header"]


def check_board_drawing(browser, page, source_page, problems):
    """The Uno's digital header in the board's own order (13 down to 0) with
    its PWM pins marked ~; a note keeps its spaces where it wraps and makes
    the verdict a warning; the unbuilt copy of the page says so."""
    before = len(problems)
    browser.load(page_url(page, "uno", 'PIN 4 "dim" PWM OUTPUT 0 255'))
    order = browser.evaluate(HEADER_LABELS)
    want = [("~" if n in (3, 5, 6, 9, 10, 11) else "") + "D%d" % n for n in range(13, -1, -1)]
    if order != want:
        problems.append("the Uno's digital header reads %r, not %r" % (order, want))
    note = browser.evaluate(FIRST_NOTE)
    if not note or not note["text"].startswith('PIN 4 "dim" PWM OUTPUT: ') or \
            not note["space"].startswith("pre"):
        problems.append("a note loses the spaces of its line: %r" % (note,))
    elif note["state"] != "warning":
        problems.append("a text with a note shows %r, not a warning" % note["state"])
    browser.load("file://" + os.path.abspath(source_page))
    unbuilt = browser.evaluate('document.getElementById("check-result").textContent')
    if unbuilt != "this copy of the page is not built (build target help_page)":
        problems.append("the unbuilt page says %r" % unbuilt)
    if len(problems) == before:
        print("ok: the Uno's header reads 13 to 0 with ~ on PWM; notes keep their spaces and "
              "warn; the unbuilt copy says so")


def check_map_command(browser, page, pinwright, work, problems):
    for board, text in MAP_TEXTS.items():
        spec = os.path.join(work, "map-%s.spec" % board)
        with open(spec, "wb") as f:
            f.write(text.encode("utf-8"))
        run = subprocess.run([pinwright, "map", spec, "--board", board], capture_output=True,
                             text=True, timeout=60)
        if run.returncode != 0:
            problems.append("pinwright map %s: exit %d: %s" % (board, run.returncode, run.stderr))
            continue
        try:
            from_program = ET.fromstring(run.stdout)
        except ET.ParseError as e:
            problems.append("pinwright map %s: not SVG: %s" % (board, e))
            continue
        browser.load(page_url(page, board, text))
        served = browser.evaluate(
            'new XMLSerializer().serializeToString(document.getElementById("pin-map"))')
        from_page = ET.fromstring(served)
        # The page draws the board alone and its notes in its own text; the
        # file draws the notes below the board. The board is the same.
        if headers(from_program) != headers(from_page) or not headers(from_page):
            problems.append("pinwright map %s draws the board unlike the page's map" % board)
            continue
        # The program's hints (a pin two lines give) are no part of the
        # drawing's notes.
        notes = [n for n in browser.evaluate(NOTES) if not n.startswith("hint: ")]
        in_file = ["".join(n.itertext()) for n in from_program.iter()
                   if n.get("class") == "pin-note"]
        said = [line[len(spec) + 2:] for line in run.stderr.splitlines()
                if line.startswith(spec + ": ") and not line.startswith(spec + ": hint: ")]
        # Wrapped, a note keeps the space where it breaks: copied out of
        # the file, its words do not run together.
        if notes != said or in_file != said:
            problems.append("pinwright map %s: notes on stderr %r, in the page %r, in the file %r"
                            % (board, said, notes, in_file))
            continue
        print("ok: pinwright map --board %s is the page's map (%d notes)" % (board, len(notes)))


# Texts with a classic mistake, or a pin two lines give: the page says the
# same hint as pinwright check, after the editor's own message.
HINT_TEXTS = [
    ("uno", 'PIN A0 "knob" ANALOG INPUT\n'),
    ("mega", 'PIN 13 "lamp" DIGITAL OUTPUT\nPIN A1 "knob" ANALOG INPUT\n'),
    ("uno", 'PIN 13 lamp DIGITAL OUTPUT\n'),
    ("uno", 'PIN 13 \u201clamp\u201d DIGITAL OUTPUT\n'),
    ("uno", 'PIN 13\t"lamp" DIGITAL OUTPUT\n'),
    ("uno", 'PIN 3 "lamp" DIGITAL OUTPUT\nPIN 3 "button" DIGITAL INPUT\n'),
]


def check_hints(browser, page, pinwright, work, problems):
    for i, (board, text) in enumerate(HINT_TEXTS):
        label = "%s %r" % (board, text.split("\n")[0][:40])
        spec = os.path.join(work, "hint%02d.spec" % i)
        with open(spec, "wb") as f:
            f.write(text.encode("utf-8"))
        run = subprocess.run([pinwright, "map", spec, "--board", board], capture_output=True,
                             text=True, timeout=60)
        # FILE:N: hint: ... for a refused line, FILE: hint: ... for a note.
        said = []
        for line in run.stderr.splitlines():
            m = re.match(re.escape(spec) + r"(?::(\d+))?: (hint: .*)$", line)
            if m:
                said.append(("Line %s: " % m.group(1) if m.group(1) else "") + m.group(2))
        browser.load(page_url(page, board, text))
        shown = [n for n in browser.evaluate(NOTES) if "hint: " in n]
        if not said or shown != said:
            problems.append("%s: pinwright map hints %r, the page %r" % (label, said, shown))
    print("ok: %d texts' hints on the page as pinwright says them" % len(HINT_TEXTS))


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 1
    page, pinwright, source_page = sys.argv[1:4]
    chromium = find_chromium()
    if chromium is None:
        print("SKIP: chromium is not installed")
        return SKIP
    if "@WORKBENCH_WASM_BASE64@" in open(page, encoding="utf-8").read() or \
            "<script>" not in open(page, encoding="utf-8").read():
        print("FAIL: %s is not the built page with its live check" % page)
        return 1
    size = os.path.getsize(page)
    print("%s: %d bytes" % (page, size))
    problems = []
    if size >= 192 * 1024:
        problems.append("the built page is %d bytes, over 192 KB" % size)
    work = tempfile.mkdtemp(prefix="pinwright-workbench-")
    shots = sys.argv[4] if len(sys.argv) > 4 else work
    os.makedirs(shots, exist_ok=True)
    browser = Browser(chromium)
    try:
        check_messages(browser, page, pinwright, source_page, work, problems)
        check_layout(browser, page, shots, problems)
        check_board_drawing(browser, page, source_page, problems)
        check_map_command(browser, page, pinwright, work, problems)
        check_hints(browser, page, pinwright, work, problems)
        for event in browser.events:
            method = event.get("method", "")
            params = event.get("params", {})
            if method == "Network.requestWillBeSent":
                url = params["request"]["url"]
                if not url.startswith("file://") and not url.startswith("data:"):
                    problems.append("the page fetched " + url)
            elif method in ("Runtime.consoleAPICalled", "Runtime.exceptionThrown",
                            "Log.entryAdded"):
                problems.append("console: %s" % json.dumps(params)[:300])
    finally:
        browser.close()
        if shots != work:
            shutil.rmtree(work, ignore_errors=True)
    for p in problems:
        print("FAIL: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
