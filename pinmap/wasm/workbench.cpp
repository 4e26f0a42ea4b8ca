// The help page's live check: the setup editor's verdict and the pin map of
// a text, for the page's few lines of JavaScript. Built for wasm32-wasi as a
// reactor (no main); the page calls workbench_check, then reads the three
// texts, each NUL-terminated and valid until the next check.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "pinmap/pin_map.h"

namespace {

PinMapReport gReport;
std::string gNotes;

}  // namespace

extern "C" {

// A block of `size` bytes for the page to write the board key or the text
// into; free it with workbench_free.
__attribute__((export_name("workbench_alloc"))) void* WorkbenchAlloc(size_t size) {
  return malloc(size > 0 ? size : 1);
}

__attribute__((export_name("workbench_free"))) void WorkbenchFree(void* block) {
  free(block);
}

// 1 when the text is valid, 0 when the editor would refuse it, -1 for an
// unknown board key (the texts are then those of the last check).
__attribute__((export_name("workbench_check"))) int32_t WorkbenchCheck(const char* board,
                                                                       const char* text,
                                                                       size_t size) {
  // The page shows the notes in its own text, beside the board alone.
  if (!MakePinMapReport(board, text, size, gReport, PinMapText::kBeside)) return -1;
  gNotes.clear();
  for (const std::string& note : gReport.mNotes) gNotes += note + "\n";
  // The hints come with the notes, after the editor's own message.
  for (const std::string& hint : gReport.mHints) gNotes += hint + "\n";
  return gReport.mValid ? 1 : 0;
}

// "ok" and the properties, or the editor's message.
__attribute__((export_name("workbench_result"))) const char* WorkbenchResult() {
  return gReport.mResult.c_str();
}

__attribute__((export_name("workbench_svg"))) const char* WorkbenchSvg() {
  return gReport.mSvg.c_str();
}

// The notes, one per line.
__attribute__((export_name("workbench_notes"))) const char* WorkbenchNotes() {
  return gNotes.c_str();
}

}  // extern "C"
