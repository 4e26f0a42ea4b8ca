// The records a pin specification line becomes, the pin-type table, the
// message catalogue and the parsers of the pin specification language.
// Text work only: no host buffers and nothing of actor/ (the editor's
// validator, which locks the host's text buffers, is actor/validation.cpp).
#ifndef PINWRIGHT_PINSPEC_PIN_INFO_H
#define PINWRIGHT_PINSPEC_PIN_INFO_H

#include <stddef.h>
#include <stdint.h>

#include <limits>
#include <string>
#include <vector>

struct s_firmata;

enum PinType : int32_t {
  kPinTypeUnknown = 0,
  kPinTypeDigitalInput = 1,
  kPinTypeDigitalOutput = 2,
  kPinTypeAnalogInput = 3,
  kPinTypePwmOutput = 4,
  kPinTypeServoOutput = 5,
  kPinTypeStepperOutput = 6,
  kPinTypeEncoderInput = 7,
  kPinTypePullupInput = 8,
};
enum : int32_t { kPinTypeCount = 9 };

enum PinDirection : int32_t {
  kPinDirectionNone = 0,
  kPinDirectionInput = 1,   // the board delivers values: an output property
  kPinDirectionOutput = 2,  // the board receives values: an input property
};

struct PinSpec {
  int32_t mPinType;
  int32_t mDirection;
  int32_t mIsDigital;
  int32_t mFirmataMode;  // -1 for none
  const char* mDescription;
};

// Constant for the life of the program; the row index equals mPinType.
extern const PinSpec sPinSpecs[kPinTypeCount];
// The seven lower-case type keywords, then a null end marker; constant.
extern const char* const sValidPinTypeNames[];

// Row of sPinSpecs for a type 0..8, or null for any other number; the row is
// constant and never freed.
[[nodiscard]] const PinSpec* GetPinSpec(int32_t type);
// Row index 0..8 whose description equals `description` exactly (case
// matters), or -1 when none does.
[[nodiscard]] int32_t FindPinTypeByDescription(const std::string& description);

// One parsed PIN line; owns its two strings and is copied into lists.
class PinInfo {
 public:
  int64_t mPin = 0;
  std::string mName;
  int32_t mType = kPinTypeUnknown;
  int64_t mMin = std::numeric_limits<int64_t>::min();
  int64_t mMax = std::numeric_limits<int64_t>::max();
  int64_t mInit = 0;
  std::string mHelp;

  // Back to the defaults above: pin 0, type 0, the 64-bit extremes as the
  // range, initial value 0, empty name and help.
  void Reset();
};

// A record becomes a property named by its name cut to this many bytes, or
// "value <position>" when it has none.
enum : size_t { kPropertyNameMaxBytes = 255 };
// How many leading bytes of `name` the property's name keeps: all of them
// up to kPropertyNameMaxBytes. A longer name is cut before a UTF-8
// character the cut would split, so a valid name stays valid; a name that
// is not UTF-8 loses at most three bytes more than a plain cut.
[[nodiscard]] size_t PropertyNameLength(const std::string& name);

// The length of the well-formed UTF-8 sequence at text[at] (at < size),
// with its code point in *codePoint, or 0 when the bytes there are not one:
// a stray continuation byte, a byte that never begins a character, an
// overlong form, a surrogate, a code point past U+10FFFF, a sequence cut
// short. For showing names from any file as valid text.
[[nodiscard]] size_t Utf8SequenceAt(const std::string& text, size_t at, uint32_t* codePoint);

class PinInfoList : public std::vector<PinInfo> {
 public:
  // Sends the Firmata mode of every record of type 1..8, in list order, over
  // `firmata` (borrowed, must be live); records of other types are skipped
  // and the results of the sends are not examined.
  void UpdateFirmataPins(s_firmata* firmata) const;
};

typedef std::vector<std::string> string_list;

// --- Named messages -----------------------------------------------------------

struct NamedMessage {
  const char* mKey;
  const char* mText;
};
enum : int32_t { kNamedMessageCount = 34 };
// Constant for the life of the program; keys are unique and case-sensitive.
extern const NamedMessage sNamedMessageList[kNamedMessageCount];

// The catalogue's constant text for `key` (NUL-terminated; null is treated as
// unknown), or "Unknown Error"; the text is static and never freed.
[[nodiscard]] const char* GetNamedMessage(const char* key);

// Parser messages are formatted into this many bytes: at most 255 characters.
enum : int32_t { kParserMessageBufferSize = 256 };
// `format` (a catalogue text, NUL-terminated) filled printf-style with the
// line number for its %d and the given strings for its %s, cut to 255
// characters; an empty string if the formatting itself fails.
[[nodiscard]] std::string PrintErrorWithLineNumber(const char* format, int32_t line);
[[nodiscard]] std::string PrintErrorWithLineNumber(const char* format, int32_t line,
                                                   const std::string& arg);
[[nodiscard]] std::string PrintErrorWithLineNumber(const char* format, int32_t line,
                                                   const std::string& arg1,
                                                   const std::string& arg2);
// The same for a format whose second placeholder is %lld.
[[nodiscard]] std::string PrintErrorWithLineNumberAndValue(const char* format, int32_t line,
                                                           int64_t value);

// --- Line and text parsers ----------------------------------------------------

enum LineParseResult : int32_t {
  kLinePinParsed = 0,
  kLineIgnored = 1,
  kLineError = 2,
};

// One line without its line end. `info` is reset, then filled; after
// kLineError it holds what was parsed before the failing token. `error` is
// replaced with the message only when the result is kLineError.
[[nodiscard]] LineParseResult ParseFirmataSetupLine(const std::string& line, int32_t lineNumber,
                                                    PinInfo& info, std::string& error);
// Reads the quoted text that starts at tokens[position] into `text` (outer
// quotes removed, tokens joined by single spaces) and leaves `position` on
// the first token not consumed. On false `error` holds the message and
// `text` the partial text.
[[nodiscard]] bool GetQuotedText(const std::string& label, int32_t lineNumber,
                                 const string_list& tokens, size_t& position, std::string& text,
                                 std::string& error);
// True for an optionally signed decimal integer that fits signed 64 bits,
// with its value in `value`; on false `value` is 0. A lone sign is 0.
[[nodiscard]] bool IsValidInteger(const std::string& token, int64_t& value);
// A to Z become a to z, in place; every other byte is kept.
void MakeLower(std::string& text);
[[nodiscard]] bool EndsWithDoubleQuote(const std::string& text);
// First character at or after `position` (NUL-terminated text) that is
// neither a space nor a tab; null stays null.
[[nodiscard]] const char* SkipWhitespace(const char* position);

// Pins of one direction that a text may give: their property IDs carry the
// position in three digits.
enum : int32_t { kMaxPinsPerDirection = 999 };

// The text up to its first NUL, line by line into `list`, which is emptied
// first. A pin beyond kMaxPinsPerDirection of its direction is an error of
// its line. False at the first line in error, with that line's message in
// `error` and the records of the lines before it kept in `list`; on true
// `error` is untouched.
[[nodiscard]] bool ParseFirmataSetupSpec(const std::string& text, PinInfoList& list,
                                         std::string& error);

// --- The setup editor's check, as text ----------------------------------------

// The reminder of the line format that the editor shows under every error;
// constant.
extern const char kSetupFormatHint[];
// `text` (`size` bytes, NULs kept) with CR and CR LF turned into LF, written
// to `out`, which holds at least size + 1 bytes, and NUL-terminated; returns
// the length written, never more than `size`.
size_t NormalizeLineEnds(const char* text, size_t size, char* out);
// The editor's verdict on a normalised text (read up to its first NUL): true
// with its pins in `list`; false with the editor's message in `message` (the
// first error, a CR, kSetupFormatHint) and the records before the bad line in
// `list`. `message` is untouched on true.
[[nodiscard]] bool CheckSetupText(const char* normalized, PinInfoList& list, std::string& message);

#endif  // PINWRIGHT_PINSPEC_PIN_INFO_H
