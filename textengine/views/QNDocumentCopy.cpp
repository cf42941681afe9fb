// The document object's Copy: the selection goes through the clipboard document into the formats
// a reader of the clipboard expects (plain text always, image data for a lone picture, RTF and
// HTML when the settings ask).

#include "QNDocument.h"

#include "QNEdit.h"
#include "QNEngine.h"
#include "QNExportRtf.h"
#include "QNExportText.h"
#include "QNKnot.h"
#include "QNPane.h"
#include "QNTablePiece.h"
#include "QuintorDoc.h"

#include "KXArray.h"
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

#include <cmath>
#include <memory>
#include <utility>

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

// Copies the text selection [start, end) into the empty clipboard document.
bool CopyTextIntoClip(QuintorDoc* doc, uint32_t start, uint32_t end) {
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
  if (startIn && endIn && startTable.cpFirst == endTable.cpFirst) return AppendToClip(doc, start, end, true);
  uint32_t textFirst = start;
  uint32_t textLim = end;
  if (startIn) {
    if (!AppendToClip(doc, start, startTable.cpLim, true)) return false;
    textFirst = startTable.cpLim;
  }
  if (endIn) textLim = endTable.cpFirst;
  if (!AppendToClip(doc, textFirst, textLim, false)) return false;
  return !endIn || AppendToClip(doc, endTable.cpFirst, end, true);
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
  const uint32_t end = pane->selEnd;
  if (start >= end || end > m_doc->cpEndMain) return false;
  DocRange clipRange{nullptr, 0, 0};
  if (!NewGlobalClipDocument(&clipRange)) return false;
  QuintorDoc* clip = g_clipboardDoc;
  if (Pane* clipPane = CurrentPane(clip)) clipPane->granularity = pane->granularity;
  const uint32_t contentFirst = clipRange.cpFirst;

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
  if (!picture && !CopyTextIntoClip(m_doc, start, end)) return false;

  auto data = std::make_unique<QMimeData>();
  if (picture) {
    PictureEntry entry{};
    clip->pictures->getEntry(&entry, 0);
    const QImage image = entry.image ? ZoomedPicture(*entry.image, zoom) : QImage();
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
