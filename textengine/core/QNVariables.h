#pragma once

// Variables: "var" knots that show generated text (a bookmark's name, a date, a time).

#include "QNKnot.h"
#include "QNTypes.h"

#include <QString>

#include <cstdint>

enum VariableKind : uint32_t {
  kVarBookRef = 0,
  kVarDate = 4,
  kVarLink = 7,
  kVarPictureNumber = 12,
  kVarTime = 13,
};

// The text of a variable of kind (the formats of dates and times are in its format).
QString VariableString(QuintorDoc* doc, Pane* pane, uint32_t cp, uint32_t kind, uint32_t format, uint32_t guidIndex);
// The text of the "var" knot of info as a counted buffer: a count n (at most 255), n units and
// a 0 unit; an empty text gives "?". The buffer holds 257 units.
void GetVariableUstring(const KnotInfo* info, Pane* pane, char16_t* buffer);
// Whether the system's short date puts the day before the month (found once per process).
bool SystemPutsDayFirst();
