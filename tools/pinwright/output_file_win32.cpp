#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "tools/pinwright/output_file.h"

namespace pwtool {
namespace {

// The volume and index that name a file whatever path reaches it.
bool IdentifyFile(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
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
  std::string s(text, n);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
  return s;
}

}  // namespace

bool IsStandardOutput(const std::string& path) {
  return path == "-";
}

bool CheckOutputFile(const std::string& path, const std::vector<std::string>& inputs,
                     std::string* problem) {
  if (IsStandardOutput(path)) return true;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;  // a new file
  BY_HANDLE_FILE_INFORMATION out;
  if (IdentifyFile(path, &out)) {
    for (const std::string& input : inputs) {
      BY_HANDLE_FILE_INFORMATION in;
      if (!input.empty() && IdentifyFile(input, &in) &&
          in.dwVolumeSerialNumber == out.dwVolumeSerialNumber &&
          in.nFileIndexHigh == out.nFileIndexHigh && in.nFileIndexLow == out.nFileIndexLow) {
        *problem = "-o " + path + " is the input " + input + "; give another file";
        return false;
      }
    }
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || (attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    *problem = "-o " + path + " is not a regular file; give a file (or - for standard output)";
    return false;
  }
  return true;
}

bool WriteOutputFile(const std::string& path, const std::string& text, std::string* problem) {
  if (IsStandardOutput(path)) {
    if (fwrite(text.data(), 1, text.size(), stdout) != text.size() || fflush(stdout) != 0) {
      *problem = std::string("cannot write to standard output: ") + strerror(errno);
      return false;
    }
    return true;
  }
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *problem = "cannot write " + path + ": not a regular file";
    return false;
  }
  const std::string temporary = path + ".pinwright-" + std::to_string(GetCurrentProcessId());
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
