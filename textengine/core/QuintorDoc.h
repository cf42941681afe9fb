#pragma once

// The engine's document record: UTF-16 text in a piece table, knots, runs, interned property
// records, styles, pictures, two panes and the document-wide properties.

#include "QNDocumentOwner.h"
#include "QNKnot.h"
#include "QNPane.h"
#include "QNProps.h"
#include "QNTypes.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>

class KXArray;
class KXArrayCP;
class KXArrayString;
class QImage;
class QVariant;
struct PropsIndex;

enum QuintorDocKind : uint32_t {
  kClipboardDoc = 0,
  kHelpDoc = 1,
  kTemporaryDoc = 2,
  kPreferenceDoc = 3,
  kObjectDoc = 4,
};

// One entry of a document's picture table; the object fields are owned by the entry and
// released when the document is destroyed.
// A picture read from a file is read when first needed (PictureImage): until then image is null
// and other2 holds the name a failure is logged by; other1 holds, for a picture of a package, the
// package's real path, the only place it is read from.
struct PictureEntry {
  QImage* image;
  QString* path;
  QString* name;
  QVariant* other1;
  QVariant* other2;
  uint32_t source;  // 0 embed, 1 resource, 2 path
};
void ReleasePictureEntry(PictureEntry* entry);

constexpr uint32_t kNewDocBufferUnits = 4096;

struct QuintorDoc {
  uint32_t cpMac = 0;
  uint32_t cpEndMain = 0;
  std::unique_ptr<KXArrayCP> pieces;  // payload: const char16_t* to the piece's first unit
  std::unique_ptr<KXArray> buffers;   // payload: char16_t* (owned, std::free)
  uint32_t lastBufferCapacity = 0;
  uint32_t lastBufferFree = 0;
  QObject* window = nullptr;  // the window that shows the document, not owned
  Pane* overridePane = nullptr;
  uint32_t currentPane = 0;
  uint32_t paneCount = 0;
  Pane panes[2];
  uint32_t pageKeyHint = 0;
  uint8_t fullRedisplayPending = 0;
  std::unique_ptr<KXArrayCP> knots;              // payload: Knot
  std::unique_ptr<KXArrayString> bookmarkGuids;  // payload: u32
  std::unique_ptr<KXArray> pictures;             // payload: PictureEntry
  QSet<QString> missingPictures;                 // picture files already logged as unreadable
  std::unique_ptr<KXArrayCP> bookmarkList;
  std::unique_ptr<KXArrayCP> chapterList;
  std::unique_ptr<KXArrayCP> listList;
  std::unique_ptr<KXArrayCP> tableList;
  std::unique_ptr<KXArrayString> styles;  // payload: StyleEntry
  std::unique_ptr<KXArray> styleMenu;     // payload: u32
  std::unique_ptr<KXArrayCP> charRuns;    // payload: u32 props index
  std::unique_ptr<KXArrayCP> paraRuns;    // payload: u32 props index
  std::unique_ptr<KXArray> props;         // payload: Props
  CharProps lastCharProps{};
  uint32_t lastCharIndex = kQNNone;
  ParaProps lastParaProps{};
  uint32_t lastParaIndex = kQNNone;
  uint32_t kind = 0;
  uint8_t dirty = 0;
  uint8_t active = 0;
  uint8_t readOnly = 0;
  uint8_t noStyleMapping = 0;
  uint8_t holdsEmptyKnots = 0;
  uint8_t wholeDocInPane = 0;
  uint8_t editFailed = 0;
  QNDocumentOwner* owner = nullptr;  // the views' document object, or null
  std::unique_ptr<KXArrayCP> findHits;
  std::unique_ptr<KXArrayCP> markedRanges;
  std::unique_ptr<KXArrayCP> listNumberCache;
  DocProps docProps{};
  uint32_t pageWidth = 0;
  uint32_t pageHeight = 0;
  int32_t date = 0;
  uint32_t time = 0;
  uint32_t normalListProps = 0;
  uint32_t normalTableProps = 0;
  uint32_t normalChapterProps = 0;
  void* selectionTracking = nullptr;  // owned, std::free
  std::unique_ptr<KnotInfo> tableCache;
  std::unique_ptr<KnotInfo> rowCache;
  // Interning index over the props table (hash of a record's fields -> indexes).
  std::unique_ptr<PropsIndex> propsIndex;

  QuintorDoc();
  ~QuintorDoc();
  QuintorDoc(const QuintorDoc&) = delete;
  QuintorDoc& operator=(const QuintorDoc&) = delete;
};

QuintorDoc* NewQuintorDoc(uint32_t kind);
void DestroyDocument(QuintorDoc* doc);

struct QuintorDocDeleter {
  void operator()(QuintorDoc* doc) const { DestroyDocument(doc); }
};
using QuintorDocPtr = std::unique_ptr<QuintorDoc, QuintorDocDeleter>;

// ---- Text ----
const char16_t* DocumentTextPtr(QuintorDoc* doc, uint32_t cp, uint32_t* cpLimOut);
const char16_t* DocumentTextPtrBackward(QuintorDoc* doc, uint32_t cp, uint32_t* cpFirstOut);
// The unit at cp (0 past the text).
char16_t DocumentUnitAt(QuintorDoc* doc, uint32_t cp);
void FetchText(QuintorDoc* doc, Pane* pane, uint32_t cpFirst, uint32_t cpLim, char16_t* buffer, uint32_t* count);
QString RawTextString(QuintorDoc* doc, uint32_t cpFirst, uint32_t cpLim);
// Writes units over existing text in place (the document's own new contents and tests).
bool OverwriteDocumentUnits(QuintorDoc* doc, uint32_t cp, const char16_t* units, uint32_t count);

// ---- Visible text ----
using VisibleTextCallback = bool (*)(DocRange* piece, Pane* pane, KnotInfo* knot, void* refcon);
void FetchVisibleText(DocRange* range, Pane* pane, VisibleTextCallback callback, void* refcon);
void FetchVisibleTextBackward(DocRange* range, VisibleTextCallback callback, void* refcon);
QString ExtractPlainText(DocRange* range, uint8_t withAffixes);
// Whether every cell of every row of the table knot range holds at most one paragraph (such a
// table is written out as TAB-separated lines).
bool IsTabbedTable(const DocRange* range);

// ---- Pane ranges ----
uint32_t FirstVisibleCp(QuintorDoc* doc);
void GetPaneRange(QuintorDoc* doc, Pane* pane, DocRange* range);
void GetScanRange(QuintorDoc* doc, bool fromStart, DocRange* range);

// ---- Record-array helpers ----
uint32_t ChapterCount(QuintorDoc* doc);
uint32_t ChapterCp(QuintorDoc* doc, uint32_t index);  // cpMac past the last
// The index of the chapter whose beg kink is at or before cp; kQNNone before the first.
uint32_t ChapterIndexAt(QuintorDoc* doc, uint32_t cp);
uint32_t KnotCount(QuintorDoc* doc);
Knot KnotAt(QuintorDoc* doc, uint32_t index, uint32_t* cp);
