/*
 * A toolbar search field with a magnifier action that pops up a menu of template items and recent
 * searches. Pressing Return records the text as a recent search and emits searchRequested. Edits
 * emit it too when the field sends immediately and not whole strings, and an edit that empties the
 * field always emits. Recents are kept most recent first, without duplicates, capped at
 * kMaximumRecents, and written to Defaults under the autosave key whenever a key is set.
 */
#include "KXToolbarSearchField.h"

#include "Defaults.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QStyle>

KXToolbarSearchField::KXToolbarSearchField(QWidget* parent) : QLineEdit(parent) {
  setPlaceholderText(QStringLiteral("Search"));
  setClearButtonEnabled(true);
  QAction* magnifier = addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
  connect(magnifier, &QAction::triggered, this, [this] {
    QMenu* menu = buildSearchMenu(this);
    // The menu is built anew on every click and is deleted once it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(rect().bottomLeft()));
  });
  connect(this, &QLineEdit::returnPressed, this, [this] {
    // The text is recorded before the report, so the recents already hold it when searchRequested
    // is emitted.
    noteRecent(text());
    report();
  });
  connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
    // Clearing the field always reports, so the owner can drop its search.
    if (text.isEmpty() || (m_immediate && !m_whole)) report();
  });
}

void KXToolbarSearchField::setRecentsAutosaveName(const QString& key) {
  m_recentsKey = key;
  m_recents.clear();
  if (key.isEmpty()) return;
  // The stored list replaces the current one, and a longer stored list keeps only its first 20
  // entries.
  m_recents = Defaults::standard().stringListValue(key);
  if (m_recents.size() > kMaximumRecents) m_recents = m_recents.mid(0, kMaximumRecents);
}

void KXToolbarSearchField::clearRecentSearches() {
  m_recents.clear();
  // Writing an empty list keeps the cleared state after a later load.
  if (!m_recentsKey.isEmpty()) Defaults::standard().setValue(m_recentsKey, QStringList());
}

void KXToolbarSearchField::noteRecent(const QString& text) {
  if (text.isEmpty()) return;
  // Removing before prepending moves a repeated search to the front: noting b in [a, b, c] gives
  // [b, a, c].
  m_recents.removeAll(text);
  m_recents.prepend(text);
  while (m_recents.size() > kMaximumRecents) m_recents.removeLast();
  if (!m_recentsKey.isEmpty()) Defaults::standard().setValue(m_recentsKey, m_recents);
}

void KXToolbarSearchField::report() { Q_EMIT searchRequested(this); }

QMenu* KXToolbarSearchField::buildSearchMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  if (m_template) {
    // The template's actions are added as they are, not copied.
    for (QAction* action : m_template->actions()) menu->addAction(action);
    menu->addSeparator();
  }
  QAction* title = menu->addAction(QStringLiteral("Recent Searches"));
  title->setEnabled(false);
  for (const QString& recent : m_recents) {
    QAction* item = menu->addAction(recent);
    // Each item keeps its own copy of its text, so picking it restores that search and moves it to
    // the front.
    connect(item, &QAction::triggered, this, [this, recent] {
      setText(recent);
      noteRecent(recent);
      report();
    });
  }
  if (!m_recents.isEmpty()) {
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Clear Recent Searches")), &QAction::triggered, this,
            [this] { clearRecentSearches(); });
  }
  return menu;
}
