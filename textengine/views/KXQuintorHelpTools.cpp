#include "KXQuintorHelpTools.h"

#include "Defaults.h"
#include "KXAlert.h"
#include "KXDrawing.h"
#include "KXFileOps.h"
#include "KXFilePanel.h"
#include "KXKernel.h"
#include "KXLogger.h"
#include "KXPaths.h"
#include "KXQuintorHelpView.h"
#include "KXQuintorHelpViewHooks.h"
#include "KXQuintorHelpWC.h"
#include "KXSpeechManager.h"
#include "KXToolbarSearchField.h"
#include "QNDocument.h"
#include "QNDraft.h"
#include "QNFind.h"
#include "QNLineSegment.h"
#include "QNPane.h"
#include "QNRuns.h"
#include "QNSelection.h"
#include "QNStyles.h"
#include "QNTables.h"
#include "QuintorDoc.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

std::function<void(const QString&)>& HelpToolsBeforeRenameHook() {
  static std::function<void(const QString&)> hook;
  return hook;
}

ToolbarItemSpec HelpToolsItem(const char* identifier, const char* kind, const char* label, const char* paletteLabel,
                              const char* action, const char* toolTip, qint64 tag, QSizeF size, bool option2) {
  ToolbarItemSpec spec;
  spec.identifier = QString::fromLatin1(identifier);
  spec.imageOrClassName = QString::fromLatin1(kind);
  spec.label = label ? QString::fromUtf8(label) : QString();
  spec.paletteLabel = paletteLabel ? QString::fromUtf8(paletteLabel) : QString();
  spec.actionName = action ? QString::fromLatin1(action) : QString();
  spec.toolTip = toolTip ? QString::fromUtf8(toolTip) : QString();
  spec.tag = tag;
  spec.size = size;
  spec.option2 = option2;
  return spec;
}

// Copies a file, or a folder with everything in it, to `to`, which must not exist; false at the
// first failure. Each file goes through the framework's durable write, so that everything in the
// copy is on the disk before the copy takes its name.
bool HelpToolsCopyItem(const QString& from, const QString& to, QString* reason) {
  KXError error;
  if (!QFileInfo(from).isDir()) {
    KXFileOps::DurableWrite how;
    how.replace = false;
    how.content = [&from](QIODevice& file, KXError* failure) {
      return KXFileOps::copyFileContent(from, file, failure);
    };
    if (KXFileOps::writeDurably(to, how, &error)) return true;
    *reason = error.reasonText();
    return false;
  }
  if (KXFileOps::itemExists(to) || !KXFileOps::makeFolder(to, &error)) {
    *reason = QStringLiteral("The folder can't be created.");
    return false;
  }
  const QDir dir(from);
  for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
    if (entry.isSymLink()) continue;  // a package holds no links; never follow one out of it
    if (!HelpToolsCopyItem(entry.filePath(), to + QLatin1Char('/') + entry.fileName(), reason)) return false;
  }
  // The copy's own entries (its subfolders) reach the disk too.
  KXFileOps::syncFolder(to);
  return true;
}

}  // namespace

KXQuintorHelpTools::KXQuintorHelpTools(KXQuintorHelpWC* controller) : QObject(controller), m_controller(controller) {
  m_items = {
      HelpToolsItem("NSToolbarFlexibleSpaceItem", "", nullptr, "Flexible Space", nullptr, nullptr, 0, {0, 0}, false),
      HelpToolsItem("F6256DD4-8003-4085-8542-76AF9947BCCB", "NSFolder", "Export", nullptr,
                    "saveHelpFile:", "Save a copy of the help file in Zarvo Write format", 0, {0, 0}, false),
      HelpToolsItem("CBDFE5A1-9DA4-444C-AC77-92584691E6BE", "NSSearchField", nullptr, "Search", "quickSearch:", nullptr,
                    0, {1, 1}, true),
      HelpToolsItem("2A9A2737-06B4-44CF-B087-FD2415C833E5", "FontTool", "Fonts", nullptr,
                    "showFonts:", "Show or hide the font panel", 0, {0, 0}, false),
      HelpToolsItem("6C175095-3CEC-4322-93A5-5CDD1013BC3E", "KXToolbarSegments", "Navigate", nullptr, nullptr, nullptr,
                    kNavigateTag, {61, 19}, false),
      HelpToolsItem("80C6015B-7FA3-42E8-A123-311F3553C4AC", "KXToolbarSegments", "Find Next", nullptr, nullptr, nullptr,
                    kFindNextTag, {61, 19}, false),
      HelpToolsItem("D14FE854-0640-4542-B35E-428BC171A36B", "KXToolbarSegments", "Topic", nullptr, nullptr, nullptr,
                    kTopicTag, {61, 19}, false),
      HelpToolsItem("64E57BBB-A360-47B6-AA60-489B4F9DB3B3", "NSPopUpButton", "Zoom", nullptr,
                    "changeZoom:", "Change page magnification", 0, {80, 25}, false),
  };
  for (int percent : {50, 75, 100, 125, 150, 175, 200, 250, 300, 400})
    m_zoomMenu.addAction(QStringLiteral("%1%").arg(percent))->setData(percent);

  QMainWindow* window = controller->window();
  if (!window) return;
  // Taken out first: setting a new central widget would delete the old one.
  QWidget* content = window->takeCentralWidget();
  auto* frame = new QWidget;
  frame->setObjectName(QStringLiteral("toolbarFrame"));
  if (content) content->setParent(frame);
  window->setCentralWidget(frame);
  m_toolbar = new KXToolbarView(this, frame, content);
  m_toolbar->setObjectName(QStringLiteral("toolbar"));
  if (content) content->show();
  m_toolbar->show();
  m_toolbar->enforceHeight(false);
  // Once the Zoom pop-up's list closes, chosen from or not, the keys go back to the text, as
  // they do after Return in the search field: Page Down and the arrows then move the text, never
  // the zoom.
  if (auto* popup = qobject_cast<QComboBox*>(m_toolbar->viewForAction(QStringLiteral("changeZoom:"))))
    popup->view()->window()->installEventFilter(this);
}

KXQuintorHelpTools::~KXQuintorHelpTools() = default;

bool KXQuintorHelpTools::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Hide && m_toolbar) {
    auto* popup = qobject_cast<QComboBox*>(m_toolbar->viewForAction(QStringLiteral("changeZoom:")));
    if (popup && watched == popup->view()->window()) {
      // Only the keyboard the pop-up holds is handed on: a click that closed the list by going to
      // another field leaves that field its focus.
      QWidget* focus = QApplication::focusWidget();
      const bool heldByPopup =
          !focus || focus == popup || popup->isAncestorOf(focus) || popup->view()->window()->isAncestorOf(focus);
      if (heldByPopup)
        if (KXQuintorHelpView* view = m_controller->textView()) view->setFocus(Qt::PopupFocusReason);
    }
  }
  return QObject::eventFilter(watched, event);
}

const std::vector<double>& KXQuintorHelpTools::zoomLevels() {
  static const std::vector<double> levels{0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 4.0};
  return levels;
}

std::optional<double> KXQuintorHelpTools::zoomInFrom(double z) {
  const std::vector<double>& levels = zoomLevels();
  size_t i = 0;
  while (i < levels.size() && !(z <= levels[i])) ++i;
  if (i == levels.size()) return 1.0;
  if (i == levels.size() - 1) return std::nullopt;
  return z == levels[i] ? levels[i + 1] : levels[i];
}

std::optional<double> KXQuintorHelpTools::zoomOutFrom(double z) {
  const std::vector<double>& levels = zoomLevels();
  size_t i = 0;
  while (i < levels.size() && !(z <= levels[i])) ++i;
  if (i == levels.size()) return 1.0;
  if (i == 0) return std::nullopt;
  return levels[i - 1];
}

// ---- Toolbar delegate

QString KXQuintorHelpTools::toolbarGuid() const { return QString::fromLatin1(kToolbarGuid); }

const std::vector<ToolbarItemSpec>& KXQuintorHelpTools::toolbarItems() const { return m_items; }

QStringList KXQuintorHelpTools::defaultToolbarItems() const {
  // Navigate, Zoom, Fonts, Topic, Export, flexible space, Find Next, Search.
  QStringList order;
  for (int row : {4, 7, 3, 6, 1, 0, 5, 2}) order << m_items[size_t(row)].identifier;
  return order;
}

QMenu* KXQuintorHelpTools::menuForPopup(const ToolbarItemSpec&, KXToolbarView*) { return &m_zoomMenu; }

QString KXQuintorHelpTools::recentSearchKey(const ToolbarItemSpec&, KXToolbarView*) {
  return QStringLiteral("kx.help.search");
}

void KXQuintorHelpTools::setupCompleteForToolbar(KXToolbarView*) {
  m_controller->updateNavTool();
  m_controller->updateTopicTool();
  updateZoomTool();
}

KXToolbarSegments* KXQuintorHelpTools::segments(SegmentsTag tag) const {
  if (!m_toolbar) return nullptr;
  for (const ToolbarTool& tool : m_toolbar->tools()) {
    auto* control = qobject_cast<KXToolbarSegments*>(tool.view.data());
    if (control && control->barTag() == tag) return control;
  }
  return nullptr;
}

void KXQuintorHelpTools::enableSegments(SegmentsTag tag, bool first, bool second) {
  if (KXToolbarSegments* control = segments(tag)) {
    control->setEnabled(first, 0);
    control->setEnabled(second, 1);
  }
}

QVariantList KXQuintorHelpTools::tabsForSegments(KXToolbarSegments* segments) {
  QVariantList faces;
  switch (segments->barTag()) {
    case kNavigateTag:
      for (const KXImage& image :
           ImagesFromNames({QStringLiteral("NSGoLeftTemplate"), QStringLiteral("NSGoRightTemplate")}))
        faces.append(image.bitmap());
      break;
    case kTopicTag:
    case kFindNextTag:
      faces = {QString::fromUtf8("\u2B06\uFE0E"), QString::fromUtf8("\u2B07\uFE0E")};
      break;
    default:
      break;
  }
  return faces;
}

void KXQuintorHelpTools::tabWasSelected(unsigned tab, KXToolbarSegments* segments) {
  switch (segments->barTag()) {
    case kNavigateTag:
      m_controller->navigate(tab == 0);
      break;
    case kTopicTag: {
      // An arrow at the end of the topics does nothing (its segment is disabled as well).
      const quint64 topic = m_controller->currentTopic();
      QuintorDoc* qd = m_controller->quintorDoc();
      if (tab == 1 && qd && topic + 1 < ChapterCount(qd))
        m_controller->jumpNextChapter();
      else if (tab == 0 && topic > 0)
        m_controller->jumpPreviousChapter();
      break;
    }
    case kFindNextTag:
      findAgain(tab == 1);
      break;
    default:
      break;
  }
}

// ---- Search

void KXQuintorHelpTools::quickSearch(QObject* sender) {
  auto* field = qobject_cast<QLineEdit*>(sender);
  if (!field) return;
  searchFor(field->text());
}

void KXQuintorHelpTools::searchFor(const QString& text) {
  QNDocument* doc = m_controller->doc();
  if (text.isEmpty()) {
    m_controller->setSearchString(QString());
    return;
  }
  if (!doc) return;
  if (KXQuintorHelpView* view = m_controller->textView()) m_controller->focusView(view);
  m_controller->setSearchString(text);
  QString pattern = text;
  TranslateCodes(&pattern, true);
  if (pattern.size() == 1 && pattern[0].unicode() >= 1 && pattern[0].unicode() <= 4) {
    static const uint32_t kObjectTypes[5] = {0, 8, 4, 6, 5};
    g_findType = kObjectTypes[pattern[0].unicode()];
  } else if (!pattern.isEmpty()) {
    g_findType = 10;
    pattern = cutPattern(pattern);
  } else {
    g_findType = 0;
  }
  g_findString = pattern;
  g_knotIndex = 1;
  const quint64 mask = m_controller->searchOptionMask();
  g_findOptions = uint32_t(mask & ~quint64(8));
  if (KXQuintorHelpView* view = m_controller->textView()) view->setFocus();
  doc->performFind((mask & 8) != 0, true);  // a failure is silent here
}

bool KXQuintorHelpTools::findAgain(bool forward) {
  QNDocument* doc = m_controller->doc();
  const bool found = doc && doc->performFind(false, forward);
  if (!found) HelpBeep();
  if (KXQuintorHelpView* view = m_controller->textView()) view->setFocus();
  return found;
}

void KXQuintorHelpTools::findNext(QObject*) { findAgain(true); }

void KXQuintorHelpTools::findPrevious(QObject*) { findAgain(false); }

void KXQuintorHelpTools::findFromStart(QObject*) {
  if (QNDocument* doc = m_controller->doc()) doc->performFind(true, true);
}

void KXQuintorHelpTools::find(QObject*) {
  if (!m_toolbar) return;
  // The field takes the keys wherever it is, in the bar or (when the bar has no room for it) in
  // a pop-up below the bar.
  if (auto* line = qobject_cast<QLineEdit*>(m_toolbar->focusViewForAction(QStringLiteral("quickSearch:")))) {
    line->selectAll();
  }
}

QString KXQuintorHelpTools::cutPattern(QString pattern) {
  constexpr qsizetype kLongest = kTextScanPatternMax - 1;
  if (pattern.size() > kLongest) {
    qsizetype cut = kLongest;
    if (pattern[cut - 1].isHighSurrogate() && pattern[cut].isLowSurrogate()) --cut;
    pattern.truncate(cut);
  }
  return pattern;
}

QString KXQuintorHelpTools::patternFromSelectedText(const QString& text, uint32_t options) {
  return cutPattern((options & kFindWholeWord) ? text.trimmed() : text);
}

QString KXQuintorHelpTools::fieldTextForPattern(const QString& pattern) {
  QString field;
  field.reserve(pattern.size());
  for (const QChar c : pattern) {
    const char* code = nullptr;
    switch (c.unicode()) {
      case 0x0001:
        code = "^g";
        break;
      case 0x0002:
        code = "^c";
        break;
      case 0x0003:
        code = "^d";
        break;
      case 0x0004:
        code = "^>";
        break;
      case u'\t':
        code = "^t";
        break;
      case u'\n':
        code = "^p";
        break;
      case 0x000B:
        code = "^m";
        break;
      case 0x000C:
        code = "^n";
        break;
      case u'^':
        code = "^^";
        break;
      case 0x00AD:
        code = "^-";
        break;
      case 0x2028:
        code = "^l";
        break;
      default:
        break;
    }
    if (code)
      field += QLatin1String(code);
    else
      field += c;
  }
  return field;
}

void KXQuintorHelpTools::useSelectionForFind(QObject*) {
  QNDocument* doc = m_controller->doc();
  QuintorDoc* qd = doc ? doc->quintorDoc() : nullptr;
  Pane* pane = qd ? CurrentPane(qd) : nullptr;
  if (!pane) return;
  DocRange range{qd, std::min(pane->selStart, pane->selEnd), std::max(pane->selStart, pane->selEnd)};
  const QString pattern = patternFromSelectedText(ExtractPlainText(&range, 0), g_findOptions);
  // A caret asks to seek nothing any more; a selection without text to seek (a lone picture)
  // leaves the search as it was rather than emptying the field.
  if (pattern.isEmpty() && range.cpFirst < range.cpLim) return;
  g_findString = pattern;
  g_findType = pattern.isEmpty() ? kFindNothing : kFindText;
  g_knotIndex = 1;
  const QString text = fieldTextForPattern(pattern);
  m_controller->setSearchString(text);
  if (!m_toolbar) return;
  if (auto* field = qobject_cast<QLineEdit*>(m_toolbar->viewForAction(QStringLiteral("quickSearch:"))))
    field->setText(text);
}

void KXQuintorHelpTools::setSearchOption(QObject* sender) {
  auto* item = qobject_cast<QAction*>(sender);
  if (!item) return;
  bool number = false;
  const int bit = item->data().toInt(&number);
  if (number) toggleSearchOption(bit);
}

void KXQuintorHelpTools::toggleSearchOption(int bit) {
  // Only the four option bits are menu tags; anything else is no option.
  if (bit < 0 || bit > 3) return;
  const quint64 mask = m_controller->searchOptionMask() ^ (quint64(1) << bit);
  m_controller->setSearchOptionMask(mask);
  g_findOptions = uint32_t(mask & ~quint64(kFindFromStart));
}

// ---- Zoom

void KXQuintorHelpTools::changeZoom(QObject* sender) {
  auto* popup = qobject_cast<QComboBox*>(sender);
  if (!popup) return;
  const int tag = popup->currentData().toInt();
  if (tag <= 0) return;
  if (KXQuintorHelpView* view = m_controller->textView()) {
    view->setZoomValue(tag / 100.0);
    view->setZoomType(0);
  }
  Defaults::standard().setValue(QStringLiteral("kx.helpZoom"), tag);
}

void KXQuintorHelpTools::zoomIn(QObject*) {
  KXQuintorHelpView* view = m_controller->textView();
  if (!view) return;
  if (const std::optional<double> z = zoomInFrom(view->zoomValue())) performZoom(*z);
}

void KXQuintorHelpTools::zoomOut(QObject*) {
  KXQuintorHelpView* view = m_controller->textView();
  if (!view) return;
  if (const std::optional<double> z = zoomOutFrom(view->zoomValue())) performZoom(*z);
}

void KXQuintorHelpTools::performZoom(double zoom) {
  if (KXQuintorHelpView* view = m_controller->textView()) {
    view->setZoomType(0);
    view->setZoomValue(zoom);
  }
  updateZoomTool(zoom);
}

void KXQuintorHelpTools::updateZoomTool() {
  if (KXQuintorHelpView* view = m_controller->textView()) updateZoomTool(view->zoomValue());
}

void KXQuintorHelpTools::updateZoomTool(double zoom) {
  const int percent = int(zoom * 100);
  Defaults::standard().setValue(QStringLiteral("kx.helpZoom"), percent);
  if (!m_toolbar) return;
  if (auto* popup = qobject_cast<QComboBox*>(m_toolbar->viewForAction(QStringLiteral("changeZoom:")))) {
    const int index = popup->findData(percent);
    if (index >= 0) popup->setCurrentIndex(index);
  }
}

// ---- Help font

std::optional<QFont> KXQuintorHelpTools::storedHelpFont() {
  const QVariant stored = Defaults::shared().value(Defaults::sharedKey(QStringLiteral("helpfont")));
  if (stored.typeId() != QMetaType::QString) return std::nullopt;
  for (const QChar c : stored.toString())
    if (c.unicode() < 0x20) return std::nullopt;  // no font description holds control characters
  QFont font;
  // A damaged description is left where it is and ignored.
  if (!font.fromString(stored.toString()) || font.family().isEmpty()) return std::nullopt;
  return font;
}

void KXQuintorHelpTools::applyHelpFont(const QFont& font, bool store) { changeFont(store ? &font : nullptr); }

QFont KXQuintorHelpTools::normalStyleFont() const {
  QuintorDoc* qd = m_controller->quintorDoc();
  StyleEntry normal{};
  const Props* props = qd && GetStyleEntry(qd, 0, &normal) ? PropsPtr(qd, normal.charProps) : nullptr;
  if (!props) {
    CharProps base{};
    HelpFontFields(nullptr, &base);
    return FontForProperties(&base);
  }
  return FontForProperties(&props->ch);
}

void KXQuintorHelpTools::changeFont(const QFont* chosen) {
  QFont font;
  if (chosen) {
    font = *chosen;
  } else {
    // At opening: a missing or damaged stored font leaves the text as it is.
    const std::optional<QFont> stored = storedHelpFont();
    if (!stored) return;
    font = *stored;
  }
  // The same face at the same size is the font the text already has: the face the font system
  // gives for each, so that a family's usual face named ("Book") or not is the same face.
  const QFont current = normalStyleFont();
  const QFontInfo chosenFace(font), currentFace(current);
  if (chosenFace.family() == currentFace.family() && chosenFace.styleName() == currentFace.styleName() &&
      font.pointSizeF() == current.pointSizeF() && chosenFace.weight() == currentFace.weight() &&
      chosenFace.italic() == currentFace.italic())
    return;
  QNDocument* doc = m_controller->doc();
  QuintorDoc* qd = m_controller->quintorDoc();
  if (doc) doc->setNormalFont(font, false);
  if (qd && qd->paneCount > 0) {
    // Every line was laid out in the old font.
    TrashDraft(qd, CurrentPane(qd), true);
    if (KXQuintorHelpView* view = m_controller->textView()) view->update();
  }
  if (chosen) Defaults::shared().setValue(Defaults::sharedKey(QStringLiteral("helpfont")), font.toString());
  // New built-in styles of the help document take their font from here.
  m_controller->setFont(font);
}

namespace {

// How far a style's name is from the family's plain face: 0 for the names of the usual face
// ("Book", "Regular", "Roman", "Normal"), more for each word that makes the letters narrower,
// wider, lighter or otherwise not the usual ones. Every style of some families reports the same
// width, so the name is what tells their condensed face from the usual one.
int helpStyleNameDistance(const QString& style) {
  static const char* const kUsual[] = {"book", "regular", "roman", "normal", "plain", "medium"};
  static const char* const kWeightAndSlant[] = {"bold", "italic", "oblique"};
  int distance = 0;
  for (const QString& word : style.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    auto is = [&](const char* w) { return word == QLatin1String(w); };
    if (std::any_of(std::begin(kUsual), std::end(kUsual), is)) continue;
    // The slant and the weight are compared apart.
    if (std::any_of(std::begin(kWeightAndSlant), std::end(kWeightAndSlant), is)) continue;
    ++distance;
  }
  return distance;
}

}  // namespace

QFont KXQuintorHelpTools::fontForPanel(const QFont& font) {
  if (!font.styleName().isEmpty()) return font;
  // The panel selects the style a font names; for one that names none it takes a style of its
  // own (for some families an oblique or a condensed face): the family's style of the font's
  // slant and weight is named instead, the one of the usual width where there are several.
  const QString family = QFontInfo(font).family();
  QString best;
  int bestDistance = std::numeric_limits<int>::max();
  for (const QString& style : QFontDatabase::styles(family)) {
    const QFont candidate = QFontDatabase::font(family, style, 12);
    if (candidate.style() != font.style()) continue;  // upright, italic or oblique
    const int stretch = candidate.stretch() == 0 ? 100 : candidate.stretch();
    const int distance =
        std::abs(candidate.weight() - font.weight()) * 10 + std::abs(stretch - 100) * 10 + helpStyleNameDistance(style);
    if (distance < bestDistance) {
      best = style;
      bestDistance = distance;
    }
  }
  QFont named = font;
  if (!best.isEmpty()) named.setStyleName(best);
  return named;
}

void KXQuintorHelpTools::showFonts(QObject*) {
  bool ok = false;
  // The panel opens on the font the help is shown in, at its size and in its style.
  const QFont start = fontForPanel(normalStyleFont());
  const QFont chosen = QFontDialog::getFont(&ok, start, m_controller->window(), QStringLiteral("Fonts"));
  if (ok) applyHelpFont(chosen, true);
}

// ---- Speech

QString KXQuintorHelpTools::textToSpeak() const {
  QNDocument* doc = m_controller->doc();
  QuintorDoc* qd = doc ? doc->quintorDoc() : nullptr;
  Pane* pane = qd ? CurrentPane(qd) : nullptr;
  if (!pane) return {};
  const uint32_t start = std::min(pane->selStart, pane->selEnd), end = std::max(pane->selStart, pane->selEnd);
  // within: a cell the widened range stays inside.
  auto spoken = [qd](uint32_t first, uint32_t limit, const DocRange* within = nullptr) {
    DocRange range{qd, first, limit};
    ExpandDocRange(&range, 0);
    if (within) {
      range.cpFirst = std::max(range.cpFirst, within->cpFirst);
      range.cpLim = std::min(range.cpLim, within->cpLim);
    }
    const QString text = ExtractPlainText(&range, 0);
    return text.isEmpty() ? QString() : text + QLatin1Char(' ');
  };
  if (pane->granularity != kGrainTableColumns || pane->columnFirst == kQNNone) return spoken(start, end);

  // Table columns: row by row, the selected cells in column order.
  KnotInfo table{}, row{};
  if (!FetchTable(qd, start, &table, &row, nullptr)) return spoken(start, end);
  QString text;
  for (uint32_t guard = 0; guard <= qd->cpMac; ++guard) {
    for (uint32_t column = pane->columnFirst; column < pane->columnLast; ++column) {
      DocRange cell{qd, 0, 0};
      if (IndexAndRangeForCell(nullptr, &row, kQNNone, int32_t(column), &cell) < 0) break;
      if (cell.cpFirst < cell.cpLim) text += spoken(cell.cpFirst, cell.cpLim, &cell);
    }
    if (row.cpLim >= end || row.cpLim + 1 >= table.cpLim) break;
    KnotInfo next{};
    FetchKnot(qd, row.cpLim, &next, kKnotRow);
    if (next.index == kQNNone || next.cpFirst != row.cpLim || next.cpLim > table.cpLim) break;
    row = next;
  }
  return text;
}

void KXQuintorHelpTools::startSpeaking(QObject*) { KXSpeechManager::sharedInstance().speakString(textToSpeak()); }

void KXQuintorHelpTools::stopSpeaking(QObject*) { KXSpeechManager::sharedInstance().stopSpeaking(); }

// ---- Save a copy

void KXQuintorHelpTools::setBeforeRenameHookForTesting(std::function<void(const QString&)> hook) {
  HelpToolsBeforeRenameHook() = std::move(hook);
}

QString KXQuintorHelpTools::saveCopyOfHelp(const QString& source, const QString& folder, const QString& baseName,
                                           QString* reason) {
  QString dummy;
  if (!reason) reason = &dummy;
  const QFileInfo folderInfo(folder);
  if (!folderInfo.isDir()) {
    *reason = QStringLiteral("The folder is no longer there.");
    return {};
  }
  const QString temporary =
      folder + QStringLiteral("/.") + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".part");
  if (!HelpToolsCopyItem(source, temporary, reason)) {
    RemoveItemAtPath(temporary);
    return {};
  }
  KXUniqueNameContext context;
  context.folder = folder;
  for (int attempt = 0; attempt < 100; ++attempt) {
    UniqueName(baseName, QStringLiteral("ZVwrite"), context);
    if (attempt == 0 && HelpToolsBeforeRenameHook()) HelpToolsBeforeRenameHook()(context.path);
    KXError error;
    if (KXFileOps::moveItemNoReplace(temporary, context.path, &error)) {
      KXFileOps::syncFolder(folder);  // the new name reaches the disk
      return context.path;
    }
    if (error.systemError == EEXIST) continue;  // taken meanwhile: the next free name
    *reason = error.reasonText();
    break;
  }
  if (reason->isEmpty()) *reason = QStringLiteral("No free name was found.");
  RemoveItemAtPath(temporary);
  return {};
}

bool KXQuintorHelpTools::saveHelpFileInto(const QString& folder) {
  const QString source = KXQuintorHelpWC::helpPath();
  if (source.isEmpty() || !QFileInfo::exists(source)) {
    HelpBeep();
    return false;
  }
  QString reason;
  const QString copy = saveCopyOfHelp(source, folder, QStringLiteral("%1 Help").arg(g_appName), &reason);
  if (copy.isEmpty() || !ShowInFinder(copy)) {
    HelpBeep();  // often silent here: the alert says it too
    if (copy.isEmpty()) {
      LogString("Save a copy of the help file failed: %@", reason);
      KXAlert::sharedInstance().giveAlertMessage(
          QStringLiteral("Save failed."),
          QStringLiteral("I can't save a copy of the help file in \"%1\". %2").arg(folder, reason));
    }
    return false;
  }
  return true;
}

void KXQuintorHelpTools::saveHelpFile(QObject*) {
  if (KXQuintorHelpWC::helpPath().isEmpty()) {
    HelpBeep();
    return;
  }
  // The program's own panel, as every chooser: it starts in the home folder and runs as a sheet.
  KXFilePanelRequest request;
  request.directories = true;
  request.isSheet = true;
  request.message = QStringLiteral("Select a folder in which to save a copy of the help file");
  auto* panel = new KXFilePanel(request, m_controller->window());
  QPointer<KXQuintorHelpTools> self(this);
  panel->beginSheet(m_controller->window(), [self](const QStringList& folders) {
    if (self && !folders.isEmpty()) self->saveHelpFileInto(folders.first());
  });
}
