#include "tools/pinwright/view_rows.h"

#include <limits>
#include <string>

#include "firmata/protocol.h"
#include "tools/pinwright/session.h"

namespace pwtool {
namespace {

// What a pin without a range of its own is drawn against: a PWM duty of
// 8 bits, a servo's angle.
constexpr int64_t kPwmMax = 255;
constexpr int64_t kServoMaxAngle = 180;
constexpr int kDefaultAnalogBits = 10;

// The position a pin property's ID gives it among the records of its
// direction, from 1 ('i001', 'o042'); 0 when the ID is not of that form.
size_t PositionInId(OrvyFourCC id) {
  size_t position = 0;
  for (int shift = 16; shift >= 0; shift -= 8) {
    const unsigned digit = (static_cast<unsigned>(id) >> shift) & 0xFFu;
    if (digit < '0' || digit > '9') return 0;
    position = position * 10 + (digit - '0');
  }
  return position;
}

// The name the actor gives a record's property: its own, cut where the
// host's names end, or "value N" for one without.
std::string PropertyNameOf(const PinInfo& record, size_t position) {
  if (record.mName.empty()) return "value " + std::to_string(position);
  return record.mName.substr(0, PropertyNameLength(record.mName));
}

// The record `property` stands for among `records` of `direction`; null
// when none of them is its.
const PinInfo* RecordOf(const hostrt::Property& property, const PinInfoList& records,
                        int32_t direction) {
  const size_t position = PositionInId(property.mId);
  size_t seen = 0;
  for (const PinInfo& record : records) {
    const PinSpec* spec = GetPinSpec(record.mType);
    if (spec == nullptr || spec->mDirection != direction || ++seen != position) continue;
    return PropertyNameOf(record, position) == property.mName ? &record : nullptr;
  }
  return nullptr;
}

ViewPin MakeRow(const hostrt::Property& property, int32_t number, bool toBoard,
                const PinInfoList& records, const WireWatch& board,
                const std::vector<PinNote>& notes) {
  ViewPin row;
  row.mProperty = number;
  row.mToBoard = toBoard;
  row.mName = property.mName;
  if (!toBoard) {
    row.mHaveValue = true;
    row.mValue = property.mCurrent.mValue.mInteger;
  }
  row.mMin = property.mMin.mValue.mInteger;
  row.mMax = property.mMax.mValue.mInteger;
  const PinInfo* record =
      RecordOf(property, records, toBoard ? kPinDirectionOutput : kPinDirectionInput);
  if (record != nullptr) {
    row.mPin = record->mPin;
    row.mType = record->mType;
    const size_t line = static_cast<size_t>(record - records.data());
    for (const PinNote& note : notes) row.mUnserved = row.mUnserved || note.mLine == line;
  }
  if (row.mPin >= 0 && row.mPin < kFirmataPinCount) {
    const WatchedPin& watched = board.Pin(static_cast<int>(row.mPin));
    row.mBoardName = watched.mAnalogChannel >= 0 ? "A" + std::to_string(watched.mAnalogChannel)
                                                 : "D" + std::to_string(row.mPin);
    for (const WatchedMode& m : watched.mModes) {
      if (m.mMode == kFirmataModeAnalog) row.mAnalogBits = m.mResolution;
    }
  }
  // A pin without a range of its own is drawn against its type's.
  if (row.mMin == std::numeric_limits<int64_t>::min() ||
      row.mMax == std::numeric_limits<int64_t>::max()) {
    row.mMin = 0;
    switch (row.mType) {
      case kPinTypeAnalogInput:
        row.mMax =
            (int64_t{1} << (row.mAnalogBits > 0 && row.mAnalogBits < 32 ? row.mAnalogBits
                                                                        : kDefaultAnalogBits)) -
            1;
        break;
      case kPinTypePwmOutput:
        row.mMax = kPwmMax;
        break;
      case kPinTypeServoOutput:
        row.mMax = kServoMaxAngle;
        break;
      default:
        row.mMax = 1;
        break;
    }
  }
  return row;
}

}  // namespace

PinInfoList ReadTextPins(const std::string& text) {
  // As the editor's check reads it: its line ends made LF.
  std::vector<char> normalized(text.size() + 1);
  NormalizeLineEnds(text.data(), text.size(), normalized.data());
  PinInfoList records;
  std::string message;
  if (!CheckSetupText(normalized.data(), records, message)) records.clear();
  return records;
}

std::vector<ViewPin> MakeViewRows(const std::vector<hostrt::Property>& inputs,
                                  const std::vector<hostrt::Property>& outputs,
                                  const PinInfoList& records, const WireWatch& board,
                                  const std::vector<PinNote>& notes) {
  std::vector<ViewPin> rows;
  for (size_t i = Session::kFixedOutputs; i < outputs.size(); ++i) {
    rows.push_back(MakeRow(outputs[i], static_cast<int32_t>(i + 1), false, records, board, notes));
  }
  int key = 0;
  for (size_t i = Session::kFixedInputs; i < inputs.size(); ++i) {
    rows.push_back(MakeRow(inputs[i], static_cast<int32_t>(i + 1), true, records, board, notes));
    rows.back().mKey = std::to_string(++key);
  }
  return rows;
}

int64_t ReportsOf(const ViewPin& pin, const WireWatch& watch) {
  if (pin.mPin < 0 || pin.mPin >= kFirmataPinCount) return -1;
  if (pin.mType == kPinTypeAnalogInput) {
    const int channel = watch.Pin(static_cast<int>(pin.mPin)).mAnalogChannel;
    return channel >= 0 ? static_cast<int64_t>(watch.AnalogReports(channel)) : -1;
  }
  if (pin.mType == kPinTypeDigitalInput || pin.mType == kPinTypePullupInput) {
    return static_cast<int64_t>(
        watch.DigitalReports(static_cast<int>(pin.mPin / firmata::kPinsPerPort)));
  }
  return -1;
}

}  // namespace pwtool
