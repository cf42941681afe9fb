// zv-bench-layout --generate N OUT   writes an engine document of N paragraphs (mixed fonts,
//                                    lists, tabs, tables) as one XML file
// zv-bench-layout --generate-nested tables|lists N OUT [--cell-words W] [--cells C]
//                                    writes an engine document of N tables (each in the only cell
//                                    of the one before) or N lists (each in the last item of the
//                                    one before) as one XML file; with --cells, the innermost
//                                    table holds C cells (one a row) of W words each (default 20)
// zv-bench-layout FILE [--width PT]  lays FILE out line by line with FormatLine and, in the same
//                                    run, its plain text with QTextDocument at the same width,
//                                    font and 72 dpi; best of 5 each
// zv-bench-layout FILE --scroll      pages down through FILE and back up line by line in a
//                                    600 x 800-point pane, then holds the Up key from the end to
//                                    the top and the Down key from the top to the end (the caret
//                                    through every line, cells' lines too); the worst step of each
// zv-bench-layout FILE --draw        lays out and draws every line of FILE page by page through
//                                    the document object into a 640 x 800 image and, in the same
//                                    run, the same text, font and width with QTextDocument; best
//                                    of 3 each
// zv-bench-layout FILE --copy        selects the whole text of FILE and copies it through the
//                                    document object (its plain text, as the help window copies);
//                                    best of 3

#include "QNDocument.h"
#include "QNDraft.h"
#include "QNDrawing.h"
#include "QNEngine.h"
#include "QNKeyMove.h"
#include "QNKnot.h"
#include "QNLayout.h"
#include "QNPaneView.h"
#include "QNReader.h"
#include "QNSelection.h"
#include "QuintorDoc.h"
#include "Typesetter.h"

#include "KXArrayCP.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QObject>
#include <QPainter>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

struct BenchRandom {
  quint64 state;
  quint32 next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return quint32(state >> 33);
  }
};

const char* const kWords[] = {"photo",  "library", "the",      "of",    "a",        "beach",  "sunset",
                              "family", "Café",    "mountain", "and",   "birthday", "garden", "snow",
                              "city",   "river",   "is",       "to",    "friends",  "Zürich", "harbour",
                              "autumn", "picnic",  "with",     "light", "in"};
constexpr int kWordCount = int(sizeof kWords / sizeof kWords[0]);

// The text of the stored form: kinks as elements, the rest escaped.
struct TextWriter {
  QString xml;
  QString run;
  uint32_t cp = 0;
  void flush() {
    if (!run.isEmpty()) xml += QStringLiteral("<run>") + run + QStringLiteral("</run>");
    run.clear();
  }
  void kink(bool paraEnd) {
    flush();
    xml += paraEnd ? QStringLiteral("<k1/>") : QStringLiteral("<k0/>");
    ++cp;
  }
  void text(const QString& s) {
    for (QChar c : s) {
      if (c == QLatin1Char('\n'))
        run += QStringLiteral("&#10;");
      else if (c == QLatin1Char('\t'))
        run += QStringLiteral("&#9;");
      else if (c == QLatin1Char('&'))
        run += QStringLiteral("&amp;");
      else if (c == QLatin1Char('<'))
        run += QStringLiteral("&lt;");
      else
        run += c;
      ++cp;
    }
  }
};

// The chapter head: a beg kink, six empty parts, the end kink; knot(type, kink, inner) lists a
// knot at the writer's cp.
template <typename KnotAt>
void WriteChapterHead(TextWriter* t, KnotAt knot) {
  knot("chapter", "beg", QStringLiteral("<prop>5</prop>"));
  t->kink(false);
  for (int i = 0; i < 6; ++i) {
    knot("chapter", "mid", QString());
    t->kink(true);
    t->text(QStringLiteral("\n"));
  }
  knot("chapter", "end", QString());
  t->kink(true);
}

int WriteDocument(const char* out, TextWriter* t, const QString& knots, const QString& charRuns,
                  const QString& paraRuns);

int Generate(int paragraphs, const char* out) {
  BenchRandom rnd{42};
  TextWriter t;
  QString knots, charRuns, paraRuns;
  auto knot = [&](uint32_t cp, const char* type, const char* kink, const QString& inner = QString()) {
    knots +=
        QStringLiteral("<knot cp=\"%1\" type=\"%2\" kink=\"%3\"").arg(cp).arg(QLatin1String(type), QLatin1String(kink));
    knots += inner.isEmpty() ? QStringLiteral("/>") : QStringLiteral(">") + inner + QStringLiteral("</knot>");
  };
  WriteChapterHead(&t,
                   [&](const char* type, const char* kink, const QString& inner) { knot(t.cp, type, kink, inner); });
  paraRuns += QStringLiteral("<r>0, 4</r>");
  std::vector<std::pair<uint32_t, uint32_t>> runs{{0, 0}};
  auto charRun = [&](uint32_t cp, uint32_t props) {
    if (runs.back().first == cp) runs.pop_back();
    if (runs.empty() || runs.back().second != props) runs.push_back({cp, props});
  };
  auto sentence = [&](int words) {
    for (int w = 0; w < words; ++w) {
      if ((rnd.next() % 11) == 0) charRun(t.cp, 1 + rnd.next() % 3);  // bold, serif, italic
      QString word = QString::fromUtf8(kWords[rnd.next() % kWordCount]);
      if (w == 0) word[0] = word[0].toUpper();
      t.text(word + (w + 1 < words ? QStringLiteral(" ") : QStringLiteral(". ")));
      charRun(t.cp, 0);
    }
  };
  for (int p = 0; p < paragraphs; ++p) {
    const int kind = p % 13;
    if (kind == 5) {
      // A list of three items.
      const uint32_t listCp = t.cp;
      knot(listCp, "list", "beg", QStringLiteral("<prop>8</prop>"));
      t.kink(false);
      paraRuns += QStringLiteral("<r>%1, 7</r>").arg(listCp);
      for (int i = 0; i < 3; ++i) {
        sentence(6 + int(rnd.next() % 10));
        t.text(QStringLiteral("\n"));
      }
      knot(t.cp, "list", "end");
      t.kink(true);
      paraRuns += QStringLiteral("<r>%1, 4</r>").arg(t.cp);
    } else if (kind == 9) {
      // A table of three rows of three cells.
      const uint32_t tableCp = t.cp;
      knot(tableCp, "table", "beg", QStringLiteral("<prop>6</prop>"));
      t.kink(false);
      for (int r = 0; r < 3; ++r) {
        knot(t.cp, "row", "beg");
        t.kink(false);
        for (int c = 0; c < 3; ++c) {
          sentence(2 + int(rnd.next() % 5));
          knot(t.cp, "row", c < 2 ? "mid" : "end");
          t.kink(true);
        }
      }
      knot(t.cp, "table", "end");
      t.kink(true);
    } else if (kind == 2) {
      // Tabbed columns.
      for (int i = 0; i < 4; ++i) {
        t.text(QString::fromUtf8(kWords[rnd.next() % kWordCount]) + QStringLiteral("\t"));
        t.text(QString::number(rnd.next() % 10000) + QStringLiteral(".") + QString::number(rnd.next() % 100));
        t.text(i < 3 ? QStringLiteral("\t") : QStringLiteral("\n"));
      }
    } else {
      sentence(20 + int(rnd.next() % 60));
      t.text(QStringLiteral("\n"));
    }
  }
  for (const auto& [cp, props] : runs) charRuns += QStringLiteral("<r>%1, %2</r>").arg(cp).arg(props);
  if (WriteDocument(out, &t, knots, charRuns, paraRuns) != 0) return 1;
  std::printf("wrote %s: %d paragraphs, %u units\n", out, paragraphs, t.cp);
  return 0;
}

// Ends the text (the final paragraph mark after the main text) and writes it with its knots,
// runs and the records every generated document uses.
int WriteDocument(const char* out, TextWriter* t, const QString& knots, const QString& charRuns,
                  const QString& paraRuns) {
  const uint32_t cpEndMain = t->cp;
  t->text(QStringLiteral("\n"));
  t->flush();
  const QString xml =
      QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quintor><ver>2</ver><structure>") +
      QStringLiteral("<length>%1, %2</length><knots>").arg(cpEndMain).arg(t->cp) + knots +
      QStringLiteral("</knots></structure><format>") +
      QStringLiteral(
          "<fonts><name>DejaVu Sans</name><name>DejaVu Serif</name></fonts><properties>"
          "<prop type=\"char\"><font>0</font><size>44</size></prop>"
          "<prop type=\"char\"><font>0</font><size>44</size><bold>1</bold></prop>"
          "<prop type=\"char\"><font>1</font><size>48</size></prop>"
          "<prop type=\"char\"><font>0</font><size>44</size><italic>1</italic></prop>"
          "<prop type=\"para\"></prop>"
          "<prop type=\"chap\"><cols>1</cols></prop>"
          "<prop "
          "type=\"table\"><cols>3</cols><c1>1905000</c1><c2>1905000</c2><c3>2032000</c3><before>25400</"
          "before><after>25400</after></prop>"
          "<prop type=\"para\"><style>1</style></prop>"
          "<prop type=\"list\"><indent>228600</indent></prop>"
          "</properties>") +
      QStringLiteral("<char>") + charRuns + QStringLiteral("</char><para>") + paraRuns + QStringLiteral("</para>") +
      QStringLiteral(
          "<styles><s name=\"Normal\" type=\"para\"><prop>4</prop><char>0</char></s>"
          "<s name=\"list 1\" type=\"para\" bin=\"21\"><prop>4</prop><char>0</char></s></styles>"
          "<docprop><deftab>457200</deftab></docprop>"
          "<normal_chapter>5</normal_chapter><normal_table>6</normal_table><normal_list>8</normal_list>") +
      QStringLiteral("</format><text>") + t->xml + QStringLiteral("</text></quintor>\n");
  QFile f(QString::fromLocal8Bit(out));
  if (!f.open(QIODevice::WriteOnly) || f.write(xml.toUtf8()) < 0) {
    std::fprintf(stderr, "zv-bench-layout: can't write %s\n", out);
    return 1;
  }
  return 0;
}

// N tables of one row of one cell, each in the cell of the one before after a line of text, or
// N lists, each in the one before after its one item. cells > 0: the innermost table has that
// many rows of one cell of cellWords words each instead.
int GenerateNested(const char* kind, int depth, const char* out, int cellWords, int cells) {
  const bool tables = std::strcmp(kind, "tables") == 0;
  if (!tables && std::strcmp(kind, "lists") != 0) {
    std::fprintf(stderr, "zv-bench-layout: nest tables or lists, not %s\n", kind);
    return 2;
  }
  TextWriter t;
  QString knots, paraRuns;
  auto knot = [&](const char* type, const char* kink, const QString& inner = QString()) {
    knots += QStringLiteral("<knot cp=\"%1\" type=\"%2\" kink=\"%3\"")
                 .arg(t.cp)
                 .arg(QLatin1String(type), QLatin1String(kink));
    knots += inner.isEmpty() ? QStringLiteral("/>") : QStringLiteral(">") + inner + QStringLiteral("</knot>");
  };
  WriteChapterHead(&t, knot);
  paraRuns += QStringLiteral("<r>0, 4</r>");
  if (!tables) paraRuns += QStringLiteral("<r>%1, 7</r>").arg(t.cp);
  BenchRandom rnd{7};
  auto words = [&](int n) {
    for (int w = 0; w < n; ++w) {
      QString word = QString::fromUtf8(kWords[rnd.next() % kWordCount]);
      if (w == 0) word[0] = word[0].toUpper();
      t.text(word + (w + 1 < n ? QStringLiteral(" ") : QStringLiteral(".")));
    }
  };
  const bool filled = tables && cells > 0 && depth > 0;
  for (int level = 0; level < depth; ++level) {
    if (filled && level + 1 == depth) {
      knot("table", "beg", QStringLiteral("<prop>6</prop>"));
      t.kink(false);
      for (int c = 0; c < cells; ++c) {
        knot("row", "beg");
        t.kink(false);
        if (c == 0) t.text(QStringLiteral("Level %1 of the nest holds %2 cells.\n").arg(level + 1).arg(cells));
        words(cellWords);
        knot("row", "end");
        t.kink(true);
      }
      continue;
    } else if (tables) {
      knot("table", "beg", QStringLiteral("<prop>6</prop>"));
      t.kink(false);
      knot("row", "beg");
      t.kink(false);
    } else {
      knot("list", "beg", QStringLiteral("<prop>8</prop>"));
      t.kink(false);
    }
    t.text(QStringLiteral("Level %1 of the nest holds the next one.\n").arg(level + 1));
  }
  for (int level = 0; level < depth; ++level) {
    if (tables) {
      if (!filled || level > 0) {
        knot("row", "end");
        t.kink(true);
      }
      knot("table", "end");
      t.kink(true);
    } else {
      knot("list", "end");
      t.kink(true);
    }
  }
  if (!tables) paraRuns += QStringLiteral("<r>%1, 4</r>").arg(t.cp);
  t.text(QStringLiteral("After the nest.\n"));
  if (WriteDocument(out, &t, knots, QStringLiteral("<r>0, 0</r>"), paraRuns) != 0) return 1;
  std::printf("wrote %s: %d nested %s, %u units\n", out, depth, kind, t.cp);
  return 0;
}

// A view of fixed size for the scroll and draw runs. When a key takes the caret past the lines
// in view, it scrolls a line as the window's scroll view does.
class BenchView : public QObject, public QNPaneView {
 public:
  BenchView(double width = 600, double height = 800) : m_width(width), m_height(height) {}
  QRectF paneBounds() const override { return QRectF(0, 0, m_width, m_height); }
  QRectF paneVisibleRect() const override { return paneBounds(); }
  void paneAutoScroll(int direction, bool vertical) override {
    if (m_doc && vertical && (direction == 0 || direction == 3))
      ScrollVertDraft(m_doc, CurrentPane(m_doc), direction == 3 ? -1 : 1, kScrollByLine);
  }
  QuintorDoc* m_doc = nullptr;

 private:
  double m_width, m_height;
};

// The engine's text as plain text for QTextDocument: its paragraph ends (units 0 and 1) become
// paragraph separators.
QString PeerText(QString text) {
  for (QChar& c : text)
    if (c.unicode() < 2) c = QChar(0x2029);
  return text;
}

// QTextDocument laid out as our engine lays out: design metrics, no margin, the same device,
// font and width.
void SetUpPeer(QTextDocument* td, const QString& plain, double width) {
  td->setUseDesignMetrics(true);
  td->setDocumentMargin(0);
  td->documentLayout()->setPaintDevice(Typesetter::device());
  td->setDefaultFont(Typesetter::font(QStringLiteral("DejaVu Sans"), 11));
  td->setTextWidth(width);
  td->setPlainText(plain);
}

QuintorDoc* Read(const char* path) {
  QuintorDoc* doc = NewQuintorDoc(kObjectDoc);
  QString failure, reason;
  if (!doc || !ReadQuintorDocument(QString::fromLocal8Bit(path), doc, &failure, &reason)) {
    std::fprintf(stderr, "zv-bench-layout: can't read %s: %s\n", path, qPrintable(reason));
    DestroyDocument(doc);
    return nullptr;
  }
  return doc;
}

int Layout(const char* path, double width) {
  QuintorDoc* doc = Read(path);
  if (!doc) return 1;
  FreeAllPanes(doc);
  SetupPane(doc, nullptr, 1, kQNNone);
  Pane* pane = CurrentPane(doc);
  const QString text = RawTextString(doc, 0, doc->cpEndMain);
  std::printf("text_units: %lld\n", static_cast<long long>(text.size()));
  const auto emu = static_cast<int32_t>(width * kEmuPerPoint);
  double ours = 1e9, peer = 1e9;
  uint64_t ourLines = 0, peerLines = 0;
  for (int round = 0; round < 5; ++round) {
    QElapsedTimer timer;
    timer.start();
    FormattedLine line;
    InitFormatLine(doc, pane, &line, 0);
    uint64_t n = 0;
    for (uint32_t cp = 0; cp < doc->cpEndMain; cp = line.cpLim) {
      FormatLine(cp, emu, &line);
      ++n;
    }
    DisposeFormattedLine(&line);
    ours = std::min(ours, timer.nsecsElapsed() / 1e9);
    ourLines = n;
  }
  // The same text, plain, with the document's main font.
  const QString plain = PeerText(text);
  for (int round = 0; round < 5; ++round) {
    QElapsedTimer timer;
    timer.start();
    QTextDocument td;
    SetUpPeer(&td, plain, width);
    td.size();
    uint64_t n = 0;
    for (QTextBlock b = td.begin(); b.isValid(); b = b.next()) n += uint64_t(b.layout()->lineCount());
    peer = std::min(peer, timer.nsecsElapsed() / 1e9);
    peerLines = n;
  }
  std::printf("ours_s: %.3f\n", ours);
  std::printf("qtextdocument_s: %.3f\n", peer);
  std::printf("ratio: %.2f\n", ours / peer);
  std::printf("ours_lines: %llu\n", static_cast<unsigned long long>(ourLines));
  std::printf("qtextdocument_lines: %llu\n", static_cast<unsigned long long>(peerLines));
  DestroyDocument(doc);
  return 0;
}

int Scroll(const char* path) {
  QuintorDoc* doc = Read(path);
  if (!doc) return 1;
  BenchView view;
  doc->window = &view;
  FreeAllPanes(doc);
  SetupPane(doc, &view, 1, kQNNone);
  Pane* pane = CurrentPane(doc);
  doc->docProps.ignoreMargins = 1;
  CalculateLines(doc, pane, nullptr);
  double worstDown = 0, worstUp = 0;
  uint32_t worstUpCp = 0;
  int pages = 0, lines = 0;
  // Each step as a user sees it: the scroll, then the lines of the new view laid out.
  for (;;) {
    const uint32_t before = pane->firstCp;
    const float offset = pane->firstLineOffset;
    QElapsedTimer timer;
    timer.start();
    ScrollVertDraft(doc, pane, 1, kScrollByPage);
    if (pane->lineTable->count() == 0) CalculateLines(doc, pane, nullptr);
    worstDown = std::max(worstDown, timer.nsecsElapsed() / 1e6);
    // A line taller than the pane (a nest of tables) is paged through within itself.
    if (pane->firstCp == before && pane->firstLineOffset == offset) break;
    ++pages;
  }
  for (;;) {
    const uint32_t before = pane->firstCp;
    const float offset = pane->firstLineOffset;
    QElapsedTimer timer;
    timer.start();
    ScrollVertDraft(doc, pane, -1, kScrollByLine);
    if (pane->lineTable->count() == 0) CalculateLines(doc, pane, nullptr);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (ms > worstUp) {
      worstUp = ms;
      worstUpCp = before;
    }
    if (pane->firstCp == before && pane->firstLineOffset == offset) break;
    ++lines;
  }
  // A key held from the caret at cp until the caret stops: the number of presses, the worst one
  // and the caret where it was pressed.
  struct Held {
    int keys = 0;
    double worstMs = 0;
    uint32_t worstCp = 0;
    uint32_t stoppedCp = 0;
  };
  auto hold = [&](uint32_t key, uint32_t cp) {
    ScrollVertDraft(doc, pane, cp, kScrollToCp);
    if (pane->lineTable->count() == 0) CalculateLines(doc, pane, nullptr);
    SelectCpsCore(doc, cp, cp, false, false);
    Held held;
    for (; held.keys < 1000000; ++held.keys) {
      const uint32_t before = pane->selStart;
      QElapsedTimer timer;
      timer.start();
      SelectKeyDraft(doc, key, 0, false);
      if (pane->lineTable->count() == 0) CalculateLines(doc, pane, nullptr);
      const double ms = timer.nsecsElapsed() / 1e6;
      if (ms > held.worstMs) {
        held.worstMs = ms;
        held.worstCp = before;
      }
      if (pane->selStart == before) break;
    }
    held.stoppedCp = pane->selStart;
    return held;
  };
  // The Up key held from the end to the top, then the Down key from the top to the end: the caret
  // goes a line (within a table, a cell's line) each time, and the view follows it past lines of
  // any height.
  view.m_doc = doc;
  const Held up = hold(kKeyUp, doc->cpEndMain > 0 ? doc->cpEndMain - 1 : 0);
  const Held down = hold(kKeyDown, 0);
  view.m_doc = nullptr;
  std::printf("pages_down: %d\n", pages);
  std::printf("lines_up: %d\n", lines);
  std::printf("page_down_ms_worst: %.2f\n", worstDown);
  std::printf("line_up_ms_worst: %.2f\n", worstUp);
  std::printf("up_keys: %d\n", up.keys);
  std::printf("up_key_ms_worst: %.2f\n", up.worstMs);
  std::printf("down_keys: %d\n", down.keys);
  std::printf("down_key_ms_worst: %.2f\n", down.worstMs);
  if (qEnvironmentVariableIsSet("ZV_BENCH_DETAIL")) {
    std::printf("line_up_worst_at_cp: %u\n", worstUpCp);
    std::printf("up_key_worst_at_cp: %u\n", up.worstCp);
    std::printf("up_key_stopped_at_cp: %u\n", up.stoppedCp);
    std::printf("down_key_worst_at_cp: %u\n", down.worstCp);
    std::printf("down_key_stopped_at_cp: %u\n", down.stoppedCp);
  }
  doc->window = nullptr;
  DestroyDocument(doc);
  return 0;
}

// The document object's engine document, read from path; null (and said why) when it can't be.
QuintorDoc* ReadDocument(QNDocument* document, const char* path) {
  QuintorDoc* doc = document->quintorDoc();
  QString failure, reason;
  if (!doc || !ReadQuintorDocument(QString::fromLocal8Bit(path), doc, &failure, &reason)) {
    std::fprintf(stderr, "zv-bench-layout: can't read %s: %s\n", path, qPrintable(reason));
    return nullptr;
  }
  return doc;
}

// Draws FILE page by page as a 640 x 800 view shows it: each page's lines are laid out and drawn
// by the document object, then the view scrolls down by a page. QTextDocument lays out and
// draws the same plain text, font and width, page by page, into the same image.
int Draw(const char* path) {
  constexpr int kWidth = 640, kHeight = 800;
  QNDocument document;
  QuintorDoc* doc = ReadDocument(&document, path);
  if (!doc) return 1;
  BenchView view(kWidth, kHeight);
  doc->window = &view;
  // The text wraps to the view, as a window shows it.
  doc->docProps.ignoreMargins = 1;
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  const QRectF page(0, 0, kWidth, kHeight);
  double ours = 1e9, peer = 1e9, oursDraw = 0;
  int pages = 0, peerPages = 0;
  float width = kWidth;
  for (int round = 0; round < 3; ++round) {
    FreeAllPanes(doc);
    SetupPane(doc, &view, 1, kQNNone);
    Pane* pane = CurrentPane(doc);
    width = static_cast<float>(DraftWidth(doc, pane, 0) / kEmuPerPoint);
    QElapsedTimer timer;
    timer.start();
    QPainter painter(&image);
    int n = 0;
    qint64 drawing = 0;
    for (;;) {
      const qint64 before0 = timer.nsecsElapsed();
      painter.fillRect(page, Qt::white);
      document.drawView(&view, page, &painter);
      drawing += timer.nsecsElapsed() - before0;
      ++n;
      const uint32_t before = pane->firstCp;
      const float offset = pane->firstLineOffset;
      ScrollVertDraft(doc, pane, 1, kScrollByPage);
      if (pane->firstCp == before && pane->firstLineOffset == offset) break;
    }
    painter.end();
    if (timer.nsecsElapsed() / 1e9 < ours) oursDraw = drawing / 1e9;
    ours = std::min(ours, timer.nsecsElapsed() / 1e9);
    pages = n;
  }
  const QString plain = PeerText(RawTextString(doc, 0, doc->cpEndMain));
  for (int round = 0; round < 3; ++round) {
    QElapsedTimer timer;
    timer.start();
    QTextDocument td;
    SetUpPeer(&td, plain, width);
    const double height = td.size().height();
    QPainter painter(&image);
    int n = 0;
    for (double y = 0; y < height || n == 0; y += kHeight, ++n) {
      painter.fillRect(page, Qt::white);
      painter.save();
      painter.translate(0, -y);
      td.drawContents(&painter, QRectF(0, y, kWidth, kHeight));
      painter.restore();
    }
    painter.end();
    peer = std::min(peer, timer.nsecsElapsed() / 1e9);
    peerPages = n;
  }
  std::printf("ours_s: %.3f\n", ours);
  std::printf("qtextdocument_s: %.3f\n", peer);
  std::printf("ratio: %.2f\n", ours / peer);
  std::printf("ours_pages: %d\n", pages);
  std::printf("qtextdocument_pages: %d\n", peerPages);
  // How the best round divides between drawing the pages and scrolling from one to the next.
  if (qEnvironmentVariableIsSet("ZV_BENCH_DETAIL")) {
    std::printf("ours_draw_s: %.3f\n", oursDraw);
    std::printf("ours_scroll_s: %.3f\n", ours - oursDraw);
  }
  FreeAllPanes(doc);
  doc->window = nullptr;
  return 0;
}

// Select All and Copy of FILE through the document object, the copy caught before it reaches a
// clipboard: the time from the command to the plain text in hand.
int Copy(const char* path) {
  QNDocument document;
  QuintorDoc* doc = ReadDocument(&document, path);
  if (!doc) return 1;
  BenchView view;
  doc->window = &view;
  FreeAllPanes(doc);
  SetupPane(doc, &view, 1, kQNNone);
  qsizetype units = 0;
  SetQNClipboardSink([&units](QMimeData* data, QClipboard*) {
    units = data->text().size();
    delete data;
    return true;
  });
  double best = 1e9;
  bool copied = true;
  for (int round = 0; round < 3 && copied; ++round) {
    Pane* pane = CurrentPane(doc);
    pane->selStart = KnotLimitCp(doc, 0);
    pane->selEnd = doc->cpEndMain;
    QElapsedTimer timer;
    timer.start();
    copied = document.copySelection();
    best = std::min(best, timer.nsecsElapsed() / 1e9);
  }
  SetQNClipboardSink({});
  FreeAllPanes(doc);
  doc->window = nullptr;
  if (!copied) {
    std::fprintf(stderr, "zv-bench-layout: nothing was copied from %s\n", path);
    return 1;
  }
  std::printf("copy_s: %.3f\n", best);
  std::printf("copy_text_units: %lld\n", static_cast<long long>(units));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc == 4 && std::strcmp(argv[1], "--generate") == 0) return Generate(std::atoi(argv[2]), argv[3]);
  if (argc >= 5 && std::strcmp(argv[1], "--generate-nested") == 0) {
    int cellWords = 20, cells = 0;
    for (int i = 5; i < argc; i += 2) {
      if (i + 1 < argc && std::strcmp(argv[i], "--cell-words") == 0) {
        cellWords = std::max(1, std::atoi(argv[i + 1]));
      } else if (i + 1 < argc && std::strcmp(argv[i], "--cells") == 0) {
        cells = std::max(0, std::atoi(argv[i + 1]));
      } else {
        std::fprintf(stderr, "zv-bench-layout: --generate-nested takes --cell-words W and --cells C\n");
        return 2;
      }
    }
    return GenerateNested(argv[2], std::atoi(argv[3]), argv[4], cellWords, cells);
  }
  if (!StartQuintorEngine()) {
    std::fprintf(stderr, "zv-bench-layout: the engine did not start\n");
    return 1;
  }
  int rc = 2;
  if (argc == 2) {
    rc = Layout(argv[1], 468);
  } else if (argc == 4 && std::strcmp(argv[2], "--width") == 0) {
    rc = Layout(argv[1], std::atof(argv[3]));
  } else if (argc == 3 && std::strcmp(argv[2], "--scroll") == 0) {
    rc = Scroll(argv[1]);
  } else if (argc == 3 && std::strcmp(argv[2], "--draw") == 0) {
    rc = Draw(argv[1]);
  } else if (argc == 3 && std::strcmp(argv[2], "--copy") == 0) {
    rc = Copy(argv[1]);
  } else {
    std::fprintf(stderr,
                 "usage: zv-bench-layout --generate N OUT | zv-bench-layout --generate-nested tables|lists N OUT "
                 "[--cell-words W] [--cells C] | zv-bench-layout FILE [--width PT] | "
                 "zv-bench-layout FILE --scroll | zv-bench-layout FILE --draw | zv-bench-layout FILE --copy\n");
  }
  StopQuintorEngine();
  return rc;
}
