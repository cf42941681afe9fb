// The document object's Copy: the selection goes through the clipboard document into the formats
// a reader of the clipboard expects (plain text always, image data for a lone picture, RTF and
// HTML when the settings ask).

#include "QNDocument.h"

#include "QNEdit.h"
#include "QNEngine.h"
#include "QNExportRtf.h"
#include "QNExportText.h"
#include "QNKnot.h"
#include "QNLists.h"
#include "QNPane.h"
#include "QNProps.h"
#include "QNReader.h"
#include "QNSelection.h"
#include "QNStyles.h"
#include "QNTablePiece.h"
#include "QNVariables.h"
#include "QuintorDoc.h"

#include "KXArray.h"
#include "KXArrayCP.h"
#include "KXPaths.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QPainter>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace {

QNClipboardSink& CopySink() {
  static QNClipboardSink sink;
  return sink;
}

bool PutOnClipboard(QMimeData* data, QClipboard* board) {
  if (!board && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) board = QGuiApplication::clipboard();
  if (!board) {
    delete data;
    return false;
  }
  board->setMimeData(data);
  return true;
}

// Picture zoom values (thousandths) that mean "as stored".
constexpr uint32_t kZoomNone = 0;
constexpr uint32_t kZoomActual = 1000;
constexpr uint32_t kZoomUnset = 0x3FFF;

// The picture as copied: scaled by its zoom, unless the scaled image would pass the image
// reader's allocation limit (a zoom of up to 16x on a large picture), when it stays unscaled.
QImage ZoomedPicture(const QImage& image, uint32_t zoom) {
  if (image.isNull() || zoom == kZoomNone || zoom == kZoomActual || zoom == kZoomUnset) return image;
  const double w = std::ceil(image.width() * static_cast<double>(zoom) / 1000.0);
  const double h = std::ceil(image.height() * static_cast<double>(zoom) / 1000.0);
  const int limitMb = QImageReader::allocationLimit();
  const double bytes = w * h * 4.0;
  if (w < 1 || h < 1 || w > 32767 || h > 32767) return image;
  if (limitMb > 0 && bytes > static_cast<double>(limitMb) * 1024.0 * 1024.0) return image;
  QImage scaled(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32_Premultiplied);
  if (scaled.isNull()) return image;
  scaled.fill(Qt::transparent);
  QPainter painter(&scaled);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(0, 0, w, h), image);
  painter.end();
  return scaled;
}

// Appends [first, lim) of doc at the end of what the clipboard document holds so far: table
// pieces through the table-piece copy, other text as it is.
bool AppendToClip(QuintorDoc* doc, uint32_t first, uint32_t lim, bool tablePiece) {
  if (first >= lim) return true;
  QuintorDoc* clip = g_clipboardDoc;
  DocRange dst{clip, clip->cpEndMain - 1, clip->cpEndMain - 1};
  DocRange src{doc, first, lim};
  return tablePiece ? CopyTablePiece(&dst, &src) : ReplaceRangeCore(&dst, &src, nullptr, 0, false);
}

// Lists, tables and rows hold paragraphs and cells of their own: a copy keeps the part of them
// that was selected (the list's whole paragraphs as a list, a table's piece through the table
// copy) instead of taking the rest of them along.
bool IsTextContainer(uint32_t type) { return type == kKnotList || type == kKnotTable || type == kKnotRow; }

// Where a text copy of [start, end) starts and ends. Objects that begin inside the selection and
// end after it (a link whose name the selection ends in) are copied whole: the end moves past
// their end kinks; lists, tables and rows that do so are not, so a copy never takes their text
// past the selection's end. A selection that starts inside a knot that ends within it does not
// take that knot's hidden beginning along (a link's address): the copy starts at the first
// visible cp at or after the start. A selection of exactly one part of a knot (a link's shown
// name, a list's or table's whole content) copies the whole knot, and one starting at an
// automatic number the knot around it. NO when nothing is left to copy.
bool AdjustCopyRange(QuintorDoc* doc, Pane* pane, uint32_t* start, uint32_t* end) {
  const uint32_t s = *start;
  uint32_t e = *end;
  KXArrayCP* knots = doc->knots.get();
  const quint64 count = knots ? KnotCount(doc) : 0;
  quint64 first = knots ? knots->indexOfCpAfter(static_cast<qint32>(s)) : KXArray::NotFound;
  if (first == KXArray::NotFound || first > count) first = count;
  // The knots open at each point of the walk, innermost last: their type, and whether their
  // begin kink lies inside the selection.
  std::vector<std::pair<uint32_t, bool>> open;
  uint32_t unmatchedEnds = 0;
  quint64 i = first;
  for (; i < count; ++i) {
    uint32_t cp = 0;
    const Knot k = KnotAt(doc, static_cast<uint32_t>(i), &cp);
    if (cp >= e) break;
    if (k.kink == kKinkBeg) {
      open.emplace_back(k.type, true);
    } else if (k.kink == kKinkEnd) {
      if (open.empty())
        ++unmatchedEnds;
      else
        open.pop_back();
    }
  }
  // Objects opened inside the selection: on to their end kinks.
  for (; !open.empty() && i < count; ++i) {
    uint32_t cp = 0;
    const Knot k = KnotAt(doc, static_cast<uint32_t>(i), &cp);
    if (k.kink == kKinkBeg) {
      open.emplace_back(k.type, false);
    } else if (k.kink == kKinkEnd) {
      const auto [type, inside] = open.back();
      open.pop_back();
      if (inside && !IsTextContainer(type)) e = std::max(e, cp + 1);
    }
  }
  uint32_t adjusted = s;
  if (unmatchedEnds > 0) {
    // Back to the begin kink of the outermost knot that ends inside the selection.
    uint32_t open = unmatchedEnds;
    for (quint64 j = first; j-- > 0;) {
      uint32_t cp = 0;
      const Knot k = KnotAt(doc, static_cast<uint32_t>(j), &cp);
      if (k.kink == kKinkEnd) {
        ++open;
      } else if (k.kink == kKinkBeg && --open == 0) {
        adjusted = cp;
        break;
      }
    }
  }
  uint32_t copyStart = s;
  if (adjusted < s) {
    copyStart = VisibleCpCore(doc, pane, s, true, false);
  } else {
    KnotInfo info{};
    FetchKnot(doc, s, &info, 0);
    if (info.index != kQNNone) {
      DocRange outer{doc, 0, 0};
      if (info.entry.type == kKnotAutonum) {
        if (FindOuterKnot(&info, &outer)) {
          copyStart = outer.cpFirst;
          e = outer.cpLim;
        }
      } else if (info.entry.type != kKnotRow) {
        // A row's kinks part its cells: one cell's text stays that text.
        for (uint32_t k = 0; k + 1 < info.kinkCount && k + 1 < uint32_t(kKnotInfoMaxKinks); ++k) {
          if (info.kinks[k] + 1 == s && info.kinks[k + 1] == e) {
            copyStart = info.cpFirst;
            e = info.cpLim;
            break;
          }
        }
      }
    }
  }
  e = std::min(e, doc->cpEndMain);
  if (copyStart >= e) return false;
  *start = copyStart;
  *end = e;
  return true;
}

// Puts the name of the chapter holding cp into the clipboard document's chapter head; the
// content range is kept current across the edit.
void CopyChapterName(QuintorDoc* doc, uint32_t cp, DocRange* content) {
  uint32_t chapter = 0;
  const uint32_t chapters = ChapterCount(doc);
  while (chapter + 1 < chapters && ChapterCp(doc, chapter + 1) <= cp) ++chapter;
  if (ChapterName(doc, chapter).isEmpty()) return;
  KnotInfo head{};
  FetchKnot(doc, ChapterCp(doc, chapter), &head, kKnotChapter);
  KnotInfo clipHead{};
  FetchKnot(content->doc, 0, &clipHead, kKnotChapter);
  if (head.index == kQNNone || head.kinkCount < 2 || clipHead.index == kQNNone || clipHead.kinkCount < 2) return;
  // The name is copied from the source's name part, so that whatever it holds stays well formed.
  DocRange name{doc, head.cpFirst + 1, head.kinks[1]};
  DocRange at{content->doc, clipHead.cpFirst + 1, clipHead.kinks[1]};
  RegisteredRangeScope keep(content, kRegisterKeepEmpty);
  ReplaceRangeCore(&at, &name, nullptr, 0, true);
}

// Copies [start, end), a part of one list that starts after its begin kink and ends at most at
// its end: whole list paragraphs become a list with the source list's props again; anything else
// is copied as it is.
bool CopyListPart(QuintorDoc* doc, const DocRange& list, uint32_t start, uint32_t end) {
  DocRange para{doc, 0, 0};
  FetchParaProps(doc, nullptr, start, &para, nullptr);
  const uint32_t testStart = std::max(para.cpFirst, list.cpFirst + 1);
  uint32_t testEnd = 0;
  // The end kink closes the list's last paragraph; it is not copied.
  if (end + 1 >= list.cpLim) {
    end = list.cpLim - 1;
    testEnd = end;
  } else {
    FetchParaProps(doc, nullptr, end - 1, &para, nullptr);
    testEnd = para.cpLim;
  }
  if (start >= end) return false;
  QuintorDoc* clip = g_clipboardDoc;
  DocRange copied{clip, clip->cpEndMain - 1, clip->cpEndMain - 1};
  DocRange src{doc, start, end};
  if (!ReplaceRangeCore(&copied, &src, nullptr, 0, false)) return false;
  if (start != testStart || end != testEnd) return true;
  KnotInfo info{};
  Props props = MakeProps(kListPropsKind);
  FetchList(doc, list.cpFirst, &info, &props);
  if (info.index == kQNNone || props.kind != kListPropsKind) return true;
  bool created = false;
  if (!CopyStyle(clip, doc, &props, &created)) return true;
  props.ownIndex = kQNNone;
  Pane* clipPane = CurrentPane(clip);
  if (!clipPane) return true;
  clipPane->selStart = copied.cpFirst;
  clipPane->selEnd = copied.cpLim;
  InsertList(clip, &props, false, false);
  return true;
}

// Appends a paragraph end to the clipboard document's content.
bool AppendParagraphEnd() {
  QuintorDoc* clip = g_clipboardDoc;
  DocRange at{clip, clip->cpEndMain - 1, clip->cpEndMain - 1};
  const char16_t mark = u'\n';
  return ReplaceRangeCore(&at, nullptr, &mark, 1, false);
}

// Copies [start, end), which holds no table. Whole lists inside it go along as lists. The part
// of a list that it starts in (after the list's begin kink) is copied as CopyListPart does, and
// when the range goes on past that list, the list's last paragraph keeps its end (the list's end
// kink, which is not copied, ended it). The part of a list that it ends in (one it opens but
// does not close) is copied likewise.
bool CopyTextOrList(QuintorDoc* doc, uint32_t start, uint32_t end) {
  DocRange list{doc, 0, 0};
  if (CpIsWithinKnot(doc, start, kKnotList, &list) && start > list.cpFirst) {
    if (end <= list.cpLim) return CopyListPart(doc, list, start, end);
    if (start + 1 < list.cpLim && !CopyListPart(doc, list, start, list.cpLim - 1)) return false;
    if (!AppendParagraphEnd()) return false;
    start = list.cpLim;
    if (start >= end) return true;
  }
  // A list that begins inside the range and ends after it: the text up to it, then its part.
  const quint64 n = doc->listList ? doc->listList->count() : 0;
  for (quint64 i = doc->listList ? doc->listList->indexOfCpAfter(static_cast<qint32>(start)) : n; i < n; ++i) {
    const auto cp = static_cast<uint32_t>(doc->listList->cpAtIndex(i));
    if (cp >= end) break;
    DocRange opened{doc, 0, 0};
    if (!CpIsWithinKnot(doc, cp + 1, kKnotList, &opened) || opened.cpFirst != cp || opened.cpLim <= end) continue;
    if (!AppendToClip(doc, start, cp, false)) return false;
    return cp + 1 >= end || CopyListPart(doc, opened, cp + 1, end);
  }
  return AppendToClip(doc, start, end, false);
}

// Copies the text selection [start, end) into the empty clipboard document.
bool CopyTextIntoClip(QuintorDoc* doc, Pane* pane, uint32_t start, uint32_t end) {
  DocRange startTable{doc, 0, 0};
  DocRange endTable{doc, 0, 0};
  const bool startIn = CpIsWithinKnot(doc, start, kKnotTable, &startTable);
  bool endIn = false;
  if (startIn && end <= startTable.cpLim) {
    endIn = true;
    endTable = startTable;
  } else {
    endIn = CpIsWithinKnot(doc, end - 1, kKnotTable, &endTable);
  }
  if (!startIn && !endIn) return CopyTextOrList(doc, start, end);
  // A column selection copies those columns of every row of its table.
  if (pane->granularity == kGrainTableColumns && pane->columnFirst != kQNNone && pane->columnFirst < pane->columnLast) {
    QuintorDoc* clip = g_clipboardDoc;
    DocRange dst{clip, clip->cpEndMain - 1, clip->cpEndMain - 1};
    return CopyTableColumns(&dst, doc, start, pane->columnFirst, pane->columnLast);
  }
  if (startIn && endIn && startTable.cpFirst == endTable.cpFirst) return AppendToClip(doc, start, end, true);
  uint32_t textFirst = start;
  uint32_t textLim = end;
  if (startIn) {
    if (!AppendToClip(doc, start, startTable.cpLim, true)) return false;
    textFirst = startTable.cpLim;
  }
  if (endIn) textLim = endTable.cpFirst;
  // The text between the table pieces may start or end inside a list (and a list's last
  // paragraph keeps its line end) as much as a selection without a table.
  if (textFirst < textLim && !CopyTextOrList(doc, textFirst, textLim)) return false;
  return !endIn || AppendToClip(doc, endTable.cpFirst, end, true);
}

// The text each variable in [start, end) of doc shows, in order; with a column selection only
// those in the selected columns (the cells a column copy takes).
std::vector<QString> ShownVariables(QuintorDoc* doc, Pane* pane, uint32_t start, uint32_t end) {
  std::vector<QString> shown;
  const bool columns =
      pane->granularity == kGrainTableColumns && pane->columnFirst != kQNNone && pane->columnFirst < pane->columnLast;
  const quint64 count = KnotCount(doc);
  for (quint64 i = doc->knots->indexOfCpAfter(static_cast<qint32>(start)); i < count; ++i) {
    uint32_t cp = 0;
    const Knot k = KnotAt(doc, static_cast<uint32_t>(i), &cp);
    if (cp >= end) break;
    if (k.type != kKnotVariable) continue;
    if (columns) {
      KnotInfo row{};
      FetchKnot(doc, cp, &row, kKnotRow);
      if (row.index == kQNNone) continue;
      uint32_t cell = 0;
      while (cell + 1 < row.kinkCount && row.kinks[cell + 1] < cp) ++cell;
      if (cell < pane->columnFirst || cell >= pane->columnLast) continue;
    }
    shown.push_back(VariableString(doc, pane, cp, k.value, k.value3 & 0xFFFFu, k.value2));
  }
  return shown;
}

// The clipboard document holds neither the bookmarks that cross-references name nor the
// source's date, so its variables would read "???" or another day: each variable of the content
// becomes the text it showed where it was copied from (shown, in the content's order), keeping
// its character props. When the content does not hold exactly those variables nothing changes.
void FreezeVariables(DocRange* content, const std::vector<QString>& shown) {
  QuintorDoc* clip = content->doc;
  std::vector<uint32_t> at;
  const quint64 count = KnotCount(clip);
  for (quint64 i = clip->knots->indexOfCpAfter(static_cast<qint32>(content->cpFirst)); i < count; ++i) {
    uint32_t cp = 0;
    const Knot k = KnotAt(clip, static_cast<uint32_t>(i), &cp);
    if (cp >= content->cpLim) break;
    if (k.type == kKnotVariable) at.push_back(cp);
  }
  if (at.size() != shown.size()) return;
  // From the last to the first, so that the places before each replacement stay where they are.
  for (size_t i = at.size(); i-- > 0;) {
    DocRange variable{clip, at[i], at[i] + 1};
    ReplaceRangeSimpleWithString(&variable, nullptr, shown[i]);
  }
}

// The URL a copied link's address names, or none. Only addresses a reader may follow (web, mail,
// file) travel as a URL; any other text goes as text alone. A file address below the home
// folder ("file:~/...") names the file there.
QUrl CopyLinkUrl(const QString& address) {
  const QString text = address.trimmed();
  if (text.startsWith(QLatin1String("file:~/"), Qt::CaseInsensitive))
    return QUrl::fromLocalFile(HomeFolderPath() + QLatin1Char('/') + QUrl::fromPercentEncoding(text.mid(7).toUtf8()));
  if (!IsExportableLinkAddress(text)) return QUrl();
  return QUrl(text, QUrl::StrictMode);
}

}  // namespace

void SetQNClipboardSink(QNClipboardSink sink) { CopySink() = std::move(sink); }

bool QNDocument::copySelection() {
  if (!m_doc) return false;
  Pane* pane = CurrentPane(m_doc);
  if (!pane) return false;
  const uint32_t start = pane->selStart;
  // The last chapter's pane range runs to the end of the text, one unit past the main text
  // (the final paragraph mark): a selection there copies up to the main text's end.
  const uint32_t end = std::min(pane->selEnd, m_doc->cpEndMain);
  if (start >= end) return false;
  DocRange clipRange{nullptr, 0, 0};
  if (!NewGlobalClipDocument(&clipRange)) return false;
  QuintorDoc* clip = g_clipboardDoc;
  if (Pane* clipPane = CurrentPane(clip)) clipPane->granularity = pane->granularity;

  // A lone picture is copied as a picture.
  bool picture = false;
  uint32_t zoom = kZoomNone;
  if (end - start == 1) {
    KnotInfo info{};
    FetchKnot(m_doc, start, &info, kKnotPicture);
    if (info.index != kQNNone && info.entry.type == kKnotPicture && info.cpFirst == start) {
      DocRange src{m_doc, start, end};
      if (!ReplaceRangeCore(&clipRange, &src, nullptr, 0, false)) return false;
      if (!clip->pictures || clip->pictures->count() == 0) return false;
      picture = true;
      zoom = info.entry.value3 & 0xFFFF;
    }
  }
  if (!picture) {
    uint32_t first = start;
    uint32_t lim = end;
    if (!AdjustCopyRange(m_doc, pane, &first, &lim)) return false;
    CopyChapterName(m_doc, first, &clipRange);
    const std::vector<QString> shown = ShownVariables(m_doc, pane, first, lim);
    if (!CopyTextIntoClip(m_doc, pane, first, lim)) return false;
    DocRange content{clip, clipRange.cpFirst, clip->cpEndMain - 1};
    if (!shown.empty()) FreezeVariables(&content, shown);
  }
  const uint32_t contentFirst = clipRange.cpFirst;

  auto data = std::make_unique<QMimeData>();
  if (picture) {
    const QImage* read = PictureImage(clip, 0);
    PictureEntry entry{};
    clip->pictures->getEntry(&entry, 0);
    const QImage image = read ? ZoomedPicture(*read, zoom) : QImage();
    if (!image.isNull()) data->setImageData(image);
    // The GUID goes along even when there is no image to give.
    if (entry.name) data->setData(QString::fromLatin1(kQNPictureGuidMime), entry.name->toUtf8());
  } else {
    DocRange content{clip, contentFirst, clip->cpEndMain - 1};
    if (g_quintorConfig.copyAsRtf) {
      const QString rtf = ExportRtf(&content, kRtfNoDocumentProps);
      if (!rtf.isEmpty()) data->setData(QStringLiteral("text/rtf"), rtf.toLatin1());
      if (g_quintorConfig.copyAsHtml) {
        std::unique_ptr<QTextDocument> html = ExportAttributedText(clip, 0, clip->cpEndMain - 1, 0, 1.0);
        if (html)
          data->setHtml(html->toHtml());
        else
          qWarning("HTML export failed.");
      }
    }
    const QString text = ExtractPlainText(&content, 1);
    if (!text.isEmpty()) data->setText(text);
  }
  // Copy succeeds only when something reached the clipboard.
  if (data->formats().isEmpty()) return false;
  QNClipboardSink& sink = CopySink();
  QMimeData* raw = data.release();
  return sink ? sink(raw, m_copyBoard) : PutOnClipboard(raw, m_copyBoard);
}

void QNDocument::copyLink(int tag) {
  QString address;
  if (!linkForTag(tag, &address, nullptr)) return;
  if (address.isEmpty()) {
    qWarning("Copy link failed");
    return;
  }
  auto data = std::make_unique<QMimeData>();
  const QUrl url = CopyLinkUrl(address);
  if (url.isValid() && !url.isEmpty()) data->setUrls({url});
  data->setText(address);
  QNClipboardSink& sink = CopySink();
  QMimeData* raw = data.release();
  if (!(sink ? sink(raw, nullptr) : PutOnClipboard(raw, nullptr))) qWarning("Copy link failed");
}

QuintorDoc* QNDocument::copyToPasteboard(QClipboard* board) {
  QuintorDoc* kept = g_clipboardDoc;
  g_clipboardDoc = nullptr;
  m_copyBoard = board;
  const bool ok = copySelection();
  m_copyBoard = nullptr;
  QuintorDoc* made = g_clipboardDoc;
  g_clipboardDoc = kept;
  if (!ok) {
    DestroyDocument(made);
    return nullptr;
  }
  return made;
}
