#pragma once

// The engine's stored-format tag table: 222 element names numbered 1000 to 1224.

#include <cstdint>

struct QNTagName {
  uint32_t number;
  const char* name;
};

// The whole table in number order, and its length.
const QNTagName* EngineTagNames(uint32_t* count);
// The number of a tag name (exact spelling), 0 when it is not one of the engine's.
uint32_t EngineTagNumber(const char* name);
// Whether a tag is one of the property keys that the key encoder carries (1088 to 1224 but
// "lead", and "mark").
bool IsEngineKeyTag(uint32_t number);
