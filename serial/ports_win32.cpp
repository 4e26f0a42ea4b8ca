// Serial ports on Windows, from SetupAPI: the present devices of the ports
// class, each with its hardware ID (USB\VID_2341&PID_0043&REV_0001), its
// friendly name, its manufacturer, the serial number its instance ID ends
// in, and the PortName its device key holds.
#include <windows.h>
// clang-format off
#include <setupapi.h>
#include <devguid.h>
// clang-format on

#include <stdlib.h>

#include <algorithm>

#include "serial/ports.h"

namespace pwserial {
namespace {

std::string Property(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property) {
  char buffer[1024] = {0};
  DWORD type = 0;
  if (!SetupDiGetDeviceRegistryPropertyA(set, device, property, &type,
                                         reinterpret_cast<BYTE*>(buffer), sizeof buffer - 2,
                                         nullptr)) {
    return "";
  }
  return buffer;  // a REG_MULTI_SZ's first string
}

// "0043" after `key` ("VID_") in a hardware ID.
bool IdAfter(const std::string& id, const char* key, uint16_t* value) {
  const size_t at = id.find(key);
  if (at == std::string::npos) return false;
  const std::string digits = id.substr(at + 4, 4);
  if (digits.size() != 4) return false;
  char* end = nullptr;
  const unsigned long v = strtoul(digits.c_str(), &end, 16);
  if (end == nullptr || *end != '\0') return false;
  *value = static_cast<uint16_t>(v);
  return true;
}

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

}  // namespace

std::vector<PortInfo> ListSerialPorts() {
  std::vector<PortInfo> ports;
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return ports;
  for (DWORD i = 0;; ++i) {
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    if (!SetupDiEnumDeviceInfo(set, i, &device)) break;
    PortInfo port;
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key != INVALID_HANDLE_VALUE) {
      char name[256] = {0};
      DWORD size = sizeof name - 1;
      DWORD type = 0;
      if (RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) ==
              ERROR_SUCCESS &&
          type == REG_SZ) {
        port.mPort = name;
      }
      RegCloseKey(key);
    }
    // Parallel ports share the class; only COM ports are serial.
    if (Upper(port.mPort).compare(0, 3, "COM") != 0) continue;
    port.mDescription = Property(set, &device, SPDRP_FRIENDLYNAME);
    port.mManufacturer = Property(set, &device, SPDRP_MFG);
    const std::string hardware = Upper(Property(set, &device, SPDRP_HARDWAREID));
    uint16_t vendor = 0;
    uint16_t product = 0;
    if (IdAfter(hardware, "VID_", &vendor) && IdAfter(hardware, "PID_", &product)) {
      port.mUsb = true;
      port.mVendorId = vendor;
      port.mProductId = product;
      char instance[512] = {0};
      if (SetupDiGetDeviceInstanceIdA(set, &device, instance, sizeof instance - 1, nullptr)) {
        // USB\VID_2341&PID_0043\<serial>; a generated one holds '&'.
        const std::string id = instance;
        const size_t slash = id.rfind('\\');
        const std::string serial = slash == std::string::npos ? "" : id.substr(slash + 1);
        if (serial.find('&') == std::string::npos) port.mSerial = serial;
      }
    }
    ports.push_back(port);
  }
  SetupDiDestroyDeviceInfoList(set);
  // COM3 before COM10.
  std::sort(ports.begin(), ports.end(), [](const PortInfo& a, const PortInfo& b) {
    const long na = atol(a.mPort.c_str() + 3);
    const long nb = atol(b.mPort.c_str() + 3);
    return na != nb ? na < nb : a.mPort < b.mPort;
  });
  return ports;
}

DeviceHolders FindOtherHolders(const std::string& path) {
  // Windows refuses a second open of a COM port, so a held port fails to open and never gets here.
  (void)path;
  return DeviceHolders();
}

}  // namespace pwserial
