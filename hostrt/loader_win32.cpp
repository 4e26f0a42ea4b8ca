// PluginLibrary on Windows: LoadLibraryW and GetProcAddress.
#include <windows.h>

#include <filesystem>
#include <string>

#include "hostrt/loader.h"

namespace hostrt {

namespace {

// Converts in two passes: the first call only counts the UTF-16 units, the second fills a string
// of that size. The length is passed explicitly, so no terminator is counted: the two bytes C3 A9
// give a length of 1. Empty text returns early because MultiByteToWideChar rejects a zero length.
std::wstring WideFromUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
  return wide;
}

std::string SystemErrorText(DWORD code, const char* what) {
  char buffer[512];
  // Ignoring inserts matters because system messages may hold marks such as %1, for which no
  // arguments are passed here. On failure the length is 0 and the result keeps just the call and
  // its code, such as "FreeLibrary (error 6)".
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, buffer, sizeof buffer, nullptr);
  // System messages usually end in a line break, which would split the one-line error text.
  while (length > 0 &&
         (buffer[length - 1] == '\n' || buffer[length - 1] == '\r' || buffer[length - 1] == ' ')) {
    --length;
  }
  std::string text = std::string(what) + " (error " + std::to_string(code) + ")";
  if (length > 0) text += ": " + std::string(buffer, length);
  return text;
}

}  // namespace

std::string AbsoluteFolderOf(const std::string& path) {
  std::error_code error;
  // The error_code overload reports failure without throwing; the path is then used as given, so
  // "out/a.dll" yields "out".
  std::filesystem::path file = std::filesystem::absolute(path, error);
  if (error) file = path;
  return file.parent_path().string();
}

PluginLibrary::~PluginLibrary() {
  Close();
}

bool PluginLibrary::Open(const std::string& path) {
  // Closing comes before clearing, so a failed unload of the previous library leaves no text
  // behind to be mistaken for this call's result.
  Close();
  mLastError.clear();
  // Wine takes Unix paths as well ("/work/.../Pinwright.dll" is the file on
  // the Unix root, whatever the current drive), so the build's path is used as given.
  const std::wstring windowsPath = WideFromUtf8(path);
  HMODULE module = LoadLibraryW(windowsPath.c_str());
  if (module == nullptr) {
    mLastError = SystemErrorText(GetLastError(), ("LoadLibrary " + path).c_str());
    return false;
  }
  mHandle = module;
  return true;
}

void* PluginLibrary::FindSymbol(const char* name) {
  mLastError.clear();
  if (mHandle == nullptr) {
    mLastError = "no library is open";
    return nullptr;
  }
  const FARPROC symbol = GetProcAddress(static_cast<HMODULE>(mHandle), name);
  if (symbol == nullptr) {
    mLastError = SystemErrorText(GetLastError(), ("GetProcAddress " + std::string(name)).c_str());
    return nullptr;
  }
  return reinterpret_cast<void*>(symbol);
}

void PluginLibrary::Close() {
  if (mHandle == nullptr) return;
  // FreeLibrary signals failure with zero. The handle is dropped either way, so the destructor
  // can't release it a second time.
  if (FreeLibrary(static_cast<HMODULE>(mHandle)) == 0) {
    mLastError = SystemErrorText(GetLastError(), "FreeLibrary");
  }
  mHandle = nullptr;
}

}  // namespace hostrt
