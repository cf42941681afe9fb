// fuzz-links: qncore
// fuzz-sources: textengine/core/QNTestDocs.cpp
// fuzz-corpus: corpus-document
// A stored engine document read from arbitrary bytes, in the single-file form or, when the input
// holds the separator line, as a package whose structure, format and text files are the parts
// between separators. Whatever reads must be whole: it passes the engine's integrity check (the
// one the edit tests use), every knot is fetched and all text extracted.
// It is then shown as a view would show it: its first two screens laid out and drawn into a small
// image at a zoom that is not whole, with a selection, marks or dark colours chosen by the input's
// last byte, and the selection's drag rectangle and drag image made.
#include "QNDraft.h"
#include "QNDragImage.h"
#include "QNDrawLine.h"
#include "QNDrawing.h"
#include "QNEngine.h"
#include "QNKnot.h"
#include "QNLayout.h"
#include "QNPane.h"
#include "QNPaneView.h"
#include "QNReader.h"
#include "QNTestDocs.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"
#include "KXKernel.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
QTemporaryDir* fuzzDocumentHome = nullptr;

// A view of fixed size for the document's pane.
class FuzzPaneView : public QObject, public QNPaneView {
 public:
  QRectF paneBounds() const override { return QRectF(0, 0, 240, 160); }
  QRectF paneVisibleRect() const override { return paneBounds(); }
};

// Draws every line of the pane's line table as the view's drawing would.
void DrawPaneLines(QuintorDoc* doc, Pane* pane) {
  FormattedLine line;
  if (!InitFormatLine(doc, pane, &line, kFormatDrawing)) return;
  KXArrayCP* table = pane->lineTable.get();
  for (quint64 i = 0; i < table->count(); ++i) {
    const auto cp = static_cast<uint32_t>(table->cpAtIndex(i));
    FormatLine(cp, static_cast<int32_t>(DraftWidth(doc, pane, cp)), &line);
    DraftLine d{};
    table->getEntry(&d, i);
    DrawFormattedLine(&line, kKolorNone, 0, QRectF(d.x, d.y, d.width, d.height), QRectF(0, 0, 240, 160));
  }
  DisposeFormattedLine(&line);
}

void ShowDocument(QuintorDoc* doc, uint8_t choice) {
  FuzzPaneView view;
  doc->window = &view;
  if (SetupPane(doc, &view, 1, kQNNone)) {
    Pane* pane = CurrentPane(doc);
    pane->scale = 1.5f;
    pane->showMarks = choice & 1;
    pane->showHiddenObjects = (choice >> 1) & 1;
    pane->showBounds1 = (choice >> 2) & 1;
    g_darkMode = (choice >> 3) & 1;
    g_quintorConfig.darkModeColors = g_darkMode;
    const uint32_t end = doc->cpEndMain;
    pane->selStart = end ? (uint32_t(choice) * 7) % end : 0;
    pane->selEnd = std::min(end, pane->selStart + (choice >> 4) * 9);
    pane->granularity = (choice >> 6) == 3 ? 1 : 0;
    QImage image(360, 240, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(1.5, 1.5);
    {
      QNPainterScope scope(&painter);
      uint32_t n = 0;
      for (int screen = 0; screen < 2; ++screen) {
        if (!CalculateLines(doc, pane, &n)) break;
        DrawPaneLines(doc, pane);
        FormattedLine line;
        if (InitFormatLine(doc, pane, &line, kFormatKeepRuns)) {
          CpLocator a, b;
          QRectF rect;
          (void)GetTextDragRect(doc, &line, &a, &b, &rect);
        }
        DisposeFormattedLine(&line);
        DrawDragImage(doc, QRectF(4, 4, 40, 30));
        ScrollVertDraft(doc, pane, 1, kScrollByPage);
      }
    }
    painter.end();
  }
  g_darkMode = false;
  g_quintorConfig.darkModeColors = 0;
  FreeAllPanes(doc);
  doc->window = nullptr;
}

void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}
}  // namespace

// Fontconfig keeps the font data that Qt's font database loads for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzDocumentHome = new QTemporaryDir();
  qputenv("HOME", fuzzDocumentHome->path().toUtf8());
  qputenv("XDG_STATE_HOME", (fuzzDocumentHome->path() + "/state").toUtf8());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Laying text out needs the font database of a GUI application.
  static int argc = 1;
  static char name[] = "QNDocumentReaderFuzz";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);
  StartQuintorEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
  const QString home = fuzzDocumentHome->path();
  QString path;
  const QList<QByteArray> parts = input.split('\x1e');
  if (parts.size() >= 3) {
    path = home + QStringLiteral("/Doc.ZVwrite");
    QDir(path).removeRecursively();
    QDir().mkpath(path + QStringLiteral("/Images"));
    writeBytes(path + QStringLiteral("/structure.xml"), parts[0]);
    writeBytes(path + QStringLiteral("/format.xml"), parts[1]);
    writeBytes(path + QStringLiteral("/document.txt"), parts[2]);
  } else {
    path = home + QStringLiteral("/doc.xml");
    writeBytes(path, input);
  }
  QuintorDocPtr doc(NewQuintorDoc(kObjectDoc));
  if (!doc) return 0;
  QString failure;
  if (!ReadQuintorDocument(path, doc.get(), &failure)) return 0;
  const QString damage = qntest::CheckIntegrity(doc.get());
  if (!damage.isEmpty()) {
    std::fprintf(stderr, "an accepted document is not whole: %s\n", qPrintable(damage));
    std::abort();
  }
  for (uint32_t i = 0; i < KnotCount(doc.get()); ++i) {
    uint32_t cp = 0;
    KnotAt(doc.get(), i, &cp);
    KnotInfo info;
    FetchKnot(doc.get(), cp, &info, 0);
  }
  DocRange all{doc.get(), 0, doc->cpEndMain};
  (void)ExtractPlainText(&all, 1);
  ShowDocument(doc.get(), size > 0 ? data[size - 1] : 0);
  return 0;
}
