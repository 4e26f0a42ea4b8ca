// PluginLibrary on POSIX systems: dlopen and dlsym. The plug-in's folder
// comes from getcwd rather than std::filesystem, which the C++ runtime built
// for old macOS versions leaves out.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include "hostrt/loader.h"

namespace hostrt {

namespace {
std::string DlErrorText(const char* fallback) {
  const char* text = dlerror();
  return text != nullptr ? std::string(text) : std::string(fallback);
}
}  // namespace

std::string AbsoluteFolderOf(const std::string& path) {
  std::string file = path;
  char current[PATH_MAX];
  if (!path.empty() && path[0] != '/' && getcwd(current, sizeof current) != nullptr)
    file = std::string(current) + "/" + path;
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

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
