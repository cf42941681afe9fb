#include "KXFilePanel.h"

#include <QApplication>
#include <QDir>

#include "KXAlert.h"
#include "KXStringOps.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

static KXFilePanel::Responder& filePanelResponder() {
  static KXFilePanel::Responder responder;
  return responder;
}

void KXFilePanel::setResponder(Responder responder) { filePanelResponder() = std::move(responder); }
bool KXFilePanel::hasResponder() { return static_cast<bool>(filePanelResponder()); }

KXFilePanel::KXFilePanel(const KXFilePanelRequest& request, QWidget* parent) : QFileDialog(parent), m_request(request) {
  // The toolkit's own dialog: a platform dialog could not carry the accessory view.
  setOption(QFileDialog::DontUseNativeDialog, true);
  setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  setFileMode(request.save          ? QFileDialog::AnyFile
              : request.directories ? QFileDialog::Directory
              : request.multiple    ? QFileDialog::ExistingFiles
                                    : QFileDialog::ExistingFile);
  if (request.directories) setOption(QFileDialog::ShowDirsOnly, true);
  setWindowTitle(request.message);
  setLabelText(QFileDialog::Accept, request.save ? m_saveLabel : QStringLiteral("Open"));
  // Without a place of its own the panel starts in the home folder, never in the folder the
  // program happened to be started from.
  setDirectory(request.directory.isEmpty() ? QDir::homePath() : request.directory);
  if (!request.allowedTypes.isEmpty()) {
    QStringList patterns;
    for (const QString& type : request.allowedTypes) {
      patterns << QStringLiteral("*.") + type;
      if (type.toLower() != type) patterns << QStringLiteral("*.") + type.toLower();
    }
    setNameFilter(request.allowedTypes.join(QStringLiteral(", ")) + QStringLiteral(" (") +
                  patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    if (request.save) setDefaultSuffix(request.allowedTypes.first());
  }
  if (!request.name.isEmpty()) selectFile(request.name);
  if (request.save) {
    // After the dialog's own updates of its button (these connections come after its own).
    if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
      connect(edit, &QLineEdit::textChanged, this, &KXFilePanel::updateSaveButton);
    if (auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView")); list && list->selectionModel())
      connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &KXFilePanel::updateSaveButton);
    connect(this, &QFileDialog::directoryEntered, this, &KXFilePanel::updateSaveButton);
  }
}

void KXFilePanel::setAccessoryView(QWidget* accessory) {
  m_accessory = accessory;
  if (!accessory) return;
  accessory->setParent(this);
  if (auto* grid = qobject_cast<QGridLayout*>(layout()))
    grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
  else if (layout())
    layout()->addWidget(accessory);
}

// The folder part of what the name field holds: everything up to its last '/'.
static qsizetype filePanelFolderLength(const QString& text) { return text.lastIndexOf(QLatin1Char('/')) + 1; }

QString KXFilePanel::nameFieldText(const QFileDialog* panel) {
  if (!panel) return QString();
  if (auto* edit = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
    return edit->text().mid(filePanelFolderLength(edit->text()));
  const QStringList selected = panel->selectedFiles();
  return selected.isEmpty() ? QString() : QFileInfo(selected.first()).fileName();
}

void KXFilePanel::setNameFieldText(QFileDialog* panel, const QString& name, qsizetype selectLength) {
  if (!panel) return;
  auto* edit = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  // A folder typed in front of the name is where the user wants the file: it stays.
  const QString folder = edit ? edit->text().left(filePanelFolderLength(edit->text())) : QString();
  panel->selectFile(name);
  if (auto* filePanel = qobject_cast<KXFilePanel*>(panel)) filePanel->m_proposedName = name;
  if (edit) {
    edit->setText(folder + name);
    edit->setSelection(static_cast<int>(folder.size()), static_cast<int>(selectLength));
  }
}

bool KXFilePanel::isPackage(const QString& path) const {
  const QFileInfo info(path);
  if (!info.isDir()) return false;
  for (const QString& extension : m_packageExtensions)
    if (KXString::pathExtension(path).compare(extension, Qt::CaseInsensitive) == 0) return true;
  return false;
}

bool KXFilePanel::opensAsFolder(const QString& path) const {
  return QFileInfo(path).isDir() && !isPackage(path) && !isPackage(withAllowedExtension(path));
}

// A save name always gets an allowed extension: "photos.old" must not name (and so replace)
// something that was never a library.
QString KXFilePanel::withAllowedExtension(const QString& path) const {
  if (!m_request.save || m_request.allowedTypes.isEmpty()) return path;
  const QString suffix = KXString::pathExtension(path);
  for (const QString& type : m_request.allowedTypes)
    if (suffix.compare(type, Qt::CaseInsensitive) == 0) return path;
  return path + QLatin1Char('.') + m_request.allowedTypes.first();
}

void KXFilePanel::setAllowedTypes(const QStringList& types) {
  m_request.allowedTypes = types;
  QStringList patterns;
  for (const QString& type : types) patterns << QStringLiteral("*.") + type;
  if (!patterns.isEmpty()) setNameFilter(patterns.join(QLatin1Char(' ')));
  // A name typed without an extension gets the type offered now, not the one first offered.
  if (m_request.save && !types.isEmpty()) setDefaultSuffix(types.first());
}

QString KXFilePanel::withEnteredName(const QString& path) const {
  if (!m_nameHandler || !m_request.save || path.isEmpty()) return path;
  const QFileInfo info(path);
  const QString name = m_nameHandler(info.fileName(), true);
  return name.isEmpty() || name == info.fileName() ? path : QDir(info.path()).filePath(name);
}

bool KXFilePanel::confirmReplace(const QString& target) const {
  if (m_replaceQuestion) return m_replaceQuestion(target);
  const QString explanation = m_replaceExplanation ? m_replaceExplanation(target) : QString();
  return KXAlert::sharedInstance().giveCautiousAlert(
             nullptr,
             QStringLiteral("\"%1\" already exists. Do you want to replace it?").arg(QFileInfo(target).fileName()),
             explanation.isEmpty() ? QStringLiteral("Replacing it will overwrite its current contents.") : explanation,
             {QStringLiteral("Replace"), QStringLiteral("Cancel")}) == 0;
}

QString KXFilePanel::typedPath() const {
  auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  QString typed = edit ? edit->text() : QString();
  if (typed == QLatin1String("~") || typed.startsWith(QLatin1String("~/"))) typed.replace(0, 1, QDir::homePath());
  return typed.isEmpty() ? QString() : QDir::cleanPath(directory().absoluteFilePath(typed));
}

KXFilePanel::SaveChoice KXFilePanel::saveChoice() const {
  if (!m_request.save) return SaveChoice::Other;
  // As accept() decides: a folder typed or picked in the list is opened, not saved over.
  const QString typed = typedPath();
  if (!typed.isEmpty() && opensAsFolder(typed)) return SaveChoice::OpenFolder;
  const QStringList picked = selectedFiles();
  // With nothing named or picked the dialog offers the folder shown, which it doesn't choose.
  if (picked.isEmpty() || QDir::cleanPath(picked.first()) == QDir::cleanPath(directory().absolutePath()))
    return SaveChoice::Other;
  if (opensAsFolder(picked.first())) return SaveChoice::OpenFolder;
  return isPackage(withAllowedExtension(picked.first())) ? SaveChoice::ReplacePackage : SaveChoice::Other;
}

// The dialog names its button after what it would choose, a folder or a file, and not after what
// pressing it does here: a package is one item saved over, and a folder typed without a final
// slash is opened.
void KXFilePanel::updateSaveButton() {
  auto* box = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  QPushButton* button = box ? box->button(QDialogButtonBox::Save) : nullptr;
  if (!button) return;
  switch (saveChoice()) {
    case SaveChoice::OpenFolder:
      button->setText(QStringLiteral("&Open"));
      break;
    case SaveChoice::ReplacePackage:
      button->setText(m_saveLabel);
      break;
    case SaveChoice::Other:
      break;
  }
}

// As a path is typed into the name field, the dialog selects in its list each folder the path
// names on its way, and lets go of it as the path goes past; a folder whose listing comes in only
// after that stays selected, and the dialog would take it for what was chosen. The person can
// pick only what the folder shown lists, so a selection elsewhere is not theirs: the name field
// says what is saved.
void KXFilePanel::dropSelectionNotShown() {
  auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView"));
  QItemSelectionModel* selection = list ? list->selectionModel() : nullptr;
  if (!selection) return;
  const QString shown = QDir::cleanPath(directory().absolutePath());
  const QModelIndexList rows = selection->selectedRows();
  for (const QModelIndex& row : rows)
    if (QFileInfo(row.data(QFileSystemModel::FilePathRole).toString()).absolutePath() != shown) {
      selection->clearSelection();
      return;
    }
}

void KXFilePanel::accept() {
  if (m_request.save) {
    dropSelectionNotShown();
    // A folder typed into the name field ("photos/", "~/out/") is opened; only a package is one
    // item to choose. The dialog's own paths would give a relative folder the default suffix.
    const QString folder = typedPath();
    if (!folder.isEmpty() && opensAsFolder(folder)) {
      setDirectory(folder);
      // The name proposed before comes back, ready to be saved in the folder now shown.
      if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->setText(m_proposedName);
      return;
    }
    // A folder picked in the list is opened, as the button then says: its name is never the name
    // of the file saved.
    const QStringList picked = selectedFiles();
    if (!picked.isEmpty() && opensAsFolder(picked.first())) {
      QFileDialog::accept();
      return;
    }
  }
  if (m_request.save && m_nameHandler) {
    const QStringList typed = selectedFiles();
    if (!typed.isEmpty()) {
      const QString entered = withEnteredName(typed.first());
      if (entered != typed.first()) setNameFieldText(this, QFileInfo(entered).fileName(), 0);
    }
  }
  if (m_pathValidator) {
    // An open panel opens a typed folder; only a file is the validator's to refuse.
    const QStringList typed = selectedFiles();
    if (!typed.isEmpty() && (m_request.save || !QFileInfo(typed.first()).isDir()) &&
        !m_pathValidator(withAllowedExtension(typed.first())))
      return;
  }
  const QStringList selected = selectedFiles();
  if (!selected.isEmpty()) {
    bool allPackages = true;
    for (const QString& path : selected) allPackages = allPackages && isPackage(withAllowedExtension(path));
    // A package is chosen as it is; the dialog would otherwise open it as a folder.
    if (allPackages) {
      if (m_request.save && !confirmReplace(withAllowedExtension(selected.first()))) return;
      m_chosen.clear();
      for (const QString& path : selected) m_chosen << withAllowedExtension(path);
      QDialog::accept();
      return;
    }
  }
  if (m_request.save && !selected.isEmpty()) {
    // The program asks about the file that would really be replaced (with an added extension it
    // is not the typed one), with its own alert, and only when it exists (a link that leads
    // nowhere is there, and is replaced); the dialog's own question stays out.
    const QString target = withAllowedExtension(selected.first());
    const QFileInfo there(target);
    if ((there.exists() || there.isSymLink()) && !confirmReplace(target)) return;
    setOption(QFileDialog::DontConfirmOverwrite, true);
    // A sheet's handler runs inside accept() and may ask its own questions: their event loops can
    // delete the panel before accept() returns.
    const QPointer<KXFilePanel> panel(this);
    QFileDialog::accept();
    if (panel) setOption(QFileDialog::DontConfirmOverwrite, false);
  } else {
    QFileDialog::accept();
  }
}

// The dialog announces "finished" from inside done(), so the chosen paths must be in place
// before it runs: a sheet's handler reads them from that signal.
void KXFilePanel::done(int result) {
  if (result == QDialog::Accepted && m_chosen.isEmpty())
    for (const QString& path : selectedFiles()) m_chosen << withAllowedExtension(path);
  QFileDialog::done(result);
}

bool KXFilePanel::answerFromResponder(bool sheet) {
  const auto& responder = filePanelResponder();
  if (!responder) return false;
  KXFilePanelRequest request = m_request;
  request.isSheet = sheet;
  m_chosen = responder(request);
  for (QString& path : m_chosen) path = withAllowedExtension(withEnteredName(path));
  if (m_request.save && m_pathValidator && !m_chosen.isEmpty() && !m_pathValidator(m_chosen.first())) m_chosen.clear();
  return true;
}

QStringList KXFilePanel::runModal() {
  if (answerFromResponder(false)) return m_chosen;
  setWindowModality(Qt::ApplicationModal);
  m_proposedName = nameFieldText(this);
  if (exec() != QDialog::Accepted) return {};
  return m_chosen;
}

void KXFilePanel::beginSheet(QWidget* host, std::function<void(const QStringList& paths)> handler) {
  if (answerFromResponder(true)) {
    finishSheet(m_chosen, handler);
    return;
  }
  if (host && parentWidget() != host) setParent(host, windowFlags());
  setWindowModality(Qt::WindowModal);
  m_proposedName = nameFieldText(this);
  // The keyboard goes back to the window the sheet was on once the sheet is gone: a window manager
  // that gave it to the sheet's own question last may give it to nobody, and the window's keys
  // (Quit among them) would then go nowhere. Not sooner: while the sheet stands, the window is
  // blocked by it and an activation would go to the sheet.
  if (QWidget* window = host ? host->window() : nullptr)
    connect(this, &QObject::destroyed, window, [window] {
      if (window->isVisible() && !QApplication::activeModalWidget()) window->activateWindow();
    });
  connect(this, &QDialog::finished, this, [this, handler](int result) {
    finishSheet(result == QDialog::Accepted ? m_chosen : QStringList(), handler);
  });
  open();
}

void KXFilePanel::finishSheet(const QStringList& paths, const std::function<void(const QStringList& paths)>& handler) {
  // The handler runs while the panel's own code (its name field's Return, its button's click) is
  // still on the stack, and it may ask questions or close the window the panel was on. Their event
  // loops run deferred deletions posted outside any loop (a key sent straight to the field), so the
  // panel is let go only once the handler has returned, and no window takes it along meanwhile.
  const QPointer<KXFilePanel> panel(this);
  setParent(nullptr, windowFlags());
  if (handler) handler(paths);
  if (panel) panel->deleteLater();
}
