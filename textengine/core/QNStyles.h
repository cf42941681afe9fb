#pragma once

// Styles: named, reusable property records of a document.

#include "QNProps.h"
#include "QNTypes.h"

#include <QString>

#include <cstdint>

class KXArray;

constexpr uint32_t kStyleNone = 0x7FFF;
constexpr uint32_t kStyleUserId = 254;
constexpr uint32_t kStyleDeletedKind = 255;
constexpr uint32_t kStyleLimit = 4000;       // style indexes are below this
constexpr uint32_t kStyleBuiltinRef = 4000;  // 4000 + id names a built-in style
constexpr uint32_t kStyleNormalRef = 5000;   // 5000 and above stand for Normal
constexpr uint32_t kBuiltinStyleCount = 35;
constexpr uint32_t kStyleIdLink = 6;
constexpr uint32_t kStyleIdList1 = 21;

// Payload of one entry of the style table (the string is the style's name).
struct StyleEntry {
  uint32_t id;
  uint32_t kind;
  uint32_t base;
  uint32_t next;
  uint32_t mark;
  uint32_t props;
  uint32_t charProps;
};

extern const char* const g_builtinStyleNames[kBuiltinStyleCount];

uint32_t StyleCount(QuintorDoc* doc);
// Entry and name of the style at index; NO when index is out of range.
bool GetStyleEntry(QuintorDoc* doc, uint32_t index, StyleEntry* entry, QString* name = nullptr);
bool IsLiveStyle(QuintorDoc* doc, uint32_t index);

void GetBuiltinStyleDef(QuintorDoc* doc, uint32_t kind, uint32_t id, StyleEntry* entry, Props* props, Props* charProps);
uint32_t StyleIndexForStyleId(QuintorDoc* doc, uint32_t id, bool create);
uint32_t CreateStyle(QuintorDoc* doc, const QString& name, uint32_t id, uint32_t base, uint32_t next, Props* props,
                     Props* charProps);
uint32_t SetParaStyle(QuintorDoc* doc, StyleEntry* entry, Props* props, Props* charProps);
bool RebuildStyleList(QuintorDoc* doc);
bool SetNormalStyleIndexes(QuintorDoc* doc);
bool UpdateStyle(QuintorDoc* doc, uint32_t index, uint32_t kind, StyleEntry* newEntry, const StyleEntry* oldEntry,
                 Props* newProps, Props* newCharProps);
bool RemapStyle(QuintorDoc* doc, uint32_t index, uint32_t kind, const StyleEntry* oldEntry, uint32_t oldPropsIndex);
bool RemapCharStyle(DocRange* range, Props* props, uint32_t style, const StyleEntry* oldEntry);
bool RemapParaStyle(DocRange* range, Props* props, uint32_t style, const StyleEntry* oldEntry);
// Gives every paragraph of range the para style (5000 or more means Normal).
bool ApplyParaStyle(DocRange* range, uint32_t style);
// Applies the built-in style id to range, creating it when missing.
bool ForceRangeToStyleId(DocRange* range, uint32_t id);
bool CopyStyle(QuintorDoc* dst, QuintorDoc* src, Props* props, bool* created);
uint32_t ImportStyle(QuintorDoc* dst, QuintorDoc* src, uint32_t srcIndex, KXArray* map);

// Host hook: gives a style's char props data the default font and size. Set by the layer that
// knows the fonts; without one the data is left as it is.
using SetDefaultFontHook = void (*)(QuintorDoc* doc, CharProps* data);
extern SetDefaultFontHook g_setDefaultFontHook;
void SetDefaultFont(QuintorDoc* doc, CharProps* data);

// The style field of a record of any kind (kinds without one answer 0).
uint32_t PropsStyleField(const Props& p);
void SetPropsStyleField(Props* p, uint32_t style);
