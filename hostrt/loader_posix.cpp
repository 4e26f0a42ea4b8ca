// PluginLibrary on POSIX systems: dlopen and dlsym.
#include <dlfcn.h>

#include "hostrt/loader.h"

namespace hostrt {

namespace {
std::string DlErrorText(const char* fallback) {
  const char* text = dlerror();
  return text != nullptr ? std::string(text) : std::string(fallback);
}
}  // namespace

PluginLibrary::~PluginLibrary() {
  Close();
}

bool PluginLibrary::Open(const std::string& path) {
  Close();
  mLastError.clear();
  // RTLD_LOCAL keeps the plug-in's symbols out of the global namespace, as a
  // host loading many plug-ins would; RTLD_NOW shows unresolved symbols at once.
  mHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (mHandle == nullptr) {
    mLastError = DlErrorText("dlopen failed");
    return false;
  }
  return true;
}

void* PluginLibrary::FindSymbol(const char* name) {
  mLastError.clear();
  if (mHandle == nullptr) {
    mLastError = "no library is open";
    return nullptr;
  }
  dlerror();
  void* symbol = dlsym(mHandle, name);
  if (symbol == nullptr) mLastError = DlErrorText("symbol not found");
  return symbol;
}

void PluginLibrary::Close() {
  if (mHandle == nullptr) return;
  if (dlclose(mHandle) != 0) mLastError = DlErrorText("dlclose failed");
  mHandle = nullptr;
}

}  // namespace hostrt
