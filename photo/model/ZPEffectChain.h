#pragma once

#include <QString>
#include <QStringView>

#include "ZPFilterEntry.h"

class KXXmlDecoder;
class KXXmlEncoder;

// The stored form of effect chains: a "filters" element holding one "filter" per entry, each
// holding one empty "attr" per input (attributes "key", "type", "value").

// Writes the chain's "filters" element.
void ArchiveFilters(KXXmlEncoder& encoder, const ZPEffectChain& chain);
// Reads the "filters" element the decoder stands on (always to its end). Answers false, leaving
// chain empty, when any child is not a filter, any filter child not an attr, an attr's type is
// unknown, or the text ends inside.
bool UnarchiveFilters(KXXmlDecoder& decoder, ZPEffectChain* chain);

// The number text of a "number" input: "%.8f" of the value.
QString FilterNumberText(double value);
// Reads a "number" input: digits with an optional fraction after "."; a leading "-" negates;
// any other character counts as a digit of value (code - 48). Empty text gives 0.
double FilterNumberFromString(QStringView text);
// The colour text "{r, g, b}" with each component × 255, cut to an integer, low 8 bits.
QString FilterColorText(const ZPFilterColor& color);
// Reads a colour text: opaque for three components, the clear colour for a text too short.
ZPFilterColor FilterColorFromString(QStringView text);
