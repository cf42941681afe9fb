/*
 * Keeps the save panel's name field and allowed type in step with a format pop-up. The constructor
 * lays out a label, the pop-up, an option stack and an original-folder button; picking an item
 * stores its index and runs changeFormat, which rewrites the panel's name through enforceFormat.
 * When the panel is a KXFilePanel, setSavePanel installs a name handler and a path validator that
 * lead back to setExtension, so a typed or chosen extension that is a save type selects that
 * format. Without a panel, the name is kept in m_testFileName instead of a name field.
 */
#include "KXDocumentSaveFormatVC.h"

#include "KXFilePanel.h"
#include "KXKernel.h"
#include "KXStringOps.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>

KXDocumentSaveFormatVC::KXDocumentSaveFormatVC(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new QLabel(QStringLiteral("Format:"), this));
  m_formatButton = new QComboBox(this);
  layout->addWidget(m_formatButton);
  m_optionTabView = new QStackedWidget(this);
  layout->addWidget(m_optionTabView, 1);
  m_originalFolderButton = new QPushButton(QStringLiteral("Original Folder"), this);
  layout->addWidget(m_originalFolderButton);
  // activated comes only from the person's choice, not from setCurrentIndex; qMax turns the -1 of
  // an empty pop-up into 0 before the unsigned cast.
  connect(m_formatButton, qOverload<int>(&QComboBox::activated), this, [this](int index) {
    m_formatIndex = static_cast<unsigned>(qMax(0, index));
    changeFormat();
  });
  connect(m_originalFolderButton, &QPushButton::clicked, this, [this] { goToOriginalPath(); });
}

void KXDocumentSaveFormatVC::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The panel's name takes the chosen format once, as the panel comes up: before the person can
  // type, so a name or folder they type is never rewritten behind them.
  if (m_formatShown) return;
  m_formatShown = true;
  changeFormat();
}

void KXDocumentSaveFormatVC::setSavePanel(QFileDialog* panel) {
  m_savePanel = panel;
  if (auto* filePanel = qobject_cast<KXFilePanel*>(panel)) {
    // The panel's handlers may outlive the accessory: once it is gone, the name handler returns
    // the name unchanged and the validator accepts the path.
    QPointer<KXDocumentSaveFormatVC> self(this);
    filePanel->setNameHandler([self](const QString& name, bool confirmed) {
      return self ? self->panelUserEnteredFilename(name, confirmed) : name;
    });
    filePanel->setPathValidator([self](const QString& path) { return self ? self->panelValidatePath(path) : true; });
  }
}

QString KXDocumentSaveFormatVC::panelUserEnteredFilename(const QString& fileName, bool) {
  // A null result means the name's extension is not a save type, and the selected format is forced
  // onto it instead. With types {txt, rtf} and rtf selected, "Notes.md" becomes "Notes.md.rtf",
  // while "Notes.TXT" selects txt and stays "Notes.TXT".
  const QString withType = setExtension(KXString::pathExtension(fileName), fileName);
  return withType.isNull() ? enforceFormat(fileName) : withType;
}

bool KXDocumentSaveFormatVC::panelValidatePath(const QString& path) {
  // The result is ignored and every path is accepted; a matching extension only switches the
  // selected format and rewrites the name field.
  setExtension(KXString::pathExtension(path), QFileInfo(path).fileName());
  return true;
}

void KXDocumentSaveFormatVC::setSaveTypes(const QStringList& types) {
  m_saveTypes = types;
  m_formatButton->clear();
  for (const QString& type : types) m_formatButton->addItem(QStringLiteral(".") + type);
  // Items offered only in the advanced mode carry their tag as item data.
  for (int i = m_formatButton->count() - 1; i >= 0; --i)
    if (m_formatButton->itemData(i).toInt() == kAdvancedOnlyTag && !g_advancedUser) m_formatButton->removeItem(i);
  // Clearing the pop-up dropped its selection, so the stored index is applied again; an index past
  // the remaining items leaves the pop-up where it is.
  setFormatIndex(m_formatIndex);
}

void KXDocumentSaveFormatVC::setFormatIndex(unsigned index) {
  m_formatIndex = index;
  // The index is stored even when it is out of range; enforceFormat reads the pop-up's current
  // index, not m_formatIndex.
  if (static_cast<int>(index) < m_formatButton->count()) m_formatButton->setCurrentIndex(static_cast<int>(index));
}

QString KXDocumentSaveFormatVC::panelFileName() const {
  // Without a panel, the name is whatever setPanelFileName last stored.
  return m_savePanel ? KXFilePanel::nameFieldText(m_savePanel) : m_testFileName;
}

void KXDocumentSaveFormatVC::setPanelFileName(const QString& name, qsizetype selectLength) {
  if (!m_savePanel) {
    m_testFileName = name;
    return;
  }
  // selectLength counts from the start, so enforceFormat's base.size() selects the name without
  // its extension.
  KXFilePanel::setNameFieldText(m_savePanel, name, selectLength);
}

// Trailing extensions that are save types are stripped ("Letter.rtf.txt" -> "Letter"), then the
// selected type is added, as the name spelled it when it already ended in that type
// ("Letter.TXT" stays: the file the person named is the one written); the panel only allows that
// type and the base name is selected.
QString KXDocumentSaveFormatVC::enforceFormat(const QString& fileName) {
  const int selected = m_formatButton->currentIndex();
  const QString type = selected >= 0 && selected < m_saveTypes.size() ? m_saveTypes.at(selected) : QString();
  const QString last = KXString::pathExtension(fileName);
  const QString typed = !type.isEmpty() && last.compare(type, Qt::CaseInsensitive) == 0 ? last : type;
  QString base = fileName;
  // Stripping goes on while the last extension matches any save type, ignoring case; a name with
  // no extension ends it.
  for (;;) {
    const QString extension = KXString::pathExtension(base);
    bool isType = false;
    for (const QString& t : m_saveTypes)
      isType = isType || (!extension.isEmpty() && t.compare(extension, Qt::CaseInsensitive) == 0);
    if (!isType) break;
    base = KXString::stringByDeletingPathExtension(base);
  }
  // A name made only of save-type extensions would leave nothing, so a default base is used.
  if (base.isEmpty()) base = QStringLiteral("Untitled");
  // With no selected type (no save types, or an empty pop-up), only the stripping applies and no
  // extension is added.
  const QString name = type.isEmpty() ? base : base + QLatin1Char('.') + typed;
  // The panel is narrowed to the one selected type: a KXFilePanel takes it as its allowed types, a
  // plain QFileDialog as a name filter such as "*.rtf".
  if (m_savePanel && !type.isEmpty()) {
    if (auto* filePanel = qobject_cast<KXFilePanel*>(m_savePanel.data()))
      filePanel->setAllowedTypes({type});
    else
      m_savePanel->setNameFilter(QStringLiteral("*.") + type);
  }
  setPanelFileName(name, base.size());
  return name;
}

QString KXDocumentSaveFormatVC::setExtension(const QString& extension, const QString& fileName) {
  qsizetype index = -1;
  for (qsizetype i = 0; i < m_saveTypes.size(); ++i)
    if (m_saveTypes.at(i).compare(extension, Qt::CaseInsensitive) == 0) {
      index = i;
      break;
    }
  // An extension that is not a save type (for example "md" among {txt, rtf}) changes nothing here
  // and returns null for the caller to fall back on.
  if (index < 0) return QString();
  setFormatIndex(static_cast<unsigned>(index));
  // Only a null name means "use the panel's current name"; an empty but non-null name is enforced
  // as given.
  return enforceFormat(fileName.isNull() ? panelFileName() : fileName);
}

// Runs when the person picks a format and once when the accessory is first shown.
void KXDocumentSaveFormatVC::changeFormat() { enforceFormat(panelFileName()); }

void KXDocumentSaveFormatVC::ensureExtensionAllowed(const QString& extension, QFileDialog* panel) {
  for (const QString& type : m_saveTypes)
    if (type.compare(extension, Qt::CaseInsensitive) == 0) return;
  // An extension already present in any letter case is left alone; a new one is appended to both
  // the list and the pop-up, so it becomes the last item.
  m_saveTypes.append(extension);
  m_formatButton->addItem(QStringLiteral(".") + extension);
  if (auto* filePanel = qobject_cast<KXFilePanel*>(panel)) {
    filePanel->setAllowedTypes(m_saveTypes);
  } else if (panel) {
    // A plain dialog gets one filter holding every type, for example "*.txt *.rtf *.md".
    QStringList patterns;
    for (const QString& type : m_saveTypes) patterns << QStringLiteral("*.") + type;
    panel->setNameFilter(patterns.join(QLatin1Char(' ')));
  }
}

void KXDocumentSaveFormatVC::goToOriginalPath() {
  // Does nothing until both a panel and a folder have been set; showSavePanel sets the folder to
  // the document's own or the home folder.
  if (m_savePanel && !m_originalPath.isEmpty()) m_savePanel->setDirectory(m_originalPath);
}

// The base accessory writes no options; a subclass with per-format options overrides this.
void KXDocumentSaveFormatVC::saveOtherOptions(KXDocument*) {}
