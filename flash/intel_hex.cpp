/*
 * Turns Intel HEX text into one contiguous block of bytes with a start address. The parser checks
 * each record in turn, gathers data bytes by absolute address, and fills the caller's image only
 * after the whole text has passed, so a failure leaves the image as it was. The file reader loads
 * the text under a size cap, hands it to the parser and puts the path in front of any error. A
 * separate flag tells a file that could not be read from one whose content was refused.
 */
#include "flash/intel_hex.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <map>

namespace pwflash {
namespace {

// Record types.
constexpr uint8_t kRecordData = 0x00;
constexpr uint8_t kRecordEnd = 0x01;
constexpr uint8_t kRecordSegment = 0x02;       // base = value << 4
constexpr uint8_t kRecordStartSegment = 0x03;  // CS:IP of the start; no data
constexpr uint8_t kRecordLinear = 0x04;        // base = value << 16
constexpr uint8_t kRecordStartLinear = 0x05;   // EIP of the start; no data

// A line is ':' and at most 5 + 255 bytes as hex pairs.
constexpr size_t kMaxRecordBytes = 5 + 255;
// An image file larger than this holds no image for an AVR.
constexpr long kMaxFileBytes = 4L << 20;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Returns false so that a caller can set the message and give up in one return statement.
bool Fail(std::string* error, size_t line, const std::string& what) {
  *error = "line " + std::to_string(line) + ": " + what;
  return false;
}

}  // namespace

bool ParseIntelHex(const std::string& text, HexImage* image, std::string* error) {
  // Keyed by absolute address, so records may come in any order, a repeated address shows up on
  // insertion, and the first and last keys give the image's extent.
  std::map<uint32_t, uint8_t> bytes;
  uint32_t base = 0;
  bool ended = false;
  size_t lineNumber = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without a newline still counts; pos then passes the end and stops the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
      line.pop_back();
    }
    if (line.empty()) continue;
    if (ended) return Fail(error, lineNumber, "a record after the end-of-file record");
    if (line[0] != ':') return Fail(error, lineNumber, "a record must begin with ':'");
    const size_t digits = line.size() - 1;
    // Five bytes is the least: length, two of address, type and checksum. The upper limit keeps
    // the loop below inside record[].
    if (digits % 2 != 0 || digits < 10 || digits / 2 > kMaxRecordBytes) {
      return Fail(error, lineNumber, "not a whole record");
    }
    uint8_t record[kMaxRecordBytes];
    const size_t n = digits / 2;
    uint8_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
      const int hi = HexDigit(line[1 + 2 * i]);
      const int lo = HexDigit(line[2 + 2 * i]);
      if (hi < 0 || lo < 0) return Fail(error, lineNumber, "not a hexadecimal digit");
      record[i] = static_cast<uint8_t>(hi * 16 + lo);
      // The checksum byte brings the sum of the record to 0 modulo 256: for :00000001FF, 0x01 +
      // 0xFF = 0x100, which is kept as 0.
      sum = static_cast<uint8_t>(sum + record[i]);
    }
    const size_t count = record[0];
    // Must come before data[] is used, since count is the file's own claim.
    if (n != count + 5) return Fail(error, lineNumber, "its length byte does not match the record");
    if (sum != 0) return Fail(error, lineNumber, "bad checksum");
    const uint32_t offset = (static_cast<uint32_t>(record[1]) << 8) | record[2];
    const uint8_t type = record[3];
    const uint8_t* data = record + 4;
    switch (type) {
      case kRecordData:
        for (size_t i = 0; i < count; ++i) {
          const uint32_t address = base + offset + static_cast<uint32_t>(i);
          if (address >= kMaxHexAddress) {
            return Fail(error, lineNumber, "data past 1 MiB, more than any AVR's flash");
          }
          // emplace keeps the earlier byte and reports false, so a repeat is refused even when
          // both values agree.
          if (!bytes.emplace(address, data[i]).second) {
            char text2[64];
            snprintf(text2, sizeof text2, "a second record for address 0x%05X", address);
            return Fail(error, lineNumber, text2);
          }
        }
        break;
      case kRecordEnd:
        ended = true;
        break;
      case kRecordSegment:
      case kRecordLinear:
        if (count != 2) return Fail(error, lineNumber, "an address record holds two bytes");
        // Replaces the earlier base and holds until the next address record. Segment 0x1000 and
        // linear 0x0001 both give 0x10000.
        base = ((static_cast<uint32_t>(data[0]) << 8) | data[1])
               << (type == kRecordLinear ? 16 : 4);
        break;
      case kRecordStartSegment:
      case kRecordStartLinear:
        // Where a program on a PC would start; an AVR starts at its reset vector.
        break;
      default:
        return Fail(error, lineNumber, "unknown record type " + std::to_string(type));
    }
  }
  if (!ended) return Fail(error, lineNumber, "no end-of-file record (a truncated file?)");
  if (bytes.empty()) return Fail(error, lineNumber, "no data");
  image->mBase = bytes.begin()->first;
  // Addresses 0x100 to 0x1FF give 0x100 bytes. Gaps stay 0xFF, the value of erased flash; the
  // empty check above makes begin() and rbegin() valid.
  image->mBytes.assign(bytes.rbegin()->first - image->mBase + 1u, 0xFF);
  for (const auto& b : bytes) image->mBytes[b.first - image->mBase] = b.second;
  return true;
}

bool ReadIntelHexFile(const std::string& path, HexImage* image, std::string* error,
                      bool* unreadable) {
  if (unreadable != nullptr) *unreadable = false;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = "cannot read " + path + ": " + strerror(errno);
    if (unreadable != nullptr) *unreadable = true;
    return false;
  }
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
    text.append(buffer, n);
    // Checked after each chunk, so an oversized file is dropped early; it counts as bad content,
    // not as unreadable.
    if (text.size() > static_cast<size_t>(kMaxFileBytes)) {
      fclose(f);
      *error = path + " is not Intel HEX: larger than 4 MiB";
      return false;
    }
  }
  // fread returns 0 both at the end and on an error; ferror tells them apart and has to be asked
  // before fclose.
  const bool failed = ferror(f) != 0;
  fclose(f);
  if (failed) {
    *error = "cannot read " + path;
    if (unreadable != nullptr) *unreadable = true;
    return false;
  }
  std::string why;
  if (!ParseIntelHex(text, image, &why)) {
    *error = path + " is not Intel HEX: " + why;
    return false;
  }
  return true;
}

}  // namespace pwflash
