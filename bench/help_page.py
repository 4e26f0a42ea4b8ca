#!/usr/bin/env python3
"""The help page's live check per keystroke, in headless Chromium. Run by hand:

  python3 bench/help_page.py [PAGE.html] [LINES ...]   (default build/dev/firmata-spec.html, 10 100 1000)

For each text length (LINES lines of Uno pins, every tenth one a line the
Uno cannot serve, so that notes show) and each board, it loads the built page
with the text, then types KEYS characters, one input event each, as a user
does: into the last help string (nothing shown changes) and into the first
pin's name (the list of properties changes with every key). Each keystroke is timed in the page
from the event to the end of the style and layout it caused (a read of the
page's height forces them): the page's own work, which must leave room in
one frame (16.7 ms at 60 Hz) for the browser's painting. Also given: the
size of the picture in the page and the number of notes beside it.

The machine is shared and noisy: read the medians, and compare figures of
one run only.
"""
import os
import statistics
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "docs"))
from browser_check import find_chromium  # noqa: E402
from workbench_check import Browser, page_url  # noqa: E402

KEYS = 40
FRAME_MS = 1000.0 / 60

TYPE = """(function (keys, where) {
  var text = document.getElementById("try-text");
  var times = [];
  for (var k = 0; k < keys; ++k) {
    // Inside the last help string, which changes nothing shown; or inside
    // the first pin's name, which changes the list of properties.
    var at = where === "help" ? text.value.length - 1 : text.value.indexOf('"') + 1;
    text.value = text.value.slice(0, at) + "x" + text.value.slice(at);
    // The text box's own layout of the new value is the browser's, and is
    // cheaper for a typed key than for a value set whole as here: it is
    // done before the clock starts.
    void document.body.offsetHeight;
    var start = performance.now();
    text.dispatchEvent(new Event("input"));
    void document.body.offsetHeight;  // style and layout, as the next frame needs them
    times.push(performance.now() - start);
  }
  return {times: times, svg: document.getElementById("try-map").innerHTML.length,
          notes: document.querySelectorAll("#try-notes li").length};
})(%d, "%s")"""


def text_of(lines):
    out = []
    for i in range(lines):
        if i % 10 == 9:
            out.append('PIN 4 "dim %d" PWM OUTPUT 0 255 "no PWM on D4"' % i)
        else:
            pin = 2 + i % 12
            out.append('PIN %d "pin %d" DIGITAL INPUT "line %d"' % (pin, i, i))
    return "\n".join(out)


def main():
    page = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "dev",
                                                                "firmata-spec.html")
    sizes = [int(a) for a in sys.argv[2:]] or [10, 100, 1000]
    chromium = find_chromium()
    if chromium is None:
        print("no chromium on this machine")
        return 77
    browser = Browser(chromium)
    try:
        print("%-6s %-5s %6s %9s %9s %9s %9s %6s" % ("board", "typed", "lines", "median", "p90",
                                                      "max", "svg", "notes"))
        for board in ("uno", "mega"):
            for where in ("help", "name"):
                for lines in sizes:
                    browser.load(page_url(page, board, text_of(lines)))
                    r = browser.evaluate(TYPE % (KEYS, where))
                    t = sorted(r["times"])
                    print("%-6s %-5s %6d %7.2fms %7.2fms %7.2fms %8dB %6d" % (
                        board, where, lines, statistics.median(t), t[int(len(t) * 0.9)], t[-1],
                        r["svg"], r["notes"]))
        print("one frame: %.1f ms" % FRAME_MS)
    finally:
        browser.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
