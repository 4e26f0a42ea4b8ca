#include "tools/pinwright/output.h"

#include <stdio.h>

#include "serial/transport.h"

namespace pwtool {

void PrintBoardReport(const BoardReport& report) {
  printf("board     %s\n", report.mBoard.c_str());
  printf("firmware  %s %s",
         report.mFirmwareName.empty() ? "(no name)" : report.mFirmwareName.c_str(),
         report.mFirmwareVersion.c_str());
  if (report.mProtocolMajor >= 0) {
    printf(", protocol %d.%d", report.mProtocolMajor, report.mProtocolMinor);
  }
  printf("\n");
  int channels = 0;
  for (const PinReport& p : report.mPins) {
    if (p.mAnalogChannel >= 0) ++channels;
  }
  printf("pins      %d, %d of them analog\n\n", static_cast<int>(report.mPins.size()), channels);
  printf("pin  name  analog  modes (resolution in bits)\n");
  for (const PinReport& p : report.mPins) {
    const std::string name = p.mAnalogChannel >= 0 ? "A" + std::to_string(p.mAnalogChannel)
                                                   : "D" + std::to_string(p.mPin);
    std::string modes;
    for (const WatchedMode& m : p.mModes) {
      if (!modes.empty()) modes += " ";
      modes += ModeName(m.mMode) + "(" + std::to_string(m.mResolution) + ")";
    }
    if (modes.empty()) modes = "-";
    const std::string channel = p.mAnalogChannel >= 0 ? std::to_string(p.mAnalogChannel) : "-";
    printf("%3d  %-4s  %-6s  %s\n", p.mPin, name.c_str(), channel.c_str(), modes.c_str());
  }
}

std::string EditorForm(const std::string& file, const std::string& message) {
  std::string first = message.substr(0, message.find_first_of("\r\n"));
  int line = 0;
  int used = 0;
  if (sscanf(first.c_str(), "Line %d: %n", &line, &used) == 1 && used > 0) {
    return file + ":" + std::to_string(line) + ": " + first.substr(static_cast<size_t>(used));
  }
  return file + ": " + first;
}

void PrintSpecificationError(const std::string& file, const std::string& message) {
  printf("%s\n", EditorForm(file, message).c_str());
}

void PrintCheckResult(const std::string& file, bool valid, const std::string& message) {
  if (valid) {
    fprintf(stderr, "%s: ok\n", file.c_str());
  } else {
    PrintSpecificationError(file, message);
  }
}

void PrintGenSpecStatus(const std::string& status) {
  fprintf(stderr, "status: %s\n", status.c_str());
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char esc[8];
      snprintf(esc, sizeof esc, "\\u%04x", u);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

ReadingFormat ChooseReadingFormat(bool terminal, bool json) {
  if (json) return ReadingFormat::kJson;
  return terminal ? ReadingFormat::kLiveTable : ReadingFormat::kLines;
}

void ReadingView::Add(int32_t output, const std::string& name) {
  mReadings[output].mName = name;
  mOrder.push_back(output);
}

void ReadingView::Event(const std::string& text, double when) {
  switch (mFormat) {
    case ReadingFormat::kJson:
      printf("{\"t\":%.3f,\"event\":%s}\n", when, JsonString(text).c_str());
      break;
    case ReadingFormat::kLines:
      printf("%9.3f s  %s\n", when, text.c_str());
      break;
    case ReadingFormat::kLiveTable:
      mLastEvent = text;
      break;
  }
  mDirty = true;
}

void ReadingView::Change(int32_t output, int64_t value, double when) {
  auto it = mReadings.find(output);
  if (it == mReadings.end()) return;
  Reading& r = it->second;
  // The actor may set an output again to the value it already shows (a
  // text applied on a connection shows each pin's last reading, and that
  // pin's first report follows): only a new value is a change.
  if (r.mChanges != 0 && r.mValue == value) return;
  r.mValue = value;
  ++r.mChanges;
  r.mWhen = when;
  switch (mFormat) {
    case ReadingFormat::kJson:
      printf("{\"t\":%.3f,\"output\":%d,\"name\":%s,\"value\":%lld}\n", when, output,
             JsonString(r.mName).c_str(), static_cast<long long>(value));
      break;
    case ReadingFormat::kLines:
      printf("%9.3f s  %s = %lld\n", when, r.mName.c_str(), static_cast<long long>(value));
      break;
    case ReadingFormat::kLiveTable:
      break;
  }
  mDirty = true;
}

void ReadingView::Draw(bool force) {
  if (mFormat != ReadingFormat::kLiveTable) {
    if (mDirty) fflush(stdout);
    mDirty = false;
    return;
  }
  const uint64_t now = pwserial::MonotonicUs();
  if (!force && now - mLastDraw < kRedrawUs) return;
  mLastDraw = now;
  if (mDrawn) printf("\x1b[%zuA", mOrder.size() + 2);
  printf("\r\x1b[K%-32s %10s %8s %10s\n", "output", "value", "changes", "last (s)");
  for (int32_t output : mOrder) {
    const Reading& r = mReadings[output];
    if (r.mChanges == 0) {
      printf("\r\x1b[K%-32s %10s %8d %10s\n", r.mName.c_str(), "-", 0, "-");
    } else {
      printf("\r\x1b[K%-32s %10lld %8d %10.3f\n", r.mName.c_str(), static_cast<long long>(r.mValue),
             r.mChanges, r.mWhen);
    }
  }
  printf("\r\x1b[K%s\n", mLastEvent.c_str());
  fflush(stdout);
  mDrawn = true;
}

}  // namespace pwtool
