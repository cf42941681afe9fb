#include "ZPOrphanDialog.h"

#include "FileManager.h"
#include "ImageIO.h"
#include "KXDocumentAppDelegate.h"
#include "KXDocumentWindow.h"
#include "KXJobStep.h"
#include "WorkQueue.h"
#include "ZPOrphanPreview.h"
#include "ZPThumbnails.h"
#include "ZPWindowContext.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr int kOrphanPreviewSide = 240;

// Previews are decoded one at a time on a queue of their own: a large picture takes seconds, and
// the sheet keeps answering the keys meanwhile.
const char* const kOrphanPreviewQueue = "zvphoto.orphanPreview";

}  // namespace

ZPOrphanDialog* ZPOrphanDialog::pickOrphans(const QStringList& relativePaths, const QString& folderPath,
                                            ZPWindowContext* context, Completion completion) {
  if (!context || !context->window()) return nullptr;
  auto* dialog = new ZPOrphanDialog(relativePaths, folderPath, context, std::move(completion));
  dialog->open();
  return dialog;
}

ZPOrphanDialog::ZPOrphanDialog(const QStringList& relativePaths, const QString& folderPath, ZPWindowContext* context,
                               Completion completion)
    : QDialog(context ? context->window() : nullptr),
      m_hostWindow(context ? context->lifetime() : nullptr),
      m_folderPath(folderPath),
      m_completion(std::move(completion)),
      m_previewWanted(std::make_shared<std::atomic<quint64>>(0)) {
  setAttribute(Qt::WA_DeleteOnClose, true);
  setWindowModality(Qt::WindowModal);
  setWindowTitle(QStringLiteral("Orphan Files"));
  for (const QString& path : relativePaths) m_orphans.push_back({path, false});

  auto* layout = new QVBoxLayout(this);
  m_pathControl = new QLabel(QDir::toNativeSeparators(folderPath), this);
  m_pathControl->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(m_pathControl);
  auto* middle = new QHBoxLayout;
  m_table = new QTableWidget(int(m_orphans.size()), 3, this);
  m_table->setHorizontalHeaderLabels({QStringLiteral("Add"), QStringLiteral("Folder"), QStringLiteral("Name")});
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setSelectionMode(QAbstractItemView::SingleSelection);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->verticalHeader()->hide();
  m_table->horizontalHeader()->setStretchLastSection(true);
  m_loading = true;
  for (int row = 0; row < int(m_orphans.size()); ++row) {
    const QString& path = m_orphans[std::size_t(row)].path;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    auto* tick = new QTableWidgetItem;
    tick->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    tick->setCheckState(Qt::Unchecked);
    m_table->setItem(row, 0, tick);
    m_table->setItem(row, 1, new QTableWidgetItem(slash < 0 ? QString() : path.left(slash)));
    m_table->setItem(row, 2, new QTableWidgetItem(path.mid(slash + 1)));
  }
  m_loading = false;
  m_table->resizeColumnToContents(0);
  m_table->setMinimumWidth(420);
  middle->addWidget(m_table, 1);
  m_preview = new QLabel(this);
  m_preview->setFixedSize(kOrphanPreviewSide, kOrphanPreviewSide);
  m_preview->setAlignment(Qt::AlignCenter);
  middle->addWidget(m_preview);
  layout->addLayout(middle, 1);

  auto* buttons = new QHBoxLayout;
  auto* help = new QPushButton(QStringLiteral("?"), this);
  help->setFixedWidth(32);
  m_showButton = new QPushButton(QStringLiteral("Show"), this);
  m_showButton->setEnabled(false);
  auto* addAllButton = new QPushButton(QStringLiteral("Add All"), this);
  auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  auto* okButton = new QPushButton(QStringLiteral("OK"), this);
  okButton->setDefault(true);
  buttons->addWidget(help);
  buttons->addWidget(m_showButton);
  buttons->addStretch(1);
  buttons->addWidget(addAllButton);
  buttons->addWidget(cancelButton);
  buttons->addWidget(okButton);
  layout->addLayout(buttons);

  connect(help, &QPushButton::clicked, this, [this] { giveHelp(); });
  connect(m_showButton, &QPushButton::clicked, this, [this] { showInFinder(); });
  connect(addAllButton, &QPushButton::clicked, this, [this] { addAll(); });
  connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
  connect(okButton, &QPushButton::clicked, this, [this] { ok(); });
  connect(m_table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (m_loading || item->column() != 0) return;
    // Ctrl-click (the grid's modifier for the same purpose; most window managers keep Alt-click
    // for moving windows) or Alt-click where the desktop passes it on: every file.
    const bool everyRow = QApplication::keyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier);
    setAdd(item->row(), item->checkState() == Qt::Checked, everyRow);
  });
  connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
  resize(760, 420);
}

void ZPOrphanDialog::setAdd(int row, bool add, bool everyRow) {
  if (row < 0 || row >= int(m_orphans.size())) return;
  if (everyRow)
    for (ZPOrphanRecord& record : m_orphans) record.add = add;
  else
    m_orphans[std::size_t(row)].add = add;
  reloadTicks();
}

void ZPOrphanDialog::reloadTicks() {
  m_loading = true;
  for (int row = 0; row < int(m_orphans.size()); ++row)
    if (QTableWidgetItem* item = m_table->item(row, 0))
      item->setCheckState(m_orphans[std::size_t(row)].add ? Qt::Checked : Qt::Unchecked);
  m_loading = false;
}

ZPOrphanDialog::~ZPOrphanDialog() {
  // A preview still queued is not decoded for a sheet that has gone.
  m_previewWanted->store(0);
}

void ZPOrphanDialog::waitForPreviews() { WorkQueue::waitForProgramQueue(QString::fromLatin1(kOrphanPreviewQueue)); }

void ZPOrphanDialog::selectionChanged() {
  const int row = m_table->currentRow();
  const bool selected = row >= 0 && row < int(m_orphans.size()) && !m_table->selectedItems().isEmpty();
  m_showButton->setEnabled(selected);
  // Only the picture of the row selected last is ever shown; the serial tells a late one apart.
  const quint64 serial = ++m_previewSerial;
  m_previewWanted->store(selected ? serial : 0);
  m_previewPending = selected;
  m_preview->clear();
  if (!selected) return;
  // The grid's placeholder stands in while the picture is on its way.
  m_preview->setPixmap(QPixmap::fromImage(ZPThumbnails::placeholder().bitmap()));
  const QString path = m_folderPath + QLatin1Char('/') + m_orphans[std::size_t(row)].path;
  QPointer<ZPOrphanDialog> guard(this);
  WorkQueue::programQueue(QString::fromLatin1(kOrphanPreviewQueue))
      .async([path, serial, wanted = m_previewWanted, guard] {
        // The selection has moved on (or the sheet has gone): nobody waits for this picture.
        if (wanted->load() != serial) return;
        // The decode may take seconds, and the person may choose another row meanwhile: what
        // comes back is judged again when it arrives.
        KXJobStep::pass("orphanPreview", qint64(serial));
        QImage image;
        {
          // Once another row is chosen, the file stops being read and a drawing being drawn for
          // it is ended: the next row's picture never waits behind it.
          ImageIO::ReadWhileWanted reading([&wanted, serial] { return wanted->load() == serial; });
          image = ZPOrphanPreview::make(path, kOrphanPreviewSide);
        }
        WorkQueue::runOnMain([guard, serial, image = std::move(image)] {
          if (guard) guard->previewArrived(serial, image);
        });
      });
}

void ZPOrphanDialog::previewArrived(quint64 serial, const QImage& image) {
  if (serial != m_previewSerial) return;
  m_previewPending = false;
  // A damaged file, or one too large to decode for a glance, shows no preview.
  if (image.isNull())
    m_preview->clear();
  else
    m_preview->setPixmap(QPixmap::fromImage(image));
}

void ZPOrphanDialog::showInFinder() {
  const int row = m_table->currentRow();
  if (row < 0 || row >= int(m_orphans.size())) return;
  FileManager::showItem(m_folderPath + QLatin1Char('/') + m_orphans[std::size_t(row)].path);
}

void ZPOrphanDialog::giveHelp() {
  if (KXDocumentAppDelegate* app = KXDocumentAppDelegate::sharedInstance()) app->showHelpTopic(QStringLiteral("17"));
}

void ZPOrphanDialog::addAll() {
  for (ZPOrphanRecord& record : m_orphans) record.add = true;
  reloadTicks();
  ok();
}

void ZPOrphanDialog::ok() { finish(true); }

void ZPOrphanDialog::cancel() { finish(false); }

void ZPOrphanDialog::reject() { finish(false); }

void ZPOrphanDialog::finish(bool success) {
  if (m_finished) return;
  m_finished = true;
  m_previewWanted->store(0);
  QDialog::done(success ? QDialog::Accepted : QDialog::Rejected);
  if (m_completion) m_completion(this, success);
}
