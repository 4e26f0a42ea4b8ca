/*
 * Reads a file's attributes and identity through the Windows API, and replaces a file's text by
 * way of a temporary one. Writing creates the temporary beside the target, fills it in pieces,
 * flushes and closes it, then moves it over the target. Each failure takes its reason from
 * GetLastError before the next call can change it, and the temporary is deleted at the end.
 */
#include <stdint.h>
#include <windows.h>

#include "tools/pinwright/output_file.h"
#include "tools/pinwright/output_file_os.h"

namespace pwtool {
namespace {

// The volume and index that name a file whatever path reaches it.
bool IdentifyFile(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
  // Access 0 asks for the file's metadata only, and full sharing leaves other users of the file
  // undisturbed. Without FILE_FLAG_BACKUP_SEMANTICS a folder could not be opened.
  const HANDLE h =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = GetFileInformationByHandle(h, info) != 0;
  CloseHandle(h);
  return ok;
}

std::string LastErrorText() {
  char text[256] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, GetLastError(), 0, text, sizeof text, nullptr);
  // System messages end in a full stop and a line break; "Access is denied.\r\n" becomes "Access
  // is denied", which fits a one-line reason. If no message is found, n is 0 and the text is
  // empty.
  std::string s(text, n);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
  return s;
}

}  // namespace

FileFacts ReadFileFacts(const std::string& path) {
  FileFacts facts;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return facts;
  facts.mExists = true;
  facts.mRegular =
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && (attributes & FILE_ATTRIBUTE_DEVICE) == 0;
  BY_HANDLE_FILE_INFORMATION info;
  if (IdentifyFile(path, &info)) {
    facts.mIdentified = true;
    facts.mVolume = info.dwVolumeSerialNumber;
    // The cast comes before the shift because a DWORD has only 32 bits: high 1 and low 5 give
    // 0x100000005.
    facts.mIndex = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  }
  return facts;
}

bool WriteOutputFile(const std::string& path, const std::string& text, std::string* problem) {
  if (IsStandardOutput(path)) return WriteStandardOutput(text, problem);
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *problem = "cannot write " + path + ": not a regular file";
    return false;
  }
  const std::string temporary = path + ".pinwright-" + std::to_string(GetCurrentProcessId());
  // CREATE_NEW fails if the name is taken, and that path returns before the delete below, so a
  // file already there is kept.
  const HANDLE h = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *problem = "cannot write " + path + ": " + LastErrorText();
    return false;
  }
  bool ok = true;
  size_t done = 0;
  while (ok && done < text.size()) {
    DWORD written = 0;
    // WriteFile counts in a DWORD, so the text goes out in pieces of at most 1 MiB: 2.5 MiB takes
    // pieces of 1, 1 and 0.5.
    const DWORD chunk =
        static_cast<DWORD>(text.size() - done > 1u << 20 ? 1u << 20 : text.size() - done);
    ok = WriteFile(h, text.data() + done, chunk, &written, nullptr) != 0 && written > 0;
    done += written;
  }
  ok = ok && FlushFileBuffers(h) != 0;
  std::string reason = ok ? "" : LastErrorText();
  if (CloseHandle(h) == 0 && ok) {
    ok = false;
    reason = LastErrorText();
  }
  // The handle, opened without sharing, has to be closed before this, or the move would fail.
  // Write-through makes the call return only once the move is on disk.
  if (ok && MoveFileExA(temporary.c_str(), path.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    ok = false;
    reason = LastErrorText();
  }
  if (!ok) {
    DeleteFileA(temporary.c_str());
    *problem = "cannot write " + path + ": " + reason;
  }
  return ok;
}

}  // namespace pwtool
