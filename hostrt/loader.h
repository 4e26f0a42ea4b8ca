// The one place where the host runtime touches the OS: its loader and its
// paths. Each platform has its own loader_<os>.cpp behind this header; nothing
// else in the host runtime calls the OS, so the rest cross-builds unchanged.
#ifndef PINWRIGHT_HOSTRT_LOADER_H
#define PINWRIGHT_HOSTRT_LOADER_H

#include <string>

namespace hostrt {

// The folder that holds the file at `path`, made absolute against the current
// folder; empty when `path` names no folder and the current one is unknown.
std::string AbsoluteFolderOf(const std::string& path);

// A dynamic library opened by path. Not copyable; closing (or destroying)
// unloads it, after which every symbol found through it is invalid.
class PluginLibrary {
 public:
  PluginLibrary() = default;
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // Loads the file at `path`, closing any library opened before. Returns
  // false and sets LastError() when the OS refuses it.
  bool Open(const std::string& path);
  // The address of the exported `name`, or null (LastError() says why).
  // Valid until Close.
  void* FindSymbol(const char* name);
  // Unloads the library; harmless when none is open.
  void Close();
  bool IsOpen() const { return mHandle != nullptr; }
  // The OS's text for the last failure; empty after a success.
  const std::string& LastError() const { return mLastError; }

 private:
  void* mHandle = nullptr;  // the OS's module handle
  std::string mLastError;
};

}  // namespace hostrt

#endif  // PINWRIGHT_HOSTRT_LOADER_H
