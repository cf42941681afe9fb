/*
 * Shows the image file's metadata rows in a two-column table and switches the two buttons on from
 * them. On a change of photo, selectionChanged shows what the file reference already holds and,
 * when it holds nothing yet, asks the metadata queue; the answer comes back to showMetadata, which
 * keeps it in m_metadata for showGpsLocation and useDate to read. fitValueColumn keeps the value
 * column at least as wide as the room the name column leaves, and runs again when the viewport
 * resizes or the name column is dragged.
 */
#include "ZPDetailMetadataVC.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "Defaults.h"
#include "KXLogger.h"
#include "ZPFileDates.h"
#include "ZPFileRef.h"
#include "ZPImageMetadata.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"
#include "ZPWindowContext.h"

ZPDetailMetadataVC::ZPDetailMetadataVC(ZPDetailController* detail, QWidget* parent) : ZPDetailBaseVC(detail, parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 6, 8, 8);
  layout->setSpacing(6);
  m_metadataTable = new QTableWidget(0, 2, this);
  m_metadataTable->setObjectName(QStringLiteral("metadataTable"));
  m_metadataTable->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
  m_metadataTable->horizontalHeaderItem(0)->setData(Qt::UserRole, QStringLiteral("key"));
  m_metadataTable->verticalHeader()->hide();
  // Each row is one text line high plus 6 pixels; values never wrap (word wrap is turned off
  // below), so one line is enough.
  m_metadataTable->verticalHeader()->setDefaultSectionSize(m_metadataTable->fontMetrics().height() + 6);
  m_metadataTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
  m_metadataTable->setColumnWidth(0, 110);
  // The value column fills the table, and grows past it (the table then scrolls) when a value
  // needs more room: a date with its zone or a lens name is never cut off.
  m_metadataTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
  m_metadataTable->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // The viewport's resizes reach eventFilter, which refits the value column.
  m_metadataTable->viewport()->installEventFilter(this);
  // Dragging the name column changes the room left for values; resizes of the value column itself
  // (index 1) are ignored, as fitValueColumn makes them.
  connect(m_metadataTable->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int index) {
    if (index == 0) fitValueColumn();
  });
  m_metadataTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_metadataTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_metadataTable->setWordWrap(false);
  m_metadataTable->setFixedHeight(220);
  layout->addWidget(m_metadataTable);
  auto* buttons = new QHBoxLayout;
  m_useDateButton = new QPushButton(QStringLiteral("Use Date"), this);
  m_useDateButton->setObjectName(QStringLiteral("useDate"));
  m_useDateButton->setToolTip(QStringLiteral("Give the file the date the photo was taken"));
  m_showGpsButton = new QPushButton(QStringLiteral("Show on Map"), this);
  m_showGpsButton->setObjectName(QStringLiteral("showGpsLocation"));
  buttons->addWidget(m_useDateButton);
  buttons->addStretch(1);
  buttons->addWidget(m_showGpsButton);
  layout->addLayout(buttons);
  connect(m_useDateButton, &QPushButton::clicked, this, [this] { useDate(); });
  connect(m_showGpsButton, &QPushButton::clicked, this, [this] { showGpsLocation(); });
  m_useDateButton->setEnabled(false);
  m_showGpsButton->setEnabled(false);
}

void ZPDetailMetadataVC::selectionChanged() {
  ZPDetailBaseVC::selectionChanged();
  const std::shared_ptr<ZPPhoto> shown = photo();
  const std::shared_ptr<ZPFileRef> ref = shown ? shown->fileRef() : nullptr;
  m_readFor = shown;
  showMetadata(ref ? ref->metadata() : nullptr);
  // Nothing more is asked when there is no file reference or its metadata is already there.
  if (!ref || ref->metadata()) return;
  // Read on the metadata queue; the answer counts only while the same photo is shown.
  QPointer<ZPDetailMetadataVC> self(this);
  std::weak_ptr<ZPPhoto> asked = shown;
  ZPFileRef::requestMetadata(
      ref,
      [self, asked](std::shared_ptr<const ZPImageMetadata> metadata) {
        if (!self) return;
        const std::shared_ptr<ZPPhoto> now = self->photo();
        if (!now || now != asked.lock()) return;
        self->showMetadata(metadata);
      },
      this);
}

void ZPDetailMetadataVC::showMetadata(const std::shared_ptr<const ZPImageMetadata>& metadata) {
  m_metadata = metadata;
  // Null metadata (not read yet) and metadata marked noMetadata both leave the table empty and
  // both buttons off.
  const bool rows = metadata && !metadata->noMetadata;
  m_useDateButton->setEnabled(rows && metadata->creationDate.isValid());
  m_showGpsButton->setEnabled(rows && !metadata->gpsCoordinates.isEmpty());
  // Clearing first drops every old item, so rows of the previous photo never linger when the new
  // count is smaller or zero.
  m_metadataTable->setRowCount(0);
  if (rows) {
    m_metadataTable->setRowCount(int(metadata->rows.size()));
    for (std::size_t i = 0; i < metadata->rows.size(); ++i) {
      auto* name = new QTableWidgetItem(metadata->rows[i].name);
      auto* value = new QTableWidgetItem(metadata->rows[i].value);
      value->setToolTip(metadata->rows[i].value);
      m_metadataTable->setItem(int(i), 0, name);
      m_metadataTable->setItem(int(i), 1, value);
    }
    // The names are short and known: their column is as wide as the longest, never cut.
    m_metadataTable->resizeColumnToContents(0);
  }
  fitValueColumn();
  m_metadataTable->scrollToTop();
}

void ZPDetailMetadataVC::fitValueColumn() {
  // Example: a 400-pixel viewport with a 110-pixel name column leaves 290; values wanting 350 get
  // 350 and the table scrolls, values wanting 200 get the whole 290.
  const int room = m_metadataTable->viewport()->width() - m_metadataTable->columnWidth(0);
  // The table's own measure of the column's widest item (public through the base class).
  const QAbstractItemView* view = m_metadataTable;
  const int wanted = m_metadataTable->rowCount() > 0 ? view->sizeHintForColumn(1) : 0;
  const int width = std::max(room, wanted);
  // A zero or negative width (no rows and a viewport not yet laid out) is not applied, and an
  // unchanged width is not set again.
  if (width > 0 && width != m_metadataTable->columnWidth(1)) m_metadataTable->setColumnWidth(1, width);
}

bool ZPDetailMetadataVC::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_metadataTable->viewport() && event->type() == QEvent::Resize) fitValueColumn();
  return ZPDetailBaseVC::eventFilter(watched, event);
}

QUrl ZPDetailMetadataVC::mapUrl(const QString& coordinates) {
  // Each number needs one to three digits, a point and exactly six decimals:
  // "12.345678,-98.765432" passes, "12.5,98.7" does not.
  static const QRegularExpression form(QStringLiteral("^-?[0-9]{1,3}\\.[0-9]{6},-?[0-9]{1,3}\\.[0-9]{6}$"));
  if (!form.match(coordinates).hasMatch()) return QUrl();
  QString service = Defaults::standard().stringValue(QStringLiteral("zvphoto.mapService"));
  if (service.isEmpty()) service = QStringLiteral("https://www.google.com");
  while (service.endsWith(QLatin1Char('/'))) service.chop(1);
  const QUrl base(service, QUrl::StrictMode);
  const QString scheme = base.scheme().toLower();
  // A base with a query or fragment, without a host, or with another scheme is refused.
  if (!base.isValid() || (scheme != u"http" && scheme != u"https") || base.host().isEmpty() || base.hasQuery() ||
      base.hasFragment())
    return QUrl();
  QUrl url(service + QStringLiteral("/maps/place/") + coordinates, QUrl::StrictMode);
  // The joined address must keep the base's scheme and host; a result that changes either is
  // returned invalid.
  return url.isValid() && url.scheme().toLower() == scheme && url.host() == base.host() ? url : QUrl();
}

void ZPDetailMetadataVC::showGpsLocation() {
  if (!m_metadata || m_metadata->gpsCoordinates.isEmpty()) return;
  const QUrl url = mapUrl(m_metadata->gpsCoordinates);
  if (!url.isValid()) {
    LogString("The map service setting is not a web address: nothing opened");
    QApplication::beep();
    return;
  }
  // The test hook, when set, takes the desktop's place; a failed open only beeps.
  const bool opened = openUrl ? openUrl(url) : QDesktopServices::openUrl(url);
  if (!opened) QApplication::beep();
}

void ZPDetailMetadataVC::useDate() {
  const std::shared_ptr<ZPPhoto> shown = photo();
  const std::shared_ptr<ZPFileRef> ref = shown ? shown->fileRef() : nullptr;
  // Nothing is done without a file reference, for a lost file, or without a valid camera date.
  if (!ref || shown->isFileLost() || !m_metadata || !m_metadata->creationDate.isValid()) return;
  // The new file a save is writing takes the date it lands with: the date waits for it, as the
  // file pane's does.
  if (ZPWindowContext* window = context(); window && !window->photosMayChange({shown})) return;
  // A failed set beeps, but the redraw and the detail update still follow.
  if (!ZPFileDates::setDateOfFile(*ref, m_metadata->creationDate)) QApplication::beep();
  postRedraw(shown);
  // Emitted through the library's notifier after every attempt that got this far.
  if (ZPLibrary* lib = library()) Q_EMIT lib->notifier()->updateDetail();
}
