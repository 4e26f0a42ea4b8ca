// Serial devices on Windows: COM ports through CreateFile and the comm API.
// The board's end of a pseudo-terminal exists only on Linux and macOS.
#include <windows.h>

#include "serial/transport.h"

namespace pwserial {
namespace {

std::string LastErrorText(DWORD code) {
  char buffer[256] = {0};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, n);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == '.')) {
    text.pop_back();
  }
  return text.empty() ? "error " + std::to_string(code) : text;
}

// COM1 to COM9 open by name; COM10 and up only as \\.\COM10, so every plain
// COM name is given the device prefix.
std::string DevicePath(const std::string& name) {
  if (name.compare(0, 4, "\\\\.\\") == 0) return name;
  if (name.size() > 3 && (name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o') &&
      (name[2] == 'M' || name[2] == 'm')) {
    return "\\\\.\\" + name;
  }
  return name;
}

class ComPort final : public Transport {
 public:
  // `found` and `foundTimeouts` are the port's settings before this program
  // changed them; they are put back on close, for the next program.
  ComPort(HANDLE handle, std::string name, const DCB& found, const COMMTIMEOUTS& foundTimeouts)
      : mHandle(handle), mName(std::move(name)), mFound(found), mFoundTimeouts(foundTimeouts) {}
  ~ComPort() override {
    SetCommState(mHandle, &mFound);
    SetCommTimeouts(mHandle, &mFoundTimeouts);
    CloseHandle(mHandle);
  }

  bool Write(const uint8_t* bytes, size_t count, LinkStatus* status) override {
    size_t done = 0;
    while (done < count) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(count - done > 65536 ? 65536 : count - done);
      if (!WriteFile(mHandle, bytes + done, chunk, &written, nullptr) || written == 0) {
        SetLinkStatus(status, LinkError::kClosed,
                      mName + ": write failed: " + LastErrorText(GetLastError()));
        return false;
      }
      done += written;
    }
    return true;
  }

  long Read(uint8_t* buffer, size_t capacity, int timeoutMs, LinkStatus* status) override {
    // Return at once with what is there, or wait up to the timeout for the
    // first byte: MAXDWORD interval and multiplier with a total constant.
    COMMTIMEOUTS t = {};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
    t.ReadTotalTimeoutConstant = timeoutMs > 0 ? static_cast<DWORD>(timeoutMs) : 1;
    t.WriteTotalTimeoutConstant = static_cast<DWORD>(kWriteStallMs);
    SetCommTimeouts(mHandle, &t);
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(capacity > 65536 ? 65536 : capacity);
    if (!ReadFile(mHandle, buffer, want, &got, nullptr)) {
      // A USB serial adapter pulled out fails its reads from then on.
      SetLinkStatus(status, LinkError::kClosed,
                    mName + ": read failed (unplugged?): " + LastErrorText(GetLastError()));
      return -1;
    }
    return static_cast<long>(got);
  }

  bool SetModemLines(bool dtr, bool rts) override {
    const bool a = EscapeCommFunction(mHandle, dtr ? SETDTR : CLRDTR) != 0;
    const bool b = EscapeCommFunction(mHandle, rts ? SETRTS : CLRRTS) != 0;
    return a && b;
  }

  bool SetSpeed(uint32_t baud, LinkStatus* status) override {
    // What was written goes out at the speed it was written at.
    (void)FlushFileBuffers(mHandle);
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(mHandle, &dcb)) {
      SetLinkStatus(status, LinkError::kClosed, mName + ": " + LastErrorText(GetLastError()));
      return false;
    }
    dcb.BaudRate = baud;
    if (!SetCommState(mHandle, &dcb)) {
      const DWORD e = GetLastError();
      SetLinkStatus(
          status, e == ERROR_INVALID_PARAMETER ? LinkError::kBadArgument : LinkError::kOther,
          "cannot set " + mName + " to " + std::to_string(baud) + " baud: " + LastErrorText(e));
      return false;
    }
    return true;
  }

 private:
  HANDLE mHandle;
  std::string mName;
  DCB mFound;
  COMMTIMEOUTS mFoundTimeouts;
};

}  // namespace

uint64_t MonotonicUs() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return static_cast<uint64_t>(now.QuadPart / frequency.QuadPart) * 1000000u +
         static_cast<uint64_t>(now.QuadPart % frequency.QuadPart) * 1000000u /
             static_cast<uint64_t>(frequency.QuadPart);
}

void SleepMs(int ms) {
  if (ms > 0) Sleep(static_cast<DWORD>(ms));
}

std::unique_ptr<Transport> OpenSerialDevice(const std::string& path, uint32_t baud,
                                            LinkStatus* status) {
  const std::string device = DevicePath(path);
  // No sharing: Windows opens a COM port for one program only anyway.
  HANDLE h = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_BAD_NETPATH) {
      SetLinkStatus(status, LinkError::kNoSuchDevice,
                    "no such device: " + path + " (is the board plugged in?)");
    } else if (e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION) {
      // Windows answers "access denied" for a COM port another program holds.
      SetLinkStatus(status, LinkError::kBusy,
                    "device busy: " + path + " (another program has it open)");
    } else {
      SetLinkStatus(status, LinkError::kOther, "cannot open " + path + ": " + LastErrorText(e));
    }
    return nullptr;
  }
  DCB dcb = {};
  dcb.DCBlength = sizeof dcb;
  COMMTIMEOUTS foundTimeouts = {};
  // A file or a pipe opened by mistake is no port: a COM port is a
  // character device with a comm state.
  if (GetFileType(h) != FILE_TYPE_CHAR || !GetCommState(h, &dcb) ||
      !GetCommTimeouts(h, &foundTimeouts)) {
    const DWORD e = GetLastError();
    CloseHandle(h);
    SetLinkStatus(status, LinkError::kOther,
                  path + " is not a serial device (" + LastErrorText(e) + ")");
    return nullptr;
  }
  const DCB found = dcb;
  dcb.BaudRate = baud;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  // DTR up: the edge restarts an Arduino, which then reports by itself.
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  if (!SetCommState(h, &dcb)) {
    const DWORD e = GetLastError();
    CloseHandle(h);
    SetLinkStatus(
        status, e == ERROR_INVALID_PARAMETER ? LinkError::kBadArgument : LinkError::kOther,
        "cannot set " + path + " to " + std::to_string(baud) + " baud 8N1: " + LastErrorText(e));
    return nullptr;
  }
  PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
  return std::make_unique<ComPort>(h, path, found, foundTimeouts);
}

std::unique_ptr<BoardSide> OpenPtyBoardSide(const std::string& linkPath, LinkStatus* status) {
  (void)linkPath;
  SetLinkStatus(status, LinkError::kBadArgument, "Windows has no pseudo-terminals; use --tcp PORT");
  return nullptr;
}

}  // namespace pwserial
