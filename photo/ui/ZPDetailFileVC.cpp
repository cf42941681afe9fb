#include "ZPDetailFileVC.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSizeF>
#include <QSortFilterProxyModel>
#include <QUrl>

#include <algorithm>
#include <vector>

#include "FileManager.h"
#include "KXAlert.h"
#include "KXError.h"
#include "KXErrorCodes.h"
#include "KXFileOps.h"
#include "KXFilePanel.h"
#include "KXKernel.h"
#include "KXLogger.h"
#include "KXPaths.h"
#include "ZPDetailController.h"
#include "ZPFileDates.h"
#include "ZPFileRef.h"
#include "ZPFolder.h"
#include "ZPGroup.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"
#include "ZPRenameFiles.h"
#include "ZPWindowContext.h"
#include "ZPWindowDetail.h"

namespace {
namespace ZV_UNITY_ID {

// The find panel shows folders and the files named exactly like the lost one: the name is taken
// literally, so "*", "?" or "[" in it match only themselves.
class LostFileFilter : public QSortFilterProxyModel {
 public:
  LostFileFilter(const QString& name, QObject* parent) : QSortFilterProxyModel(parent), m_name(name) {}

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    if (!files) return true;
    const QModelIndex index = files->index(row, 0, parent);
    return ZPDetailFileVC::shouldEnablePath(files->filePath(index), files->isDir(index), m_name);
  }

 private:
  QString m_name;
};

QString htmlEscaped(const QString& text) { return text.toHtmlEscaped(); }

}  // namespace ZV_UNITY_ID
}  // namespace

ZPDetailFileVC::ZPDetailFileVC(ZPDetailController* detail, QWidget* parent) : ZPDetailBaseVC(detail, parent) {
  auto* form = new QFormLayout(this);
  // Every field takes the pane's width whatever the style prefers: under a style whose fields
  // keep their preferred width the path, which asks for none, would shrink to "/…".
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->setContentsMargins(8, 6, 8, 8);
  form->setSpacing(6);
  m_nameField = new QLineEdit(this);
  m_nameField->setObjectName(QStringLiteral("nameField"));
  form->addRow(QStringLiteral("Name:"), m_nameField);
  m_imageSizeField = new QLabel(this);
  m_imageSizeField->setObjectName(QStringLiteral("imageSizeField"));
  form->addRow(QStringLiteral("Pixels:"), m_imageSizeField);
  m_fileSizeField = new QLabel(this);
  m_fileSizeField->setObjectName(QStringLiteral("fileSizeField"));
  form->addRow(QStringLiteral("Size:"), m_fileSizeField);
  m_pathControl = new QLabel(this);
  m_pathControl->setObjectName(QStringLiteral("pathControl"));
  // One line as wide as the pane gives it; a long path drops folders from its middle so that
  // the file's name stays in view.
  m_pathControl->setWordWrap(false);
  m_pathControl->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  m_pathControl->setMinimumWidth(20);
  m_pathControl->installEventFilter(this);
  m_pathControl->setTextFormat(Qt::RichText);
  m_pathControl->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  form->addRow(QStringLiteral("Path:"), m_pathControl);
  auto* dateRow = new QHBoxLayout;
  m_datePicker = new QDateTimeEdit(this);
  m_datePicker->setObjectName(QStringLiteral("datePicker"));
  m_datePicker->setCalendarPopup(true);
  m_datePicker->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  m_unknownDateLabel = new QLabel(QStringLiteral("Unknown"), this);
  m_unknownDateLabel->setObjectName(QStringLiteral("unknownDateLabel"));
  dateRow->addWidget(m_datePicker, 1);
  dateRow->addWidget(m_unknownDateLabel, 1);
  form->addRow(QStringLiteral("Date:"), dateRow);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(4);
  m_findButton = new QPushButton(QStringLiteral("Find…"), this);
  m_findButton->setObjectName(QStringLiteral("findFile"));
  m_findButton->setToolTip(QStringLiteral("Locate the lost image file (with Ctrl: for the whole library)"));
  m_deleteButton = new QPushButton(QStringLiteral("Delete"), this);
  m_deleteButton->setObjectName(QStringLiteral("deletePhoto"));
  m_trashButton = new QPushButton(QStringLiteral("Trash"), this);
  m_trashButton->setObjectName(QStringLiteral("trashFile"));
  buttons->addWidget(m_findButton);
  buttons->addStretch(1);
  buttons->addWidget(m_deleteButton);
  buttons->addWidget(m_trashButton);
  form->addRow(buttons);

  enableWithFile(m_nameField);
  enableWithFile(m_datePicker);
  enableWithPhoto(m_pathControl);
  enableWithPhoto(m_deleteButton);
  enableWithFile(m_trashButton);

  connect(m_nameField, &QLineEdit::textEdited, this, [this] { m_editingStarted = true; });
  connect(m_nameField, &QLineEdit::editingFinished, this, [this] { nameEditingFinished(); });
  connect(m_datePicker, &QDateTimeEdit::editingFinished, this, [this] { setDate(m_datePicker->dateTime()); });
  connect(m_pathControl, &QLabel::linkActivated, this,
          [this](const QString& link) { showPath(QUrl::fromPercentEncoding(link.toUtf8())); });
  connect(m_findButton, &QPushButton::clicked, this, [this] { findFile(); });
  connect(m_deleteButton, &QPushButton::clicked, this, [this] {
    if (ZPWindowDetail* panel = part()) panel->deleteDetailPhoto();
  });
  connect(m_trashButton, &QPushButton::clicked, this, [this] {
    if (ZPWindowDetail* panel = part()) panel->trashDetailPhoto();
  });
}

ZPDetailFileVC::~ZPDetailFileVC() {
  m_nameField->disconnect(this);
  m_datePicker->disconnect(this);
}

void ZPDetailFileVC::selectionChanged() {
  ZPDetailBaseVC::selectionChanged();
  m_editingStarted = false;
  const std::shared_ptr<ZPPhoto> shown = photo();
  const std::shared_ptr<ZPFileRef> ref = shown ? shown->fileRef() : nullptr;
  m_findButton->setEnabled(havePhoto() && missingFile() && ref);
  if (ZPWindowDetail* panel = part()) m_trashButton->setVisible(panel->canTrashDetailPhoto());
  QPalette namePalette = palette();
  QFont nameFont = font();
  if (!ref) {
    ++m_sizeRequest;
    m_imageSizeField->clear();
    m_fileSizeField->clear();
    m_nameField->clear();
    // No photo, no path: a lone "/" would be a link that shows nothing of interest.
    m_shownPath.clear();
    showPathComponents();
    m_datePicker->hide();
    m_unknownDateLabel->hide();
    m_nameField->setPalette(namePalette);
    m_nameField->setFont(nameFont);
    return;
  }
  const bool lost = shown->isFileLost();
  // A size the reference has learnt shows at once; one never learnt is read on a worker, and the
  // field stays empty until it comes (a lost file has none).
  const quint64 asked = ++m_sizeRequest;
  const QSizeF known = lost ? QSizeF() : ref->knownPhotoSize();
  if (lost || !known.isEmpty()) {
    showPixelSize(known);
  } else {
    m_imageSizeField->clear();
    QPointer<ZPDetailFileVC> self(this);
    std::weak_ptr<ZPPhoto> askedFor = shown;
    ZPFileRef::requestPhotoSize(
        ref,
        [self, asked, askedFor](QSizeF size) {
          // Only the latest question counts, and only while its photo is still the one shown.
          if (!self || asked != self->m_sizeRequest || self->photo() != askedFor.lock()) return;
          self->showPixelSize(size);
        },
        this);
  }
  const quint64 bytes = lost ? 0 : ref->fileSize();
  m_fileSizeField->setText(bytes ? FileSizeString(bytes) : QStringLiteral("Unknown"));
  const QString path = ref->path();
  m_nameField->setText(QFileInfo(path).fileName());
  if (lost) {
    namePalette.setColor(QPalette::Text, Qt::red);
    namePalette.setColor(QPalette::WindowText, Qt::red);
    nameFont = g_smallSystemFont;
  }
  m_nameField->setPalette(namePalette);
  m_nameField->setFont(nameFont);

  m_shownPath = path;
  showPathComponents();

  const double created = lost ? 0 : ref->creationTime();
  if (!lost && created != 0) {
    m_settingDate = true;
    m_datePicker->setDateTime(QDateTime::fromMSecsSinceEpoch(qint64(created * 1000)));
    m_settingDate = false;
    m_datePicker->show();
    m_unknownDateLabel->hide();
  } else {
    m_datePicker->hide();
    m_unknownDateLabel->show();
  }
}

void ZPDetailFileVC::showPixelSize(const QSizeF& size) {
  const int width = int(size.width()), height = int(size.height());
  m_imageSizeField->setText(width > 0 && height > 0 ? QStringLiteral("%1 x %2").arg(width).arg(height)
                                                    : QStringLiteral("Unknown"));
}

bool ZPDetailFileVC::abortEditing(QWidget* field) {
  if (field != m_nameField && field != m_datePicker) return false;
  // Showing the photo again puts back its name and date and forgets the edit.
  selectionChanged();
  if (field == m_nameField) m_nameField->selectAll();
  return true;
}

void ZPDetailFileVC::nameEditingFinished() {
  if (!m_editingStarted) return;
  m_editingStarted = false;
  const std::shared_ptr<ZPPhoto> shown = photo();
  if (!shown || !shown->fileRef()) return;
  const QString name = m_nameField->text();
  if (name == QFileInfo(shown->fileRef()->path()).fileName()) return;
  renameFile(name);
}

bool ZPDetailFileVC::renameFile(const QString& name) {
  const std::shared_ptr<ZPPhoto> shown = photo();
  const std::shared_ptr<ZPFileRef> ref = shown ? shown->fileRef() : nullptr;
  ZPLibrary* lib = library();
  if (!ref || !lib || shown->isFileLost()) return false;
  if (name.isEmpty()) {
    selectionChanged();
    return false;
  }
  // A file a save is writing over keeps its name until it has landed.
  if (ZPWindowContext* window = context(); window && !window->photosMayChange({shown})) {
    selectionChanged();
    return false;
  }
  const QString oldPath = ref->path();
  const QString newPath = QFileInfo(oldPath).path() + QLatin1Char('/') + name;
  KXError error;
  bool moved = false;
  // The typed text is one name in the file's own folder: "/", NUL, "." and ".." would move the
  // file elsewhere or nowhere. An existing file is never replaced.
  if (!ZPRenameFiles::isPlainFileName(name))
    error = KXError::withReason(QStringLiteral("A file name can't be empty, \".\" or \"..\", or contain \"/\"."),
                                kKXErrorCantWrite);
  else
    moved = KXFileOps::moveItemNoReplace(oldPath, newPath, &error);
  if (!moved) {
    LogString("Can't rename \"%@\" to \"%@\": %@", oldPath, newPath, error.reasonText());
    KXAlert::sharedInstance().giveAlertMessage(
        QStringLiteral("Rename failed."),
        QStringLiteral("The file \"%1\" could not be renamed. %2").arg(oldPath, error.reasonSentence()));
    selectionChanged();
    return false;
  }
  LogString("Renamed \"%@\" to \"%@\"", oldPath, newPath);
  lib->updatePath(newPath, ref);
  // A fresh locator for the new place, so that the store follows the file.
  ref->update(true);
  selectionChanged();
  postRedraw(shown);
  if (ZPWindowContext* window = context()) window->markDirty();
  return true;
}

void ZPDetailFileVC::setDate(const QDateTime& date) {
  if (m_settingDate) return;
  const std::shared_ptr<ZPPhoto> shown = photo();
  const std::shared_ptr<ZPFileRef> ref = shown ? shown->fileRef() : nullptr;
  if (!ref || shown->isFileLost() || !date.isValid()) return;
  const double current = ref->creationTime();
  if (current != 0 && qint64(current) == date.toSecsSinceEpoch()) return;
  // The new file a save is writing takes the date it lands with: the date waits for it.
  if (ZPWindowContext* window = context(); window && !window->photosMayChange({shown})) {
    selectionChanged();
    return;
  }
  if (!ZPFileDates::setDateOfFile(*ref, date)) QApplication::beep();
  selectionChanged();
  postRedraw(shown);
}

bool ZPDetailFileVC::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_pathControl && event->type() == QEvent::Resize) showPathComponents();
  return ZPDetailBaseVC::eventFilter(watched, event);
}

void ZPDetailFileVC::showPathComponents() {
  // The whole path is in the tool tip when folders had to give way.
  m_pathControl->setToolTip(m_shownPath);
  if (m_shownPath.isEmpty()) {
    m_pathControl->clear();
    return;
  }
  m_pathControl->setText(pathControlHtml(m_shownPath, m_pathControl->fontMetrics(),
                                         m_pathControl->contentsRect().width() - 2 * m_pathControl->margin()));
}

QString ZPDetailFileVC::pathControlHtml(const QString& path, const QFontMetrics& metrics, int width) {
  static const QString separator = QStringLiteral(" › ");
  static const QString ellipsis = QStringLiteral("…");
  const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  // Which components are shown: -1 stands for the ellipsis in place of dropped folders.
  std::vector<qsizetype> shown;
  for (qsizetype i = 0; i < parts.size(); ++i) shown.push_back(i);
  const auto textWidth = [&](const QString& last) {
    QString text = QStringLiteral("/");
    for (std::size_t k = 0; k < shown.size(); ++k) {
      if (k > 0) text += separator;
      text += shown[k] < 0 ? ellipsis : k + 1 == shown.size() ? last : parts.at(shown[k]);
    }
    return metrics.horizontalAdvance(text);
  };
  QString name = parts.isEmpty() ? QString() : parts.last();
  // Folders go from the middle outwards, the file last of all.
  while (width > 0 && textWidth(name) > width) {
    std::vector<qsizetype> folders;
    for (std::size_t k = 0; k + 1 < shown.size(); ++k)
      if (shown[k] >= 0) folders.push_back(qsizetype(k));
    if (folders.empty()) break;
    const qsizetype drop = folders[folders.size() / 2];
    const bool besideEllipsis = (drop > 0 && shown[std::size_t(drop - 1)] < 0) ||
                                (std::size_t(drop + 1) < shown.size() && shown[std::size_t(drop + 1)] < 0);
    if (besideEllipsis)
      shown.erase(shown.begin() + drop);
    else
      shown[std::size_t(drop)] = -1;
  }
  if (width > 0 && !parts.isEmpty() && textWidth(name) > width) {
    const int rest = textWidth(QString());
    name =
        metrics.elidedText(parts.last(), Qt::ElideMiddle, std::max(metrics.horizontalAdvance(ellipsis), width - rest));
  }
  // The path as links: every folder shown, then the file.
  QString html = QStringLiteral("<a href=\"/\">/</a>");
  for (std::size_t k = 0; k < shown.size(); ++k) {
    if (k > 0) html += separator;
    if (shown[k] < 0) {
      html += ellipsis;
      continue;
    }
    const QString prefix = QLatin1Char('/') + parts.mid(0, shown[k] + 1).join(QLatin1Char('/'));
    const QString label = k + 1 == shown.size() ? name : parts.at(shown[k]);
    html += QStringLiteral("<a href=\"%1\">%2</a>")
                .arg(ZV_UNITY_ID::htmlEscaped(QString::fromLatin1(QUrl::toPercentEncoding(prefix, "/"))),
                     ZV_UNITY_ID::htmlEscaped(label));
  }
  return html;
}

void ZPDetailFileVC::showPath(const QString& path) {
  const QFileInfo info(path);
  bool shown = false;
  if (info.isDir()) {
    shown = openFolder ? openFolder(path) : QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  } else if (info.exists()) {
    // A file is shown in its folder, never opened: a catalogue may name a program.
    shown = revealFile ? revealFile(path) : FileManager::showItem(path);
  }
  if (!shown) QApplication::beep();
}

bool ZPDetailFileVC::shouldEnablePath(const QString& path, bool isFolder, const QString& missingName) {
  return isFolder || QFileInfo(path).fileName() == missingName;
}

void ZPDetailFileVC::findFile() {
  const std::shared_ptr<ZPPhoto> shown = photo();
  const std::shared_ptr<ZPFileRef> ref = shown ? shown->fileRef() : nullptr;
  if (!ref) return;
  m_missingFileName = QFileInfo(ref->path()).fileName();
  // Ctrl held (as in the grid; most window managers keep Alt-click for moving windows), or Alt
  // where the desktop passes it on: the lost photos of the whole library are relinked.
  const bool wholeLibrary = QGuiApplication::queryKeyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier);
  KXFilePanelRequest request;
  request.isSheet = true;
  request.message = QStringLiteral("Where is \"%1\"?").arg(m_missingFileName);
  const QString oldFolder = QFileInfo(ref->path()).path();
  request.directory = QFileInfo(oldFolder).isDir() ? oldFolder : QDir::homePath();
  auto* panel = new KXFilePanel(request, window());
  panel->setFileMode(QFileDialog::ExistingFile);
  panel->setProxyModel(new ZV_UNITY_ID::LostFileFilter(m_missingFileName, panel));
  const QString name = m_missingFileName;
  panel->setPathValidator([name](const QString& path) { return QFileInfo(path).fileName() == name; });
  QPointer<ZPDetailFileVC> self(this);
  panel->beginSheet(window(), [self, name, wholeLibrary](const QStringList& paths) {
    if (!self) return;
    self->m_missingFileName.clear();
    if (paths.isEmpty() || QFileInfo(paths.first()).fileName() != name) return;
    self->updateLostPhotos(paths.first(), !wholeLibrary);
  });
}

void ZPDetailFileVC::shortenFolderPaths(QString& oldFolder, QString& newFolder) {
  QStringList oldParts = oldFolder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QStringList newParts = newFolder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  while (oldParts.size() > 1 && newParts.size() > 1 &&
         oldParts.last().compare(newParts.last(), Qt::CaseInsensitive) == 0) {
    oldParts.removeLast();
    newParts.removeLast();
  }
  oldFolder = QLatin1Char('/') + oldParts.join(QLatin1Char('/'));
  newFolder = QLatin1Char('/') + newParts.join(QLatin1Char('/'));
}

void ZPDetailFileVC::updateLostPhotos(const QString& chosenPath, bool currentFolderOnly) {
  const std::shared_ptr<ZPPhoto> shown = photo();
  ZPWindowContext* window = context();
  ZPLibrary* lib = library();
  if (!shown || !shown->fileRef() || !window || !lib) return;
  QString oldFolder = QFileInfo(shown->fileRef()->path()).path();
  QString newFolder = QFileInfo(chosenPath).absolutePath();
  ZPPhoto::updateLocation(shown, chosenPath);
  if (currentFolderOnly) {
    if (ZPFolder* folder = window->shownFolder()) folder->updateLostPhotosFrom(oldFolder, newFolder);
  } else {
    shortenFolderPaths(oldFolder, newFolder);
    for (const std::shared_ptr<ZPGroup>& group : lib->groups()) group->updateLostPhotosFrom(oldFolder, newFolder);
  }
  window->postSelectionChange(shown);
  window->markDirty();
}
