// Windows calls this on load and unload; the plug-in keeps no per-process
// state that needs setting up, so it does nothing and reports success.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return TRUE;
}
