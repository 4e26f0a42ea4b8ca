// PluginLibrary on Windows: LoadLibraryExW and GetProcAddress.
#include <windows.h>

#include <string>

#include "sim/host/loader.h"

namespace orvsim {

namespace {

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
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, buffer, sizeof buffer, nullptr);
  while (length > 0 &&
         (buffer[length - 1] == '\n' || buffer[length - 1] == '\r' || buffer[length - 1] == ' ')) {
    --length;
  }
  std::string text = std::string(what) + " (error " + std::to_string(code) + ")";
  if (length > 0) text += ": " + std::string(buffer, length);
  return text;
}

// Under wine the build hands us Unix paths ("/work/.../Pinwright.dll"), which
// Windows would read as relative to the current drive. Wine's kernel32 can
// name the same file in DOS form (Z:\work\...). On Windows itself the helper
// does not exist and the path is used as given.
std::wstring WindowsPathFor(const std::string& path) {
  if (path.empty() || path[0] != '/') return WideFromUtf8(path);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return WideFromUtf8(path);
  using DosNameProc = WCHAR*(CDECL*)(const char*);
  const FARPROC found = GetProcAddress(kernel, "wine_get_dos_file_name");
  if (found == nullptr) return WideFromUtf8(path);
  // Through void(*)(void), the one function type every other converts from without a warning.
  const DosNameProc toDos = reinterpret_cast<DosNameProc>(reinterpret_cast<void (*)(void)>(found));
  WCHAR* dos = toDos(path.c_str());
  if (dos == nullptr) return WideFromUtf8(path);
  std::wstring result(dos);
  HeapFree(GetProcessHeap(), 0, dos);
  return result;
}

}  // namespace

PluginLibrary::~PluginLibrary() {
  Close();
}

bool PluginLibrary::Open(const std::string& path) {
  Close();
  mLastError.clear();
  const std::wstring windowsPath = WindowsPathFor(path);
  // The altered search path makes the plug-in's own folder the first place
  // searched for anything it imports, as a host loading plug-ins by full path does.
  HMODULE module = LoadLibraryExW(windowsPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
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
  if (FreeLibrary(static_cast<HMODULE>(mHandle)) == 0) {
    mLastError = SystemErrorText(GetLastError(), "FreeLibrary");
  }
  mHandle = nullptr;
}

}  // namespace orvsim
