/*
 * Turns the tool's results into text: board reports, check and generation messages, run readings
 * and port lists, printed straight to stdout or stderr with no state kept between calls. Firmware
 * names, specification text and USB strings pass through ShownText in plain output, while JSON
 * strings of that kind go through JsonString. Validator messages that begin with "Line N:" are
 * what tie an error to its place: EditorForm rewrites the prefix and PrintTextHint reads the
 * number from it again. The run printers take the ReadingFormat from their caller and treat
 * everything but kJson as plain lines.
 */
#include "tools/pinwright/output.h"

#include <stdio.h>
#include <string.h>

#include "tools/pinwright/text_fit.h"

namespace pwtool {

void PrintBoardReport(const BoardReport& report) {
  // The board chose the firmware texts: shown, never sent to the terminal raw.
  printf("board     %s\n", ShownText(report.mBoard).c_str());
  printf("firmware  %s %s",
         report.mFirmwareName.empty() ? "(no name)" : ShownText(report.mFirmwareName).c_str(),
         ShownText(report.mFirmwareVersion).c_str());
  // A negative major version leaves the protocol out; the line is ended separately so that both
  // cases close it.
  if (report.mProtocolMajor >= 0) {
    printf(", protocol %d.%d", report.mProtocolMajor, report.mProtocolMinor);
  }
  printf("\n");
  // Counted in a pass of its own because the summary line comes before the table.
  int channels = 0;
  for (const PinReport& p : report.mPins) {
    if (p.mAnalogChannel >= 0) ++channels;
  }
  printf("pins      %d, %d of them analog\n\n", static_cast<int>(report.mPins.size()), channels);
  printf("pin  name  analog  modes (resolution in bits)\n");
  for (const PinReport& p : report.mPins) {
    // The analog channel wins over the pin number: pin 14 with channel 0 is named A0, while its
    // first column still says 14.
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
  // Keeps the first line only, ended by CR or LF; without either, find_first_of gives npos and
  // substr takes the whole message.
  std::string first = message.substr(0, message.find_first_of("\r\n"));
  int line = 0;
  int used = 0;
  if (sscanf(first.c_str(), "Line %d: %n", &line, &used) == 1 && used > 0) {
    return file + ":" + std::to_string(line) + ": " + first.substr(static_cast<size_t>(used));
  }
  return file + ": " + first;
}

void PrintSpecificationError(const std::string& file, const std::string& message) {
  // The validator quotes the file's own tokens, which may hold anything.
  printf("%s\n", ShownText(EditorForm(file, message)).c_str());
}

void PrintCheckResult(const std::string& file, bool valid, const std::string& message) {
  if (valid) {
    fprintf(stderr, "%s: ok\n", ShownText(file).c_str());
  } else {
    PrintSpecificationError(file, message);
  }
}

void PrintGenSpecStatus(const std::string& status) {
  fprintf(stderr, "status: %s\n", ShownText(status).c_str());
}

void PrintGenSpecErrors(const std::string& text) {
  static const char kErrorComment[] = "// GEN SPEC ERROR:";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline ends at the text's end; `start` then passes the size and the
    // loop stops.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // The sizeof counts the terminating null, hence the minus 1. The marker must stand at the very
    // start of the line, so an indented one is passed over.
    if (line.compare(0, sizeof kErrorComment - 1, kErrorComment) == 0) {
      fprintf(stderr, "%s\n", ShownText(line).c_str());
    }
    start = end + 1;
  }
}

HintBoard HintBoardOf(const std::string& name) {
  const pwcatalogue::Board* board = pwcatalogue::FindBoard(name);
  // An unknown name falls back to the first board of the catalogue, so the caller gets a usable
  // HintBoard in either case.
  if (board == nullptr) board = &pwcatalogue::sBoards[0];
  return HintBoard{pwcatalogue::ShortTitle(*board), board->mFirstAnalogPin, board->mAnalogChannels};
}

void PrintTextHint(FILE* stream, const std::string& file, const std::string& text,
                   const std::string& message, const HintBoard& board) {
  const std::string hint = HintForMessage(text, message, board);
  if (hint.empty()) return;
  int line = 0;
  // The hint is printed as file:line, so a message without a line number gets none.
  if (sscanf(message.c_str(), "Line %d:", &line) != 1) return;
  // The line's own words may hold anything, as the message's do.
  fprintf(stream, "%s\n", ShownText(file + ":" + std::to_string(line) + ": " + hint).c_str());
}

void PrintSharedPinNotes(const std::string& file, const PinInfoList& records) {
  for (const std::string& note : SharedPinNotes(records)) {
    fprintf(stderr, "%s\n", ShownText(file + ": " + note).c_str());
  }
}

ReadingFormat ChooseReadingFormat(bool terminal, bool json) {
  // JSON wins even on a terminal; the live table needs a terminal and no JSON request.
  if (json) return ReadingFormat::kJson;
  return terminal ? ReadingFormat::kLiveTable : ReadingFormat::kLines;
}

std::string BoardPinEventText(const BoardPinEvent& event) {
  std::string state = event.mHigh ? "HIGH" : "LOW";
  // Pulsing replaces the HIGH or LOW text. The duty is a fraction and the period is in
  // microseconds: 0.5 and 1024 give "duty 50 % at 977 Hz". A period of zero shows 0 Hz instead of
  // dividing by it.
  if (event.mPulsing) {
    const double hertz = event.mPeriodUs > 0 ? 1e6 / event.mPeriodUs : 0.0;
    state = Format("pulsing, duty %.0f %% at %.0f Hz", event.mDuty * 100.0, hertz);
  }
  return "board pin " + std::to_string(event.mPin) + ": " + state;
}

void PrintRunEvent(ReadingFormat format, const BoardPinEvent& event, double when) {
  if (format == ReadingFormat::kJson) {
    printf("{\"t\":%.3f,\"event\":%s,\"pin\":%d}\n", when,
           JsonString(BoardPinEventText(event)).c_str(), event.mPin);
  } else {
    printf("%9.3f s  %s\n", when, BoardPinEventText(event).c_str());
  }
}

void PrintRunChange(ReadingFormat format, int32_t output, const std::string& name, int64_t value,
                    double when) {
  if (format == ReadingFormat::kJson) {
    // The cast makes the argument match %lld, since int64_t is a plain long on some platforms.
    printf("{\"t\":%.3f,\"output\":%d,\"name\":%s,\"value\":%lld}\n", when, output,
           JsonString(name).c_str(), static_cast<long long>(value));
  } else {
    printf("%9.3f s  %s = %lld\n", when, ShownText(name).c_str(), static_cast<long long>(value));
  }
}

void PrintRunBoard(ReadingFormat format, BoardState state, const std::string& text, double when) {
  if (format == ReadingFormat::kJson) {
    // JSON carries only this word and drops `text`; a state other than kBack or kSilent is
    // reported as "lost".
    const char* word = state == BoardState::kBack     ? "back"
                       : state == BoardState::kSilent ? "silent"
                                                      : "lost";
    printf("{\"t\":%.3f,\"board\":\"%s\"}\n", when, word);
  } else {
    printf("%9.3f s  %s\n", when, ShownText(text).c_str());
  }
}

namespace {

std::string UsbId(const pwserial::PortInfo& port) {
  if (!port.mUsb) return "";
  char text[16];
  // Both ids are padded with zeros, so 0x1a and 0x2b become "001a:002b".
  snprintf(text, sizeof text, "%04x:%04x", port.mVendorId, port.mProductId);
  return text;
}

}  // namespace

void PrintPortsJson(const std::vector<PortReport>& ports) {
  printf("[");
  for (size_t i = 0; i < ports.size(); ++i) {
    const pwserial::PortInfo& p = ports[i].mPort;
    // The comma goes before each object except the first, which leaves no trailing comma for JSON
    // parsers to reject.
    printf("%s\n  {\"port\":%s,\"usb\":%s", i == 0 ? "" : ",", JsonString(p.mPort).c_str(),
           p.mUsb ? "true" : "false");
    if (p.mUsb) {
      printf(",\"vid\":\"%04x\",\"pid\":\"%04x\"", p.mVendorId, p.mProductId);
    }
    const std::pair<const char*, const std::string*> texts[] = {
        {"manufacturer", &p.mManufacturer},
        {"product", &p.mProduct},
        {"serial", &p.mSerial},
        {"description", &p.mDescription},
    };
    for (const auto& t : texts) {
      // Empty texts are left out altogether, unlike "board" below, which is written as null when
      // empty.
      if (!t.second->empty()) printf(",\"%s\":%s", t.first, JsonString(*t.second).c_str());
    }
    const std::string& board = ports[i].mBoard;
    printf(",\"board\":%s,\"kind\":\"%s\"", board.empty() ? "null" : JsonString(board).c_str(),
           ports[i].mKind.c_str());
    if (ports[i].mVirtual) {
      const pwserial::VirtualBoard& v = ports[i].mVirtualBoard;
      printf(",\"virtual\":{\"model\":%s,\"pid\":%ld}", JsonString(v.mModel).c_str(), v.mPid);
    }
    printf("}");
  }
  printf("%s]\n", ports.empty() ? "" : "\n");
}

void PrintPortsTable(const std::vector<PortReport>& ports, const std::string& noBoardHint) {
  if (ports.empty()) {
    printf("no serial ports found. %s\n", noBoardHint.c_str());
    return;
  }
  // The device chose its USB strings (and a crafted system tree its names):
  // shown, never sent to the terminal raw, as in --json.
  size_t width = 4;
  // Measured on the ShownText form because that is what gets printed, and escaping can change its
  // length.
  for (const PortReport& r : ports) {
    const size_t shown = ShownText(r.mPort.mPort).size();
    width = shown > width ? shown : width;
  }
  for (const PortReport& r : ports) {
    const pwserial::PortInfo& p = r.mPort;
    std::string details;
    for (const std::string* part : {&p.mManufacturer, &p.mProduct, &p.mDescription}) {
      // Skips a part already contained in what was gathered: after manufacturer "Acme Uno",
      // product "Uno" adds nothing. The test looks one way only, so "Acme" followed by "Acme Uno"
      // shows both.
      if (part->empty() || details.find(*part) != std::string::npos) continue;
      details += (details.empty() ? "" : ", ") + *part;
    }
    if (!p.mSerial.empty()) details += (details.empty() ? "serial " : ", serial ") + p.mSerial;
    // A virtual board's process id replaces the USB details gathered above.
    if (r.mVirtual) details = "pinwright board, pid " + std::to_string(r.mVirtualBoard.mPid);
    const std::string& board = r.mBoard;
    details = ShownText(details);
    // The strings behind these c_str() calls are temporaries that live until the printf statement
    // ends, so they must stay inside it.
    printf("%-*s  %-9s  %s%s%s\n", static_cast<int>(width), ShownText(p.mPort).c_str(),
           r.mVirtual ? "virtual"
           : p.mUsb   ? UsbId(p).c_str()
                      : "-",
           board.empty() ? (p.mUsb ? "unknown USB device" : "no USB device") : board.c_str(),
           details.empty() ? "" : "  ", details.empty() ? "" : ("[" + details + "]").c_str());
  }
  if (!noBoardHint.empty()) printf("no board among them. %s\n", noBoardHint.c_str());
}

}  // namespace pwtool
