/*
 * Moves the help window between topics (chapters) and their bookmarks, keeps a back/forward
 * history of selections, and keeps the topic outline and the tool buttons in step. jumpToTopic is
 * the hub: next and previous, following a link, picking an outline row, stepping through history
 * and showing a find result all end in it. It sets the current topic, the window title, the
 * selection and the first line shown, then refreshes the outline and tools. m_navigationDepth is
 * raised around every change the code makes itself, so that saveSelection records nothing and
 * outlineSelectionDidChange does not jump again. History is m_navigationStack indexed by
 * m_currentStackPosition.
 */
#include "KXQuintorHelpWC.h"

#include "Defaults.h"
#include "KXArrayCP.h"
#include "KXKernel.h"
#include "KXPopoverBaseVC.h"
#include "KXQuintorHelpTools.h"
#include "KXQuintorHelpView.h"
#include "KXQuintorHelpViewHooks.h"
#include "KXQuintorHelpWCTopics.h"
#include "KXStringOps.h"
#include "NotificationCenter.h"
#include "QNDocument.h"
#include "QNEdit.h"
#include "QNHitTest.h"
#include "QNNotifications.h"
#include "QNPane.h"
#include "QNProps.h"
#include "QNSelection.h"
#include "QNWordScan.h"
#include "QuintorDoc.h"

#include <QAction>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

// ---- Jumps

void KXQuintorHelpWC::jumpToTopic(quint64 topic, quint64 bookmark, bool record) {
  QuintorDoc* qd = quintorDoc();
  if (!qd || qd->paneCount == 0) {
    HelpBeep();
    return;
  }
  Pane* pane = CurrentPane(qd);
  // topic kNotFound asks for the place stored in the defaults (kx.helpTopic and kx.helpPosition)
  // instead of a given topic.
  const bool stored = topic == kNotFound;
  const uint32_t count = chapterCount();
  if (stored) {
    // The stored topic is outside data: one that names no chapter (or is no number) gives the
    // first topic rather than a window left without a topic.
    const qint64 value = Defaults::standard().integerValue(QStringLiteral("kx.helpTopic"), 0);
    // With 10 chapters, a stored 12 or −1 gives topic 0.
    topic = value >= 0 && value < qint64(count) ? quint64(value) : 0;
  }
  // A given topic past the last chapter only beeps, as jumpNextChapter from the last topic does.
  if (topic >= count) {
    HelpBeep();
    return;
  }
  const uint32_t first = ChapterCp(qd, uint32_t(topic));
  // limit is the cp just past the topic's text, so the topic spans first up to limit.
  const uint32_t limit = chapterLimit(topic);
  qint64 position = -1;
  if (stored) {
    // The stored position is outside data: one that does not fall inside the topic gives its start.
    const qint64 offset = Defaults::standard().integerValue(QStringLiteral("kx.helpPosition"), 0);
    const bool sameTopic = Defaults::standard().integerValue(QStringLiteral("kx.helpTopic"), 0) == qint64(topic);
    // The offset counts from the topic's first cp. With first 500 and limit 900, offset 120 gives
    // 620 and offset 450 gives 500. When the stored topic fell back to 0, the offset is used only
    // if the stored value was 0 itself.
    position =
        sameTopic && offset >= 0 && offset < qint64(limit) - qint64(first) ? qint64(first) + offset : qint64(first);
  }

  m_doc->trashDisplay(pane->view);
  m_currentTopic = topic;
  pane->chapterIndex = uint32_t(topic);
  // ensureCurrentTopic opens and selects the outline row under its own depth guard, so this does
  // not come back here through outlineSelectionDidChange.
  ensureCurrentTopic();

  const KXQuintorHelpTopic* item = m_topics->topicForChapter(topic);
  const QString name = item ? item->name : QString();
  // Built-in help is titled with the application name and the topic; a help file is titled with
  // its name without extension, plus the topic name when there is one.
  if (m_filePath.isEmpty()) {
    m_window->setWindowTitle(QStringLiteral("%1 Help — %2").arg(g_appName, name));
  } else {
    const QString file = KXString::fileNameMinusExtension(m_filePath);
    m_window->setWindowTitle(name.isEmpty() ? file : QStringLiteral("%1 — %2").arg(file, name));
  }

  uint32_t start = first;
  uint32_t length = 0;
  // bookmark counts from the topic's first bookmark. With f 3 and n 10, bookmark 2 takes list
  // index 5, while bookmark 7 names none because 7 is not below 10 − 3. Testing f < n first keeps
  // n − f from wrapping.
  if (bookmark != kNotFound && qd->bookmarkList) {
    KXArrayCP* bookmarks = qd->bookmarkList.get();
    const quint64 f = bookmarks->indexOfCpAfter(qint32(first));
    const quint64 n = bookmarks->count();
    // bookmark counts from the topic's first bookmark; any offset past the list names none.
    if (f < n && bookmark < n - f) {
      const uint32_t cp = uint32_t(bookmarks->cpAtIndex(f + bookmark));
      // A bookmark that lies at or past limit belongs to a later topic and is ignored. A kept one
      // selects from its cp to the end of its sentence.
      if (cp < limit) {
        start = cp;
        length = SentenceLimit(qd, cp) - cp;
      } else if (position >= 0) {
        start = uint32_t(position);
      }
    } else if (position >= 0) {
      start = uint32_t(position);
    }
  } else if (position >= 0) {
    start = uint32_t(position);
  }
  if (m_textView && m_textView->isVisible()) {
    m_doc->setSelection(QNRange{start, length});
  } else {
    // Before the window is first shown the text has no size to be laid out at (at a zoom above
    // 100 % not even a word would fit): the selection is set without scrolling it into view, and
    // the stored place or the delayed showSelection below decides what shows once it has.
    SelectCpsCore(qd, start, std::min(start + length, qd->cpMac), false, false);
  }

  // Without a stored place, showSelection runs once the event loop turns. With one, the stored cp
  // becomes the pane's first line, and the layout is discarded only when it changes.
  if (position < 0) {
    // After the window has laid the topic out; dropped with the controller.
    QTimer::singleShot(0, this, [this] { showSelection(); });
  } else if (pane->firstCp != uint32_t(position)) {
    // The stored position is the first line shown.
    m_doc->trashDisplay(pane->view);
    pane->firstCp = uint32_t(position);
  }
  // navigate and showFindResult pass false: navigate must not record, and showFindResult records
  // after setting its own selection.
  if (record) saveSelection();
  resetScrollKnobs();
  const QModelIndex row = m_topics->indexForTopic(item);
  if (row.isValid()) m_topicList->scrollTo(row);
  updateTopicTool();
}

void KXQuintorHelpWC::jumpNextChapter() { jumpToTopic(m_currentTopic + 1, kNotFound, true); }

void KXQuintorHelpWC::jumpPreviousChapter() {
  // Topic 0 beeps here, because m_currentTopic − 1 would wrap to a huge unsigned topic.
  if (m_currentTopic == 0) {
    HelpBeep();
    return;
  }
  jumpToTopic(m_currentTopic - 1, kNotFound, true);
}

void KXQuintorHelpWC::followLink(qint32 cp) {
  QuintorDoc* qd = quintorDoc();
  // A link needs both the chapter and the bookmark lists and a cp inside the text; otherwise
  // nothing happens.
  if (!qd || !qd->chapterList || !qd->bookmarkList || cp < 0 || uint32_t(cp) >= qd->cpMac) return;
  const quint64 count = chapterCount();
  if (count == 0) return;
  const quint64 topic = qd->chapterList->indexOfCp(cp);
  if (topic >= count) return;
  KXArrayCP* bookmarks = qd->bookmarkList.get();
  const quint64 first = bookmarks->indexOfCpAfter(qint32(ChapterCp(qd, uint32_t(topic))));
  // A topic with no bookmark from its start on is not jumped to at all.
  if (first >= bookmarks->count()) return;
  const quint64 holding = bookmarks->indexOfCp(cp);
  // A cp before the topic's first bookmark is held by none of its bookmarks: the topic's start.
  jumpToTopic(topic, holding >= first && holding < bookmarks->count() ? holding - first : kNotFound, true);
}

void KXQuintorHelpWC::showSelection() {
  QuintorDoc* qd = quintorDoc();
  if (!qd || m_closed || qd->paneCount == 0) return;
  const Pane* pane = CurrentPane(qd);
  // A jump to a bookmark flashes its sentence; a jump to a topic does not flash.
  ShowSelection(qd, false, pane->selStart != pane->selEnd);
}

// ---- History

void KXQuintorHelpWC::saveSelection() {
  QuintorDoc* qd = quintorDoc();
  // During navigate the depth is raised, so replaying history adds no entries.
  if (m_navigationDepth != 0 || !qd || qd->paneCount == 0) return;
  const Pane* pane = CurrentPane(qd);
  // Entries after the current position are dropped, and the forward history with them: at position
  // 0 of [A, B, C], saving D leaves [A, D] at position 1.
  m_navigationStack.resize(size_t(m_currentStackPosition + 1));
  m_navigationStack.push_back(DocRange{qd, pane->selStart, pane->selEnd});
  ++m_currentStackPosition;
  updateNavTool();
}

void KXQuintorHelpWC::navigate(bool back) {
  QuintorDoc* qd = quintorDoc();
  if (!qd) return;
  // Back needs at least one entry before the current one.
  if (back ? m_currentStackPosition < 1 : !canGoForward()) return;
  m_currentStackPosition += back ? -1 : 1;
  const DocRange entry = m_navigationStack[size_t(m_currentStackPosition)];
  // The raised depth keeps the jump and the outline update from adding history.
  ++m_navigationDepth;
  if (m_textView) m_textView->setFocus();
  TurnOffSel(qd);
  // Without a chapter list every entry maps to topic 0.
  const quint64 topic = qd->chapterList ? qd->chapterList->indexOfCp(qint32(entry.cpFirst)) : 0;
  // The jump selects the topic's start; the saved range then replaces that selection.
  jumpToTopic(topic, kNotFound, false);
  SelectCpsCore(qd, entry.cpFirst, entry.cpLim, false, false);
  if (qd->paneCount > 0) {
    CpLocator locator;
    locator.doc = qd;
    locator.pane = CurrentPane(qd);
    locator.cp = entry.cpFirst;
    IsLocationVisible(&locator, nullptr, true);
  }
  --m_navigationDepth;
  updateNavTool();
}

void KXQuintorHelpWC::updateNavTool() {
  if (m_backItem) m_backItem->setEnabled(canGoBack());
  if (m_forwardItem) m_forwardItem->setEnabled(canGoForward());
  if (m_tools) m_tools->enableSegments(KXQuintorHelpTools::kNavigateTag, canGoBack(), canGoForward());
}

void KXQuintorHelpWC::updateTopicTool() {
  const bool up = m_currentTopic > 0;
  // Down is enabled only while a chapter follows the current one.
  const bool down = m_currentTopic + 1 < chapterCount();
  if (m_previousTopicItem) m_previousTopicItem->setEnabled(up);
  if (m_nextTopicItem) m_nextTopicItem->setEnabled(down);
  if (m_tools) m_tools->enableSegments(KXQuintorHelpTools::kTopicTag, up, down);
}

// ---- The outline

void KXQuintorHelpWC::ensureCurrentTopic() {
  // Held raised so that setting the outline's current row does not trigger a jump through
  // outlineSelectionDidChange.
  ++m_navigationDepth;
  KXQuintorHelpTopic* item = m_topics->topicForChapter(m_currentTopic);
  if (item) {
    KXQuintorHelpTopic* level0 = nullptr;
    // Chapters come in outline order, so the nearest level-0 chapter at or before the current one
    // is its top-level ancestor.
    for (qint64 i = qint64(m_currentTopic); i >= 0 && !level0; --i) {
      KXQuintorHelpTopic* candidate = m_topics->topicForChapter(quint64(i));
      if (candidate->level == 0) level0 = candidate;
    }
    if (KXQuintorHelpWCTopics::isExpandable(level0)) m_topicList->expand(m_topics->indexForTopic(level0));
    KXQuintorHelpTopic* parent = nullptr;
    // The nearest chapter below level 2 is the level-1 parent of a level-2 topic, or the topic
    // itself when it is at level 0 or 1. A level-1 topic with items inside is therefore expanded
    // itself.
    for (qint64 i = qint64(m_currentTopic); i >= 0 && !parent; --i) {
      KXQuintorHelpTopic* candidate = m_topics->topicForChapter(quint64(i));
      if (candidate->level < 2) parent = candidate;
    }
    if (parent && parent != level0 && KXQuintorHelpWCTopics::isExpandable(parent))
      m_topicList->expand(m_topics->indexForTopic(parent));
    const QModelIndex row = m_topics->indexForTopic(item);
    // A chapter left out of the outline has no row, so the outline then shows no selection.
    if (row.isValid()) {
      m_topicList->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
      m_topicList->scrollTo(row, QAbstractItemView::PositionAtCenter);
    } else {
      m_topicList->selectionModel()->clearSelection();
    }
  }
  --m_navigationDepth;
}

void KXQuintorHelpWC::outlineSelectionDidChange() {
  if (m_navigationDepth != 0) return;
  const QModelIndexList rows = m_topicList->selectionModel()->selectedRows();
  if (rows.isEmpty()) return;
  // The row's chapter number is jumped to and recorded in the history.
  if (const KXQuintorHelpTopic* topic = m_topics->topicForIndex(rows.first()))
    jumpToTopic(topic->index, kNotFound, true);
}

void KXQuintorHelpWC::expandTopic(KXQuintorHelpTopic* topic, bool haveOpenStatus) {
  if (!KXQuintorHelpWCTopics::isExpandable(topic)) return;
  // Open states are remembered only for the built-in help. With haveOpenStatus, only items stored
  // as open expand, and a closed item's children are not visited; without it, every item visited
  // is stored as open.
  if (m_filePath.isEmpty()) {
    QVariantMap& open = *openTopics();
    if (haveOpenStatus && !open.value(topic->name).toBool()) return;
    if (!haveOpenStatus) open.insert(topic->name, true);
  }
  m_topicList->expand(m_topics->indexForTopic(topic));
  // Level-2 children return at once, because they are never expandable.
  for (KXQuintorHelpTopic* child : topic->topics) expandTopic(child, haveOpenStatus);
}

void KXQuintorHelpWC::outlineItemDidExpand(const QModelIndex& index, bool expanded) {
  const KXQuintorHelpTopic* topic = m_topics->topicForIndex(index);
  if (topic && m_filePath.isEmpty()) openTopics()->insert(topic->name, expanded);
}

void KXQuintorHelpWC::focusView(QObject* view) {
  if (m_doc) m_doc->focusView(view);
}

void KXQuintorHelpWC::showFindResult(const Notification& notification) {
  QuintorDoc* qd = quintorDoc();
  // Find results posted for other windows are ignored.
  if (!qd || notification.object != m_window.data() || !qd->chapterList) return;
  const QVariant value = notification.userInfo.value(QStringLiteral("range"));
  const QList<QVariant> pair = value.toList();
  if (pair.size() != 2) return;
  const quint64 location = pair.at(0).toULongLong();
  const quint64 length = pair.at(1).toULongLong();
  // Comparing length against cpMac − location avoids overflow in location + length. With cpMac
  // 100, location 90 and length 20 is rejected.
  if (location >= qd->cpMac || length > qd->cpMac - location) return;
  // Not recorded here; saveSelection below records the found range instead of the topic's start.
  jumpToTopic(qd->chapterList->indexOfCp(qint32(location)), kNotFound, false);
  SelectCpsCore(qd, uint32_t(location), uint32_t(location + length), true, false);
  // Flashes the found text in the current pane's view.
  if (qd->paneCount > 0) NotificationCenter::defaultCenter().post(QNNotification::kFlash, CurrentPane(qd)->view);
  saveSelection();
}
