#pragma once

// Request and result record of the hit tests: the caller fills the document, the pane and the
// flags; the tests fill the rest.

#include "QNTypes.h"

#include <cstdint>

struct CpLocator {
  QuintorDoc* doc = nullptr;
  Pane* pane = nullptr;
  uint32_t cp = kQNNone;
  uint32_t lineIndex = kQNNone;    // index of the line in the pane's line table
  uint32_t columnFirst = kQNNone;  // table columns hit
  uint32_t columnLast = kQNNone;
  float baseline = 0;
  uint32_t locationKind = 0;
  uint8_t atEnd = 0;
  uint8_t characterMode = 0;
  uint8_t generatedBoxHit = 0;
  uint8_t generatedTextHit = 0;
};
