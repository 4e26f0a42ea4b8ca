// Serial ports on macOS, from IOKit: every IOSerialBSDClient, its callout
// device (/dev/cu.*), and the USB IDs and strings of the device it hangs
// off, searched up the service plane. IOKit and CoreFoundation are opened
// at run time with dlopen, so pinwright links against libSystem only; the
// few types and constants used are spelled out here, as the frameworks'
// headers define them.
#include <dlfcn.h>
#include <stdint.h>

#include <algorithm>

#include "serial/ports.h"

namespace pwserial {
namespace {

using CFTypeRef = const void*;
using CFStringRef = const void*;
using CFAllocatorRef = const void*;
using CFMutableDictionaryRef = void*;
using CFTypeID = unsigned long;
using CFIndex = long;
using mach_port_t = unsigned int;
using io_object_t = mach_port_t;
using kern_return_t = int;

// No framework header is included, so the compiler can't check these values, or the signatures in
// Api, against the real ones: a slip shows only at run time.
constexpr uint32_t kCFStringEncodingUTF8 = 0x08000100;
constexpr CFIndex kCFNumberSInt32Type = 3;
constexpr mach_port_t kIOMainPortDefault = 0;
constexpr uint32_t kIORegistryIterateRecursively = 1;
constexpr uint32_t kIORegistryIterateParents = 2;
constexpr const char* kIOServicePlane = "IOService";

// Two library handles and the functions looked up in them. The pointers are usable only after Open
// has returned true and while this object lives, since the destructor gives up both libraries. It
// is handed on by pointer or reference, so that each handle is closed once.
struct Api {
  void* mIoKit = nullptr;
  void* mCf = nullptr;
  CFStringRef (*CFStringCreateWithCString)(CFAllocatorRef, const char*, uint32_t) = nullptr;
  bool (*CFStringGetCString)(CFStringRef, char*, CFIndex, uint32_t) = nullptr;
  bool (*CFNumberGetValue)(CFTypeRef, CFIndex, void*) = nullptr;
  CFTypeID (*CFGetTypeID)(CFTypeRef) = nullptr;
  CFTypeID (*CFStringGetTypeID)() = nullptr;
  CFTypeID (*CFNumberGetTypeID)() = nullptr;
  void (*CFRelease)(CFTypeRef) = nullptr;
  CFMutableDictionaryRef (*IOServiceMatching)(const char*) = nullptr;
  kern_return_t (*IOServiceGetMatchingServices)(mach_port_t, CFMutableDictionaryRef,
                                                io_object_t*) = nullptr;
  io_object_t (*IOIteratorNext)(io_object_t) = nullptr;
  kern_return_t (*IOObjectRelease)(io_object_t) = nullptr;
  CFTypeRef (*IORegistryEntryCreateCFProperty)(io_object_t, CFStringRef, CFAllocatorRef,
                                               uint32_t) = nullptr;
  CFTypeRef (*IORegistryEntrySearchCFProperty)(io_object_t, const char*, CFStringRef,
                                               CFAllocatorRef, uint32_t) = nullptr;

  // Either handle may be null here: Open can fail with one library loaded and leaves the closing
  // to this destructor.
  ~Api() {
    if (mIoKit != nullptr) dlclose(mIoKit);
    if (mCf != nullptr) dlclose(mCf);
  }
};

// F is deduced from the Api member passed in, so that member's declaration alone decides the type
// the symbol is called as. A missing symbol stores null and returns false.
template <typename F>
bool Find(void* library, const char* name, F* out) {
  void* symbol = dlsym(library, name);
  // POSIX's dlsym gives an object pointer; a function is reached through it.
  *out = reinterpret_cast<F>(reinterpret_cast<uintptr_t>(symbol));
  return symbol != nullptr;
}

bool Open(Api* api) {
  api->mIoKit = dlopen("/System/Library/Frameworks/IOKit.framework/IOKit", RTLD_LAZY);
  api->mCf =
      dlopen("/System/Library/Frameworks/CoreFoundation.framework/CoreFoundation", RTLD_LAZY);
  if (api->mIoKit == nullptr || api->mCf == nullptr) return false;
  // The chain stops at the first missing symbol and leaves the later pointers null, so after a
  // false return nothing in `api` may be called.
  return Find(api->mCf, "CFStringCreateWithCString", &api->CFStringCreateWithCString) &&
         Find(api->mCf, "CFStringGetCString", &api->CFStringGetCString) &&
         Find(api->mCf, "CFNumberGetValue", &api->CFNumberGetValue) &&
         Find(api->mCf, "CFGetTypeID", &api->CFGetTypeID) &&
         Find(api->mCf, "CFStringGetTypeID", &api->CFStringGetTypeID) &&
         Find(api->mCf, "CFNumberGetTypeID", &api->CFNumberGetTypeID) &&
         Find(api->mCf, "CFRelease", &api->CFRelease) &&
         Find(api->mIoKit, "IOServiceMatching", &api->IOServiceMatching) &&
         Find(api->mIoKit, "IOServiceGetMatchingServices", &api->IOServiceGetMatchingServices) &&
         Find(api->mIoKit, "IOIteratorNext", &api->IOIteratorNext) &&
         Find(api->mIoKit, "IOObjectRelease", &api->IOObjectRelease) &&
         Find(api->mIoKit, "IORegistryEntryCreateCFProperty",
              &api->IORegistryEntryCreateCFProperty) &&
         Find(api->mIoKit, "IORegistryEntrySearchCFProperty",
              &api->IORegistryEntrySearchCFProperty);
}

// A property of the entry (or, with `parents`, of the first entry above it
// that has one) as text or as a number.
class Properties {
 public:
  // Keeps a reference to `api` and the bare entry handle without retaining it: both must outlive
  // this object, and the caller still releases the entry.
  Properties(const Api& api, io_object_t entry) : mApi(api), mEntry(entry) {}

  // The result is null when there is no such property; otherwise the caller owns one reference and
  // must CFRelease it, as Text and Number do.
  CFTypeRef Get(const char* key, bool parents) const {
    CFStringRef name = mApi.CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
    if (name == nullptr) return nullptr;
    // The upward search starts at the entry itself and needs both flags (1 | 2 = 3): parents sets
    // the direction, recursively carries it past the first level. The other call looks at this
    // entry alone.
    CFTypeRef value = parents ? mApi.IORegistryEntrySearchCFProperty(
                                    mEntry, kIOServicePlane, name, nullptr,
                                    kIORegistryIterateRecursively | kIORegistryIterateParents)
                              : mApi.IORegistryEntryCreateCFProperty(mEntry, name, nullptr, 0);
    mApi.CFRelease(name);
    return value;
  }

  // Empty for a missing property, one that is not a string, or text that does not fit the buffer
  // with its terminator: CFStringGetCString then fails rather than cutting the text short.
  std::string Text(const char* key, bool parents) const {
    CFTypeRef value = Get(key, parents);
    if (value == nullptr) return "";
    std::string text;
    char buffer[512];
    // A property can hold any CoreFoundation type, so the type is checked before a string function
    // touches the value.
    if (mApi.CFGetTypeID(value) == mApi.CFStringGetTypeID() &&
        mApi.CFStringGetCString(value, buffer, sizeof buffer, kCFStringEncodingUTF8)) {
      text = buffer;
    }
    mApi.CFRelease(value);
    return text;
  }

  // Searches upward every time, because the IDs belong to the USB device above the serial entry.
  // `*out` is written only on success.
  bool Number(const char* key, uint16_t* out) const {
    CFTypeRef value = Get(key, true);
    if (value == nullptr) return false;
    int32_t n = 0;
    const bool ok = mApi.CFGetTypeID(value) == mApi.CFNumberGetTypeID() &&
                    mApi.CFNumberGetValue(value, kCFNumberSInt32Type, &n);
    mApi.CFRelease(value);
    // Read as 32 bits and narrowed to the 16 of a USB ID: 9025 becomes 0x2341, while a larger
    // 0x12341 would keep just 0x2341.
    if (ok) *out = static_cast<uint16_t>(n);
    return ok;
  }

 private:
  const Api& mApi;
  io_object_t mEntry;
};

}  // namespace

// An empty list can mean no ports, but also that the frameworks or the matching call failed; the
// caller is not told which.
std::vector<PortInfo> ListSerialPorts() {
  std::vector<PortInfo> ports;
  // Declared before the loop's Properties objects, which refer to it, and closed on every return
  // path.
  Api api;
  if (!Open(&api)) return ports;
  CFMutableDictionaryRef matching = api.IOServiceMatching("IOSerialBSDClient");
  io_object_t iterator = 0;
  // The call takes the dictionary over, whatever it returns.
  if (matching == nullptr ||
      api.IOServiceGetMatchingServices(kIOMainPortDefault, matching, &iterator) != 0) {
    return ports;
  }
  // IOIteratorNext returns 0 at the end, which stops the loop. Each service comes with a reference
  // that the body must release.
  while (io_object_t service = api.IOIteratorNext(iterator)) {
    const Properties p(api, service);
    PortInfo port;
    // Read from the serial entry itself, without the upward search.
    port.mPort = p.Text("IOCalloutDevice", false);
    uint16_t vendor = 0;
    uint16_t product = 0;
    // Both IDs must be found. Otherwise, as for a port with no USB device above it, mUsb stays
    // false, the IDs stay 0 and the strings stay empty.
    if (p.Number("idVendor", &vendor) && p.Number("idProduct", &product)) {
      port.mUsb = true;
      port.mVendorId = vendor;
      port.mProductId = product;
      port.mManufacturer = p.Text("USB Vendor Name", true);
      port.mProduct = p.Text("USB Product Name", true);
      port.mSerial = p.Text("USB Serial Number", true);
    }
    // Released after the last use of `p`; `port` holds its own copies. A `continue` added above
    // this line would leak the service.
    api.IOObjectRelease(service);
    // An entry without a callout path gives nothing to open, so it is left out.
    if (!port.mPort.empty()) ports.push_back(port);
  }
  api.IOObjectRelease(iterator);
  // Plain text order, not numeric: /dev/cu.usbmodem1101 comes before /dev/cu.usbmodem201.
  std::sort(ports.begin(), ports.end(),
            [](const PortInfo& a, const PortInfo& b) { return a.mPort < b.mPort; });
  return ports;
}

DeviceHolders FindOtherHolders(const std::string& path) {
  // IOKit has no such list; lsof would, but costs a program run.
  (void)path;
  // mKnown is false here, so the empty list means "cannot tell", not "nobody holds it".
  return DeviceHolders();
}

}  // namespace pwserial
