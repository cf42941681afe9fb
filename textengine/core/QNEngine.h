#pragma once

// Process-wide engine state: the settings block, the per-thread storage, the preference and
// clipboard documents, the tag tables and the engine start at launch.

#include "QNTypes.h"

#include "Kolor.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class KXXmlKeyTable;

// Switches read throughout the engine; all zero at start, written once by the help window.
struct QuintorConfig {
  uint8_t copyAsHtml;
  uint8_t actualSizePictures;
  uint8_t copyAsRtf;
  uint8_t quoteBlindFind;
  uint8_t beepOnFailedSearch;
  uint8_t tripleClickSelectsSentence;
  uint8_t keypadEnterNotReturn;
  uint8_t clickOpensFileLinks;
  uint8_t extendFromSelectionStart;
  uint8_t darkModeColors;
  uint8_t wideCaret;
  uint8_t marksAtSelectedParaEnds;
  uint8_t topInsetEverywhere;
  uint8_t titleRowColorOn;
  float topInset;
  Kolor titleRowColor;
  uint16_t markGlyph;
  uint32_t noCaretBlink;
};
extern QuintorConfig g_quintorConfig;

// A registered range: a caller's range kept current across edits.
struct RegisteredRange {
  DocRange* range;
  uint32_t flags;
};
// Registration flags.
constexpr uint32_t kRegisterOnce = 1;         // nothing when the range is already registered
constexpr uint32_t kRegisterInvalidate = 2;   // the next edit of any document clears its doc
constexpr uint32_t kRegisterMoveAtLimit = 4;  // a start at the end of a replaced range moves past new text
constexpr uint32_t kRegisterKeepEmpty = 8;    // an empty range stays empty

// The engine's per-thread storage (only the main thread has one, made by the engine start).
// The registered-range table grows as needed: a range that could not be registered would
// silently go stale under the next edit.
struct QuintorStorage {
  std::vector<RegisteredRange> ranges;
};
// Whether the caller runs on the main thread, where the engine keeps its caches (without an
// application object the calling thread counts as the main one).
bool QuintorOnMainThread();

// The calling thread's storage, nullptr when the engine start has not run on this thread.
QuintorStorage* QuintorThreadStorage();
// Makes the calling thread's storage (empty) if it has none; answers it.
QuintorStorage* EnsureQuintorThreadStorage();

extern QuintorDoc* g_prefDoc;
extern QuintorDoc* g_clipboardDoc;
// The XML decoder's tag table of the engine's stored format (made the decoder's process-wide
// table at the engine start); and key name -> number for the 136 property keys.
extern std::shared_ptr<KXXmlKeyTable> g_documentKeyDecoder;
extern QHash<QString, int>* g_keyEncoder;
// Process font name table that char props' font indexes refer to.
extern QStringList* g_fontNames;

// Makes a fresh clipboard document and its content range; NO leaves the old one in place.
bool NewGlobalClipDocument(DocRange* range);

// The engine start at launch (main thread): per-thread storage, preference document, clipboard
// document, tag tables, font table. Answers whether both documents were made.
bool StartQuintorEngine();
// Ends the engine: destroys the process-wide documents and tables (tests and shutdown).
void StopQuintorEngine();

// Registered ranges. A registered DocRange must stay alive until it is unregistered; prefer
// RegisteredRangeScope, which unregisters on every exit.
void RegisterRange(DocRange* range, uint32_t flags);
void UnregisterRange(DocRange* range);
// Drops every registration of a range of doc (the document is going away).
void DropRegisteredRangesOfDoc(QuintorDoc* doc);

class RegisteredRangeScope {
 public:
  RegisteredRangeScope(DocRange* range, uint32_t flags) : m_range(range) { RegisterRange(range, flags); }
  ~RegisteredRangeScope() { UnregisterRange(m_range); }
  RegisteredRangeScope(const RegisteredRangeScope&) = delete;
  RegisteredRangeScope& operator=(const RegisteredRangeScope&) = delete;

 private:
  DocRange* m_range;
};
