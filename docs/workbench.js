// The help page's live check. The build puts this script, with the
// WebAssembly module made from the actor's own parser and the pin map's code
// (pinmap/wasm/workbench.cpp) in base64 below, into the built page: a page
// opened from a file cannot fetch a module beside it.
(function () {
  "use strict";
  var moduleBase64 = "@WORKBENCH_WASM_BASE64@";
  var text = document.getElementById("try-text");
  var board = document.getElementById("try-board");
  var result = document.getElementById("check-result");
  var map = document.getElementById("try-map");
  var notes = document.getElementById("try-notes");
  if (!text || !board || !result || !map || !notes || typeof WebAssembly !== "object") return;
  // What the check last showed, so that a keystroke which leaves the verdict,
  // the picture or the notes as they were (most keys leave all but one) costs
  // no new layout of them: at a thousand lines each is milliseconds.
  var shown = { message: null, verdict: null, picture: null, notes: null };

  // ?board=uno&spec=... fills the section, for links and for checking by machine.
  var query = new URLSearchParams(window.location.search);
  if (query.has("spec")) text.value = query.get("spec");
  var wanted = query.get("board");
  for (var i = 0; i < board.options.length; ++i) {
    if (board.options[i].value === wanted) board.value = wanted;
  }

  function show(exports) {
    var encoder = new TextEncoder();
    var decoder = new TextDecoder();
    function put(s) {
      var bytes = encoder.encode(s);
      var at = exports.workbench_alloc(bytes.length + 1);
      var view = new Uint8Array(exports.memory.buffer, at, bytes.length + 1);
      view.set(bytes);
      view[bytes.length] = 0;
      return { at: at, size: bytes.length };
    }
    function read(at) {
      var memory = new Uint8Array(exports.memory.buffer);
      var end = at;
      while (memory[end] !== 0) ++end;
      return decoder.decode(memory.subarray(at, end));
    }
    function check() {
      var key = put(board.value);
      var spec = put(text.value);
      var verdict = exports.workbench_check(key.at, spec.at, spec.size);
      exports.workbench_free(key.at);
      exports.workbench_free(spec.at);
      var message = read(exports.workbench_result());
      // The editor's message keeps its CR before the format reminder; the
      // reminder goes on a line of its own.
      var cut = message.indexOf("\r");
      var said = read(exports.workbench_notes());
      var picture = read(exports.workbench_svg());
      if (picture !== shown.picture) {
        map.innerHTML = picture;
        shown.picture = picture;
      }
      if (said !== shown.notes) {
        // The notes in the page's text, at its size, beside the map.
        var lines = said === "" ? [] : said.slice(0, -1).split("\n");
        var items = document.createDocumentFragment();
        lines.forEach(function (line) {
          var item = document.createElement("li");
          item.className = "pin-note";
          item.textContent = line;
          items.appendChild(item);
        });
        notes.textContent = "";
        notes.appendChild(items);
        notes.hidden = lines.length === 0;
        shown.notes = said;
      }
      // A text the editor takes that this board cannot serve is no green ok.
      var state = verdict !== 1 ? "invalid" : said !== "" ? "warning" : "valid";
      if (state !== shown.verdict) {
        result.className = state;
        shown.verdict = state;
      }
      if (message === shown.message) return;
      shown.message = message;
      result.textContent = "";
      if (cut < 0) {
        result.textContent = message;
      } else {
        var first = document.createElement("span");
        first.textContent = message.slice(0, cut);
        var hint = document.createElement("span");
        hint.className = "hint";
        hint.textContent = message.slice(cut + 1);
        result.append(first, "\r", hint);
      }
    }
    text.addEventListener("input", check);
    board.addEventListener("change", check);
    check();
  }

  var bytes = Uint8Array.from(atob(moduleBase64), function (c) { return c.charCodeAt(0); });
  WebAssembly.compile(bytes).then(function (module) {
    // The module imports a few WASI calls it never makes on this path; each
    // answers "not supported".
    var imports = {};
    WebAssembly.Module.imports(module).forEach(function (wanted) {
      imports[wanted.module] = imports[wanted.module] || {};
      imports[wanted.module][wanted.name] = function () { return 52; };
    });
    return WebAssembly.instantiate(module, imports);
  }).then(function (instance) {
    if (instance.exports._initialize) instance.exports._initialize();
    show(instance.exports);
  }, function (error) {
    result.textContent = "The live check could not start (" + error + "). Paste the text into the " +
        "setup editor to check it.";
  });
})();
