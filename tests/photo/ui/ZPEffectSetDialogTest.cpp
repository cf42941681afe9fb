/*
 * Tests the dialogs that name and manage effect sets, the shared set store behind them and the
 * effect pane's pull-down that lists the sets. The fixture saves the process-wide sets and their
 * dirty flag from ZPEffectSets::shared(), clears them for the test and puts them back afterwards.
 * It also records every alert as "message | moreInfo", answering each with the member `answer`,
 * and counts kEffectSets notifications in `posts`. Dialogs that block are driven through
 * whileModal, which queues the driving code to run inside the modal call's own event loop. Each
 * test seeds sets with setSets and then checks table names, stored intensities, alerts and posts.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <functional>

#include "AlertKeys.h"
#include "KXAlert.h"
#include "NotificationCenter.h"
#include "TestEnv.h"
#include "ZPEffectSetDialog.h"
#include "ZPEffectSets.h"
#include "ZPEffectView.h"
#include "ZPLibrary.h"
#include "ZPNewEffectSetDialog.h"
#include "ZPNotifications.h"
#include "ZPPhoto.h"

namespace {

// A chain of one sepia entry whose intensity is the given number, so a set's content can be
// recognised by that number alone.
ZPEffectChain EsdChain(double intensity) {
  ZPFilterEntry e(QStringLiteral("CISepiaTone"));
  e.setValue(QStringLiteral("inputIntensity"), intensity);
  return {e};
}

// Yields -1 for an empty chain, a missing intensity or a value that is not a double, so a lost or
// wrong set shows up as -1 in a comparison.
double EsdIntensity(const ZPEffectChain& chain) {
  const ZPFilterValue* v = chain.empty() ? nullptr : chain.front().value(QStringLiteral("inputIntensity"));
  return v && std::holds_alternative<double>(*v) ? std::get<double>(*v) : -1;
}

// Process-wide sets saved and restored around each test; alerts answered by `answer` and
// recorded; "zvphoto.effectSets" posts counted.
class EffectSetDialogTest : public ::testing::Test {
 protected:
  // The sets are copied before they are cleared so that TearDown can restore what the process held
  // before the test.
  void SetUp() override {
    saved = ZPEffectSets::shared().sets();
    savedDirty = ZPEffectSets::shared().isDirty();
    ZPEffectSets::shared().sets().clear();
    ZPEffectSets::shared().setDirty(false);
    // `answer` is read each time an alert is raised, not when the responder is installed, so a
    // test can change it between two clicks. The bool* argument is ignored.
    KXAlert::setResponder([this](const KXAlertRequest& r, bool*) {
      alerts << r.message + QStringLiteral(" | ") + r.moreInfo;
      return answer;
    });
    // Registered with `this` as owner so that TearDown can remove it with removeObserversOwnedBy.
    NotificationCenter::defaultCenter().addObserver(
        ZPNotification::kEffectSets, nullptr, [this](const Notification&) { ++posts; }, this);
  }
  void TearDown() override {
    // Observer and responder go first, so the lambdas that capture this no longer run once the
    // store is restored and the fixture is gone.
    NotificationCenter::defaultCenter().removeObserversOwnedBy(this);
    KXAlert::setResponder({});
    ZPEffectSets::shared().sets() = saved;
    ZPEffectSets::shared().setDirty(savedDirty);
  }
  // QMap::insert overwrites an equal key but keeps keys that differ only in case apart, which lets
  // tests seed both "blur" and "BLUR".
  static void setSets(std::initializer_list<std::pair<const char*, double>> sets) {
    for (const auto& [name, intensity] : sets)
      ZPEffectSets::shared().sets().insert(QString::fromUtf8(name), EsdChain(intensity));
  }
  // Runs `modal` while `drive` acts on the modal dialog it opens, as a person would.
  template <class Dialog>
  static void whileModal(const std::function<void()>& modal, const std::function<void(Dialog*)>& drive) {
    // An ASSERT failure inside the timer lambda returns only from that lambda, so `driven` stays
    // false and the EXPECT after modal() reports it.
    bool driven = false;
    // A zero-delay single shot fires on the first pass of the event loop that modal() starts, when
    // the dialog it opened is the active modal widget.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      driven = true;
      drive(dialog);
    });
    modal();
    EXPECT_TRUE(driven);
  }
  // Reads column 0 row by row, giving the names in the order the table shows them.
  static QStringList tableNames(const ZPEffectSetDialog& d) {
    QStringList names;
    for (int row = 0; row < d.setTable()->rowCount(); ++row) names << d.setTable()->item(row, 0)->text();
    return names;
  }

  QMap<QString, ZPEffectChain> saved;
  bool savedDirty = false;
  QStringList alerts;
  int answer = 0;  // 0: OK, 1: Cancel
  int posts = 0;
};

}  // namespace

// OK is enabled only while the typed name has a character other than a space; setName returns what
// was typed.
TEST_F(EffectSetDialogTest, NewSetNameEnablesOkOnlyWithAName) {
  ZPNewEffectSetDialog d;
  EXPECT_FALSE(d.okButton()->isEnabled());
  QTest::keyClicks(d.nameField(), QStringLiteral("Warm"));
  EXPECT_EQ(d.setName(), QStringLiteral("Warm"));
  EXPECT_TRUE(d.okButton()->isEnabled());
  d.nameField()->clear();
  EXPECT_FALSE(d.okButton()->isEnabled());
  QTest::keyClicks(d.nameField(), QStringLiteral("   "));
  EXPECT_FALSE(d.okButton()->isEnabled()) << "spaces alone are no name";
}

// A name equal but for case to an existing set asks before it is taken; Cancel keeps the dialog
// up, OK ends it with the typed name.
TEST_F(EffectSetDialogTest, NewSetClashAsksToReplace) {
  // " Blur " matches "blur" once trimmed and compared without case, so OK asks first. Answer 1
  // (Cancel) keeps the dialog up and answer 0 (OK) ends it, which gives two identical alerts and
  // the trimmed name.
  setSets({{"blur", 0.2}, {"Cool", 0.3}});
  // Starts as a non-empty marker so that a call which never assigns can be told apart from one
  // that returns an empty name.
  QString chosen = QStringLiteral("unset");
  whileModal<ZPNewEffectSetDialog>([&] { chosen = ZPNewEffectSetDialog::nameForNewSet(); },
                                   [&](ZPNewEffectSetDialog* d) {
                                     EXPECT_EQ(d->sets(), (QStringList{"blur", "Cool"}));
                                     QTest::keyClicks(d->nameField(), QStringLiteral(" Blur "));
                                     answer = 1;
                                     d->okButton()->click();
                                     EXPECT_TRUE(d->isVisible()) << "Cancel in the question keeps the dialog";
                                     answer = 0;
                                     d->okButton()->click();
                                   });
  EXPECT_EQ(chosen, QStringLiteral("Blur"));
  // The question quotes the trimmed name as typed, not the stored "blur".
  const QString question =
      "The effect set \"Blur\" already exists. Do you want to replace it? | An effect set with this name already "
      "exists. Replacing it will overwrite the old set with the new one.";
  EXPECT_EQ(alerts, (QStringList{question, question}));

  // Cleared so the check at the end proves that the two runs with a fresh name raised no alert.
  alerts.clear();
  whileModal<ZPNewEffectSetDialog>([&] { chosen = ZPNewEffectSetDialog::nameForNewSet(); },
                                   [](ZPNewEffectSetDialog* d) {
                                     QTest::keyClicks(d->nameField(), QStringLiteral("Fresh"));
                                     // Cancelling after typing a name still returns an empty name.
                                     d->handleCancel();
                                   });
  EXPECT_TRUE(chosen.isEmpty());
  whileModal<ZPNewEffectSetDialog>([&] { chosen = ZPNewEffectSetDialog::nameForNewSet(); },
                                   [](ZPNewEffectSetDialog* d) {
                                     QTest::keyClicks(d->nameField(), QStringLiteral("Fresh"));
                                     d->okButton()->click();
                                   });
  EXPECT_EQ(chosen, QStringLiteral("Fresh"));
  EXPECT_TRUE(alerts.isEmpty()) << "a new name asks nothing";
}

// Saving under a name replaces every set equal to it without regard to case, not just one.
// The pane's "Save Effects as New Set…" under the name of a stored set, its question answered at
// the keyboard: Return (the one that confirmed the name, pressed again) and Escape keep the
// stored set and leave the dialog up; only the deliberate OK, its mnemonic, replaces the set.
TEST_F(EffectSetDialogTest, OnlyADeliberateOkReplacesAStoredSet) {
  zvtest::ScopedHome home;
  ZPLibrary library;
  auto photo = std::make_shared<ZPPhoto>(&library);
  // The photo's chain holds 0.9, the number that shows the pane's effects were stored over the
  // seeded 0.5.
  photo->setFilterDicts(EsdChain(0.9));
  ZPEffectView pane(&library);
  pane.setPhoto(photo);
  setSets({{"Warm", 0.5}});
  // Removes the fixture's responder, so the real question is shown and the key sent by
  // AlertKeyPress answers it.
  KXAlert::setResponder({});
  // Looks the set up without regard to case because the replacing save is made as "warm"; -1 when
  // no spelling of the name is stored.
  const auto stored = [] {
    const auto& sets = ZPEffectSets::shared().sets();
    for (auto it = sets.cbegin(); it != sets.cend(); ++it)
      if (it.key().compare(QStringLiteral("warm"), Qt::CaseInsensitive) == 0) return EsdIntensity(it.value());
    return -1.0;
  };
  const struct {
    const char* label;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    double stored;
  } cases[] = {
      {"Return", Qt::Key_Return, Qt::NoModifier, 0.5},
      {"Escape", Qt::Key_Escape, Qt::NoModifier, 0.5},
      {"Alt+O", Qt::Key_O, Qt::AltModifier, 0.9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    bool stuck = true, keptUp = false;
    QString asked;
    // Action 0 of the pull-down is "Save Effects as New Set…", as PanePullDownFollowsTheManager
    // lists.
    QAction* saveAsSet = pane.effectSetPopup()->menu()->actions().value(0);
    ASSERT_TRUE(saveAsSet);
    whileModal<ZPNewEffectSetDialog>([&] { saveAsSet->trigger(); },
                                     [&](ZPNewEffectSetDialog* d) {
                                       QTest::keyClicks(d->nameField(), QStringLiteral("warm"));
                                       // Set up before Return is pressed, so it is ready for the
                                       // question that Return raises and can answer it with c.key
                                       // and c.modifiers.
                                       zvtest::AlertKeyPress press(c.key, c.modifiers);
                                       QTest::keyClick(d->nameField(), Qt::Key_Return);
                                       zvtest::waitUntil([&] { return press.answered(); });
                                       // Counts as stuck both a press that never answered within
                                       // the wait and one the helper itself flagged.
                                       stuck = !press.answered() || press.stuck;
                                       asked = press.asked;
                                       keptUp = d->isVisible();
                                       // Rejecting the dialog that stayed up ends the modal call
                                       // so the loop can go on to the next case.
                                       if (keptUp) d->reject();
                                     });
    EXPECT_FALSE(stuck) << "the key did not answer the question";
    EXPECT_TRUE(asked.startsWith(QStringLiteral("The effect set \"warm\" already exists."))) << asked.toStdString();
    // Only the cases that keep 0.5 (Return and Escape) leave the dialog up.
    EXPECT_EQ(keptUp, c.stored == 0.5) << "the dialog stays up after Cancel";
    EXPECT_EQ(stored(), c.stored);
  }
}

TEST_F(EffectSetDialogTest, StoringASetReplacesEverySpellingOfItsName) {
  setSets({{"blur", 0.1}, {"BLUR", 0.2}, {"Blurry", 0.3}});
  // "blur" and "BLUR" are both dropped, while "Blurry" stays because it only begins with the name.
  // QMap orders keys by code point, so "Blur" comes before "Blurry".
  ZPEffectSets::shared().storeSet(QStringLiteral("Blur"), EsdChain(0.9));
  const auto& sets = ZPEffectSets::shared().sets();
  EXPECT_EQ(sets.keys(), (QStringList{"Blur", "Blurry"}));
  EXPECT_EQ(EsdIntensity(sets.value("Blur")), 0.9);
}

// Each case starts from fresh Warm and Cool. A change of case only is a rename, a clash with
// another set is refused with an alert, and an empty, blank or unchanged name is ignored silently.
TEST_F(EffectSetDialogTest, RenameTable) {
  struct Case {
    const char* from;
    QString to;
    bool renamed;
    QStringList names;  // the table afterwards
    QString alert;
  };
  const QString refused =
      "Can't rename effect set. | I can't rename the set \"Warm\" to \"cool\" because that name is already in use. "
      "Please type another name.";
  const Case cases[] = {
      {"Warm", "WARM", true, {"Cool", "WARM"}, {}},  {"Warm", "cool", false, {"Cool", "Warm"}, refused},
      {"Warm", "", false, {"Cool", "Warm"}, {}},     {"Warm", "  \t", false, {"Cool", "Warm"}, {}},
      {"Warm", "Warm", false, {"Cool", "Warm"}, {}}, {"Warm", "Amber & Gold", true, {"Amber & Gold", "Cool"}, {}},
      {"Cool", "Zinc", true, {"Warm", "Zinc"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 -> %2").arg(QString::fromUtf8(c.from), c.to).toStdString());
    ZPEffectSets::shared().sets().clear();
    setSets({{"Warm", 0.5}, {"Cool", 0.3}});
    alerts.clear();
    ZPEffectSetDialog d;
    // Assumes setNames lists the sets in the same order as the table rows.
    const int row = int(d.setNames().indexOf(QString::fromUtf8(c.from)));
    ASSERT_GE(row, 0);
    // As a person edits the cell: the table reports the edited item.
    d.setTable()->item(row, 0)->setText(c.to);
    EXPECT_EQ(d.isChanged(), c.renamed);
    EXPECT_EQ(tableNames(d), c.names);
    EXPECT_EQ(alerts, c.alert.isEmpty() ? QStringList{} : QStringList{c.alert});
    if (c.renamed) {
      // The table is shown sorted after a rename, so the renamed row is found through the
      // selection and not through its old index.
      const QModelIndexList selected = d.setTable()->selectionModel()->selectedRows();
      ASSERT_EQ(selected.size(), 1);
      EXPECT_EQ(d.setTable()->item(selected.first().row(), 0)->text(), c.to) << "the renamed row is selected";
      EXPECT_EQ(EsdIntensity(d.sets().value(c.to)), QString::fromUtf8(c.from) == "Warm" ? 0.5 : 0.3);
      EXPECT_FALSE(d.sets().contains(QString::fromUtf8(c.from)));
    }
    // Nothing reaches the application's sets before OK.
    EXPECT_EQ(ZPEffectSets::shared().sets().keys(), (QStringList{"Cool", "Warm"}));
  }
}

// OK stores the working copy, marks it changed and announces it; Cancel leaves everything as it was.
TEST_F(EffectSetDialogTest, ManagerStoresOnlyOnOk) {
  // After Grey is deleted and Warm is renamed, OK should leave Amber and Cool.
  setSets({{"Warm", 0.5}, {"Cool", 0.3}, {"Grey", 0.1}});
  // Cancel runs first, so its checks see the seeded store with no post. OK then acts on the same
  // three sets.
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    whileModal<ZPEffectSetDialog>([] { ZPEffectSetDialog::manageEffectSets(); },
                                  [ok](ZPEffectSetDialog* d) {
                                    EXPECT_FALSE(d->deleteButton()->isEnabled());
                                    d->setTable()->selectRow(int(d->setNames().indexOf("Grey")));
                                    EXPECT_TRUE(d->deleteButton()->isEnabled());
                                    d->deleteButton()->click();
                                    // Deleting clears the selection, which disables the button
                                    // again.
                                    EXPECT_FALSE(d->deleteButton()->isEnabled());
                                    d->renameRow(int(d->setNames().indexOf("Warm")), QStringLiteral("Amber"));
                                    if (ok)
                                      d->store();
                                    else
                                      d->cancel();
                                  });
    const auto& sets = ZPEffectSets::shared().sets();
    if (!ok) {
      EXPECT_EQ(sets.keys(), (QStringList{"Cool", "Grey", "Warm"}));
      EXPECT_FALSE(ZPEffectSets::shared().isDirty());
      EXPECT_EQ(posts, 0);
    } else {
      EXPECT_EQ(sets.keys(), (QStringList{"Amber", "Cool"}));
      EXPECT_EQ(EsdIntensity(sets.value("Amber")), 0.5);
      EXPECT_TRUE(ZPEffectSets::shared().isDirty());
      EXPECT_EQ(posts, 1);
    }
  }
  // OK without a change stores and announces nothing.
  ZPEffectSets::shared().setDirty(false);
  whileModal<ZPEffectSetDialog>([] { ZPEffectSetDialog::manageEffectSets(); },
                                [](ZPEffectSetDialog* d) { d->store(); });
  EXPECT_EQ(posts, 1);
  EXPECT_FALSE(ZPEffectSets::shared().isDirty());
}

// Deleting every set and pressing OK leaves the pane's pull-down with its fixed items only; a
// rename shows at once in the pull-down, "&" shown as itself and the set found by its name.
TEST_F(EffectSetDialogTest, PanePullDownFollowsTheManager) {
  zvtest::ScopedHome home;
  ZPLibrary library;
  auto photo = std::make_shared<ZPPhoto>(&library);
  ZPEffectView pane(&library);
  pane.setPhoto(photo);
  setSets({{"Warm", 0.5}, {"Cool", 0.3}});
  // The post makes the pane rebuild its pull-down from the sets just seeded.
  NotificationCenter::defaultCenter().post(ZPNotification::kEffectSets);
  auto items = [&] {
    QStringList out;
    // Separators are written as "-" so the fixed items and the set names can be compared in one
    // list.
    for (QAction* a : pane.effectSetPopup()->menu()->actions()) out << (a->isSeparator() ? "-" : a->text());
    return out;
  };
  EXPECT_EQ(items(), (QStringList{"Save Effects as New Set…", "Manage Effect Sets…", "-", "Cool", "Warm"}));

  ZPEffectSetDialog rename;
  rename.renameRow(int(rename.setNames().indexOf("Warm")), QStringLiteral("Salt & Pepper"));
  rename.store();
  // The title doubles "&" so the menu shows it as a character rather than taking it as a mnemonic.
  EXPECT_EQ(items(), (QStringList{"Save Effects as New Set…", "Manage Effect Sets…", "-", "Cool", "Salt && Pepper"}));
  // Triggering the renamed item applies the old Warm chain, so the photo's intensity becomes 0.5.
  pane.effectSetPopup()->menu()->actions().last()->trigger();
  EXPECT_EQ(EsdIntensity(photo->filterDicts()), 0.5) << "the set is found by its name, not by the title shown";

  ZPEffectSetDialog removeAll;
  // Row 0 is deleted until no names remain, because each delete shortens setNames.
  while (!removeAll.setNames().isEmpty()) {
    removeAll.setTable()->selectRow(0);
    removeAll.deleteSet();
  }
  removeAll.store();
  EXPECT_TRUE(ZPEffectSets::shared().sets().isEmpty());
  // With no sets left the separator goes too, leaving the two fixed items.
  EXPECT_EQ(items(), (QStringList{"Save Effects as New Set…", "Manage Effect Sets…"}));
}

// "&" is doubled, a tab, a newline and a control character each become a space, and a name longer
// than 80 characters is cut to 80 followed by an ellipsis. An empty name gives an empty title.
TEST(ZPEffectSetDialogMenuTitle, ShowsNamesLiterallyAndKeepsMenusWhole) {
  const QString longName(5000, QLatin1Char('x'));
  const struct {
    QString name;
    QString title;
  } cases[] = {
      {"Warm", "Warm"},
      {"Salt & Pepper", "Salt && Pepper"},
      {"&&", "&&&&"},
      {QStringLiteral("a\tb\nc\x01"), "a b c "},
      {QStringLiteral("Glow \U0001F31F"), QStringLiteral("Glow \U0001F31F")},
      {longName, QString(80, QLatin1Char('x')) + QChar(0x2026)},
      {{}, {}},
  };
  // Only the first 20 characters go into the failure message, which keeps the 5000-character case
  // readable.
  for (const auto& c : cases) EXPECT_EQ(ZPEffectSetDialog::menuTitle(c.name), c.title) << c.name.left(20).toStdString();
}
