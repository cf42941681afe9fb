// Process-wide engine state and the engine start at launch.

#include "QNEngine.h"

#include "QNKnot.h"
#include "QNTags.h"
#include "QuintorDoc.h"

#include "KXXmlDecoder.h"
#include "KXXmlKeyTable.h"

#include <QCoreApplication>
#include <QThread>

#include <iterator>
#include <memory>

QuintorConfig g_quintorConfig = {};
QuintorDoc* g_prefDoc = nullptr;
QuintorDoc* g_clipboardDoc = nullptr;
std::shared_ptr<KXXmlKeyTable> g_documentKeyDecoder;
QHash<QString, int>* g_keyEncoder = nullptr;
QStringList* g_fontNames = nullptr;

namespace {

// The engine runs on the main thread only; the storage exists where the engine start ran.
thread_local std::unique_ptr<QuintorStorage> engineStorage;

}  // namespace

// Because the storage is thread_local, this answers null on any thread where
// EnsureQuintorThreadStorage hasn't run.
QuintorStorage* QuintorThreadStorage() { return engineStorage.get(); }

QuintorStorage* EnsureQuintorThreadStorage() {
  // The nothrow new leaves the storage null when allocation fails, and then the call answers null.
  if (!engineStorage) engineStorage.reset(new (std::nothrow) QuintorStorage);
  return engineStorage.get();
}

void RegisterRange(DocRange* range, uint32_t flags) {
  QuintorStorage* storage = QuintorThreadStorage();
  if (!storage || !range) return;
  // With kRegisterOnce, registering a pointer that is already in the table does nothing. Without
  // it, duplicates are appended.
  if (flags & kRegisterOnce) {
    for (const RegisteredRange& slot : storage->ranges)
      if (slot.range == range) return;
  }
  storage->ranges.push_back(RegisteredRange{range, flags});
}

void UnregisterRange(DocRange* range) {
  QuintorStorage* storage = QuintorThreadStorage();
  if (!storage || !range) return;
  // The latest registration goes first: nested registrations of one range unwind in order.
  for (auto it = storage->ranges.rbegin(); it != storage->ranges.rend(); ++it) {
    if (it->range == range) {
      // std::next(it).base() is the forward iterator of the element it points at.
      storage->ranges.erase(std::next(it).base());
      return;
    }
  }
}

void DropRegisteredRangesOfDoc(QuintorDoc* doc) {
  QuintorStorage* storage = QuintorThreadStorage();
  if (!storage || !doc) return;
  // Every slot's range is read, so each registered DocRange must still be alive here.
  std::erase_if(storage->ranges, [doc](const RegisteredRange& slot) { return slot.range->doc == doc; });
}

bool NewGlobalClipDocument(DocRange* range) {
  QuintorDoc* doc = NewQuintorDoc(kClipboardDoc);
  if (!doc) return false;
  // The body start is read before a pane is set up, and it becomes the start of the handed-out
  // range.
  const uint32_t body = KnotLimitCp(doc, 0);
  if (doc->paneCount == 0 && !SetupPane(doc, nullptr, 1, kQNNone)) {
    DestroyDocument(doc);
    return false;
  }
  // Only a document that is kept is handed out: on failure the range is left as it was rather
  // than pointing into the destroyed document.
  if (range) *range = DocRange{doc, body, doc->cpEndMain - 1};
  // The old clipboard document is destroyed only after the new one is complete.
  DestroyDocument(g_clipboardDoc);
  g_clipboardDoc = doc;
  return true;
}

bool StartQuintorEngine() {
  EnsureQuintorThreadStorage();
  // The preference document is made once; a later start reuses it.
  if (!g_prefDoc) g_prefDoc = NewQuintorDoc(kPreferenceDoc);
  DocRange clip;
  if (!g_prefDoc || !NewGlobalClipDocument(&clip)) return false;
  if (g_prefDoc->paneCount == 0) SetupPane(g_prefDoc, nullptr, 1, kQNNone);
  if (!g_documentKeyDecoder) g_documentKeyDecoder = std::make_shared<KXXmlKeyTable>();
  if (!g_keyEncoder) g_keyEncoder = new QHash<QString, int>;
  uint32_t count = 0;
  const QNTagName* tags = EngineTagNames(&count);
  // Every tag name goes into the decoder. Only those that IsEngineKeyTag accepts also go into the
  // key encoder.
  for (uint32_t i = 0; i < count; ++i) {
    const QString name = QString::fromLatin1(tags[i].name);
    g_documentKeyDecoder->add(tags[i].number, name);
    if (IsEngineKeyTag(tags[i].number)) g_keyEncoder->insert(name, static_cast<int>(tags[i].number));
  }
  if (!g_fontNames) g_fontNames = new QStringList;
  return true;
}

void StopQuintorEngine() {
  DestroyDocument(g_clipboardDoc);
  g_clipboardDoc = nullptr;
  DestroyDocument(g_prefDoc);
  g_prefDoc = nullptr;
  g_documentKeyDecoder.reset();
  delete g_keyEncoder;
  g_keyEncoder = nullptr;
  delete g_fontNames;
  g_fontNames = nullptr;
  // Only the calling thread's storage is dropped.
  engineStorage.reset();
}

bool QuintorOnMainThread() {
  QCoreApplication* app = QCoreApplication::instance();
  // Without an application object, every thread counts as the main one.
  return !app || QThread::currentThread() == app->thread();
}
