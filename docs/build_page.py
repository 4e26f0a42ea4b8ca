#!/usr/bin/env python3
"""Builds the help page: the document with the live check's script, and the
WebAssembly module in it as base64, put where the document's placeholder
comment stands.

usage: build_page.py PAGE.html SCRIPT.js MODULE.wasm OUT.html
"""
import base64
import os
import sys

PLACEHOLDER = "<!-- workbench script: the build puts the page's check here -->"
SLOT = "@WORKBENCH_WASM_BASE64@"
# What the result says before the check has run: in the document as it
# stands in the tree, that it is the unbuilt copy; in the built page, which
# carries its check, what a browser without the check's needs lacks.
UNBUILT = "this copy of the page is not built (build target help_page)"
NO_SCRIPT = ("The live check needs JavaScript and WebAssembly. Without them, paste the text "
             "into the setup editor to check it.")


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    page_path, script_path, module_path, out_path = sys.argv[1:]
    page = open(page_path, encoding="utf-8").read()
    script = open(script_path, encoding="utf-8").read()
    module = open(module_path, "rb").read()
    if page.count(PLACEHOLDER) != 1 or script.count(SLOT) != 1 or page.count(UNBUILT) != 1:
        print("build_page: the page needs one placeholder and one unbuilt notice, and the "
              "script one slot", file=sys.stderr)
        return 1
    page = page.replace(UNBUILT, NO_SCRIPT)
    script = script.replace(SLOT, base64.b64encode(module).decode("ascii"))
    if "</script" in script:
        print("build_page: the script must not contain </script", file=sys.stderr)
        return 1
    built = page.replace(PLACEHOLDER, "<script>\n" + script + "</script>")
    with open(out_path + ".part", "w", encoding="utf-8") as out:
        out.write(built)
    os.replace(out_path + ".part", out_path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
