// The rows of a run's view, made from what the actor shows: one row per pin
// property the actor made (its name, direction, limits and value, as the
// host runtime holds them), with the pin the property stands for from the
// text's records and what the board said of that pin from the wire.
#ifndef PINWRIGHT_TOOLS_PINWRIGHT_VIEW_ROWS_H
#define PINWRIGHT_TOOLS_PINWRIGHT_VIEW_ROWS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "hostrt/host.h"
#include "pinmap/pin_map.h"
#include "pinspec/pin_info.h"
#include "tools/pinwright/live_view.h"
#include "tools/pinwright/wire_watch.h"

namespace pwtool {

// The pins of a specification's text as the text's parser reads them, for
// the board notes and the rows: the tool's one reading of a text the actor
// has applied. Empty when the parser refuses the text.
PinInfoList ReadTextPins(const std::string& text);

// The rows for the actor's `inputs` (written to the board) and `outputs`
// (read from it), the fixed properties left out: readings first, then what
// is written, each in property order, the written ones keyed "1", "2", ....
// A property is joined to the record of `records` its ID names ('o001' the
// first input-direction record, 'i001' the first output-direction one) when
// that record gives it its name; without one the row shows no pin. A row
// whose property has no range of its own is drawn against its type's. A row
// whose record a note of `notes` is about is marked unserved.
std::vector<ViewPin> MakeViewRows(const std::vector<hostrt::Property>& inputs,
                                  const std::vector<hostrt::Property>& outputs,
                                  const PinInfoList& records, const WireWatch& board,
                                  const std::vector<PinNote>& notes = {});

// How many reports of a row's pin have come over the wire: an analog
// input's channel messages, a digital input's port messages; -1 when the
// wire does not tell (the changes are counted then).
int64_t ReportsOf(const ViewPin& pin, const WireWatch& watch);

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_VIEW_ROWS_H
