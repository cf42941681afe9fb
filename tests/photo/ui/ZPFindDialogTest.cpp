/*
 * Drives the find dialog through its widgets as a person would: typing into the word fields,
 * choosing pop-up items and clicking the radio matrices. It then checks which controls are enabled
 * and what the shared current criteria hold. The current criteria are process-wide. A dialog built
 * after setCurrentFindCriteria shows those values, and only Find writes the dialog back into them;
 * Cancel and Escape leave them as they were. The Find button stays disabled until some criterion
 * is given, and a word or mark criterion also needs at least one of captions, file names or
 * keywords checked.
 */
#include "ZPFindDialog.h"

#include "ZPFindCriteria.h"
#include "ZPUiTestSupport.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Each test starts from the criteria a fresh process has.
class ZPFindDialogTest : public ::testing::Test {
 protected:
  // Resetting in both SetUp and TearDown stops a test that writes the shared criteria from leaking
  // them into the next test, even when it fails partway.
  void SetUp() override { ZPFindCriteria::setCurrent(ZPFindCriteria{}); }
  void TearDown() override { ZPFindCriteria::setCurrent(ZPFindCriteria{}); }

  // Chooses a pop-up item as a person would (the pop-up sends its action).
  static void choose(QComboBox* popup, int index) {
    popup->setCurrentIndex(index);
    // setCurrentIndex alone does not emit activated, which Qt sends only for a user's choice, so
    // the signal is emitted by hand to reach the dialog's handlers for a chosen item.
    Q_EMIT popup->activated(index);
  }
  // The id must be one the dialog registered in the group, since button() gives null for an
  // unknown id.
  static void click(QButtonGroup* matrix, int id) { matrix->button(id)->click(); }
  // Rendering the widget compares what is drawn, not just the enabled flag.
  static QImage grab(QWidget* widget) { return widget->grab().toImage(); }
};

TEST_F(ZPFindDialogTest, FirstUseShowsTheDefaultsAndFindWaitsForACriterion) {
  ZPFindDialog dialog(nullptr);
  dialog.show();
  EXPECT_TRUE(dialog.captionsBox()->isChecked());
  EXPECT_TRUE(dialog.fileNamesBox()->isChecked());
  EXPECT_TRUE(dialog.keywordsBox()->isChecked());
  EXPECT_EQ(dialog.startMatrix()->checkedId(), ZPFindCriteria::FolderStart);
  EXPECT_EQ(dialog.actionMatrix()->checkedId(), ZPFindCriteria::FindNext);
  EXPECT_FALSE(dialog.pixelField()->isEnabled());
  EXPECT_FALSE(dialog.sizeComparePopup()->isEnabled());
  EXPECT_FALSE(dialog.findButton()->isEnabled());
  EXPECT_TRUE(dialog.actionMatrix()->button(ZPFindCriteria::CollectResults)->isEnabled());

  // What a person sees: the Find button looks different once a word is typed.
  const QImage disabledLook = grab(dialog.findButton());
  // keyClicks sends real key events, so the dialog's text-change handling runs as it does for
  // typing.
  QTest::keyClicks(dialog.allWordsField(), QStringLiteral("harbour"));
  EXPECT_TRUE(dialog.findButton()->isEnabled());
  EXPECT_NE(grab(dialog.findButton()), disabledLook);
  dialog.allWordsField()->clear();
  // Clearing the only criterion disables Find again, so enablement is recomputed on each edit
  // rather than latched.
  EXPECT_FALSE(dialog.findButton()->isEnabled());
}

// Each way of giving a criterion, alone, from the first-use state.
TEST_F(ZPFindDialogTest, EachCriterionEnablesFind) {
  // Each case gets a fresh dialog, so its act is the only change from the first-use state and the
  // expected flag applies to that act alone.
  struct Case {
    const char* name;
    std::function<void(ZPFindDialog&)> act;
    bool enabled;
  };
  const Case cases[] = {
      {"all of", [](ZPFindDialog& d) { QTest::keyClicks(d.allWordsField(), "a"); }, true},
      {"exact", [](ZPFindDialog& d) { QTest::keyClicks(d.exactField(), "a b"); }, true},
      {"any of", [](ZPFindDialog& d) { QTest::keyClicks(d.oneWordField(), "a"); }, true},
      {"none of", [](ZPFindDialog& d) { QTest::keyClicks(d.noneWordField(), "a"); }, true},
      {"shape", [](ZPFindDialog& d) { choose(d.aspectPopup(), 1); }, true},
      {"mark", [](ZPFindDialog& d) { choose(d.markedPopup(), 2); }, true},
      {"larger than, no pixels", [](ZPFindDialog& d) { choose(d.sizeOptionPopup(), 1); }, false},
      {"larger than 1000",
       [](ZPFindDialog& d) {
         // A size option with an empty pixel field is no criterion (the case before expects
         // false); the count must be typed too.
         choose(d.sizeOptionPopup(), 1);
         QTest::keyClicks(d.pixelField(), "1000");
       },
       true},
      {"pixels without a size option", [](ZPFindDialog& d) { QTest::keyClicks(d.pixelField(), "1000"); }, false},
      {"size compare alone", [](ZPFindDialog& d) { choose(d.sizeComparePopup(), 2); }, false},
      {"start and action alone",
       [](ZPFindDialog& d) {
         click(d.startMatrix(), 0);
         click(d.actionMatrix(), 2);
       },
       false},
      {"words, but nowhere to look",
       [](ZPFindDialog& d) {
         QTest::keyClicks(d.allWordsField(), "a");
         // The three boxes start checked, so one click each unchecks them, leaving words with
         // nowhere to be searched.
         d.captionsBox()->click();
         d.fileNamesBox()->click();
         d.keywordsBox()->click();
       },
       false},
      {"words and only keywords",
       [](ZPFindDialog& d) {
         QTest::keyClicks(d.allWordsField(), "a");
         d.captionsBox()->click();
         d.fileNamesBox()->click();
       },
       true},
      {"a mark, but nowhere to look",
       [](ZPFindDialog& d) {
         choose(d.markedPopup(), 1);
         d.captionsBox()->click();
         d.fileNamesBox()->click();
         d.keywordsBox()->click();
       },
       false},
  };
  for (const Case& c : cases) {
    // All cases share one EXPECT, so the trace labels a failure with its case name.
    SCOPED_TRACE(c.name);
    ZPFindDialog dialog(nullptr);
    dialog.show();
    c.act(dialog);
    EXPECT_EQ(dialog.findButton()->isEnabled(), c.enabled);
  }
}

TEST_F(ZPFindDialogTest, SizeOptionEnablesThePixelFieldAndItsDimension) {
  ZPFindDialog dialog(nullptr);
  dialog.show();
  // Enum values are passed as item indices, so the test relies on each size option's value
  // equalling its item's position in the pop-up.
  choose(dialog.sizeOptionPopup(), ZPFindCriteria::SmallerThan);
  EXPECT_TRUE(dialog.pixelField()->isEnabled());
  EXPECT_TRUE(dialog.sizeComparePopup()->isEnabled());
  choose(dialog.sizeOptionPopup(), ZPFindCriteria::AnySize);
  EXPECT_FALSE(dialog.pixelField()->isEnabled());
  EXPECT_FALSE(dialog.sizeComparePopup()->isEnabled());
}

// Typed or pasted: no sign, no letters, no separators, at most ten digits.
TEST_F(ZPFindDialogTest, PixelFieldTakesTenDigitsAtMost) {
  ZPFindDialog dialog(nullptr);
  dialog.show();
  choose(dialog.sizeOptionPopup(), ZPFindCriteria::LargerThan);
  QTest::keyClicks(dialog.pixelField(), QStringLiteral("-1a2,3 4.567890123"));
  // Worked: only the digits 1,2,3,4,5,6,7,8,9,0,1,2,3 survive the filter, and the field takes the
  // first ten, giving "1234567890".
  EXPECT_EQ(dialog.pixelField()->text(), QStringLiteral("1234567890"));
  EXPECT_EQ(dialog.pixelSize(), 1234567890u);
  dialog.pixelField()->clear();
  // A leading plus sign makes the whole insert be refused rather than stripped, so the field stays
  // empty, the size reads 0 and Find stays off.
  dialog.pixelField()->insert(QStringLiteral("+99"));
  EXPECT_EQ(dialog.pixelField()->text(), QString());
  EXPECT_EQ(dialog.pixelSize(), 0u);
  EXPECT_FALSE(dialog.findButton()->isEnabled());
  dialog.pixelField()->insert(QStringLiteral("9999999999"));
  // 9999999999 is above 4294967295, so the test expects pixelSize to hold values wider than 32
  // bits.
  EXPECT_EQ(dialog.pixelSize(), 9999999999u);
  EXPECT_TRUE(dialog.findButton()->isEnabled());
}

TEST_F(ZPFindDialogTest, SelectAllKeepsTheSearchInTheShownFolder) {
  ZPFindDialog dialog(nullptr);
  dialog.show();
  click(dialog.startMatrix(), ZPFindCriteria::LibraryStart);
  click(dialog.actionMatrix(), ZPFindCriteria::SelectAllInFolder);
  // Choosing SelectAllInFolder forces the start back to the shown folder, both in startOption()
  // and in the checked radio.
  EXPECT_EQ(dialog.startOption(), ZPFindCriteria::FolderStart);
  EXPECT_EQ(dialog.startMatrix()->checkedId(), ZPFindCriteria::FolderStart);
  click(dialog.startMatrix(), ZPFindCriteria::LibraryStart);
  // A start other than the folder, chosen while SelectAllInFolder is set, switches the action to
  // FindNext instead.
  EXPECT_EQ(dialog.findAction(), ZPFindCriteria::FindNext);
  EXPECT_EQ(dialog.actionMatrix()->checkedId(), ZPFindCriteria::FindNext);

  click(dialog.actionMatrix(), ZPFindCriteria::SelectAllInFolder);
  click(dialog.startMatrix(), ZPFindCriteria::AfterSelection);
  EXPECT_EQ(dialog.findAction(), ZPFindCriteria::FindNext);
  // Other actions leave the start alone, and the start leaves them alone.
  click(dialog.actionMatrix(), ZPFindCriteria::CollectResults);
  EXPECT_EQ(dialog.startOption(), ZPFindCriteria::AfterSelection);
  click(dialog.startMatrix(), ZPFindCriteria::LibraryStart);
  EXPECT_EQ(dialog.findAction(), ZPFindCriteria::CollectResults);
}

// Find writes every field back (empty texts as no text) and marks the record as searched;
// Cancel leaves the last search's criteria.
TEST_F(ZPFindDialogTest, FindWritesTheCriteriaAndCancelKeepsThePreviousOnes) {
  ZPFindCriteria previous;
  previous.allWords = QStringLiteral("harbour");
  previous.noneWords = QStringLiteral("fog");
  previous.markedOption = ZPFindCriteria::MarkedOnly;
  // valid marks this as a previous search, so the dialog opens with its values filled in and Find
  // already enabled.
  previous.valid = true;
  ZPFindDialog::setCurrentFindCriteria(previous);
  {
    ZPFindDialog dialog(nullptr);
    dialog.show();
    EXPECT_EQ(dialog.allWordsField()->text(), QStringLiteral("harbour"));
    EXPECT_EQ(dialog.noneWordField()->text(), QStringLiteral("fog"));
    EXPECT_EQ(dialog.markedPopup()->currentIndex(), ZPFindCriteria::MarkedOnly);
    EXPECT_TRUE(dialog.findButton()->isEnabled());
    // Both edits (" sunset" appended, keywords unchecked) are made only to be thrown away by
    // Cancel.
    QTest::keyClicks(dialog.allWordsField(), QStringLiteral(" sunset"));
    dialog.keywordsBox()->click();
    // The spy records finished; its first argument is the result code the dialog closed with.
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.cancelButton()->click();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), int(ZPFindDialog::kCancel));
  }
  const ZPFindCriteria& kept = ZPFindDialog::currentFindCriteria();
  // Cancel kept "harbour", not "harbour sunset", and the keywords box change was dropped as well.
  EXPECT_EQ(kept.allWords, std::optional<QString>(QStringLiteral("harbour")));
  EXPECT_TRUE(kept.searchKeywords);

  ZPFindDialog dialog(nullptr);
  dialog.show();
  // The cleared field is written back as nullopt, while untouched fields such as noneWords and the
  // mark carry the previous search into the new one.
  dialog.allWordsField()->clear();
  QTest::keyClicks(dialog.exactField(), QStringLiteral("old harbour"));
  QTest::keyClicks(dialog.oneWordField(), QStringLiteral("boat ship"));
  choose(dialog.aspectPopup(), ZPFindCriteria::NotTallerThanWide);
  choose(dialog.sizeOptionPopup(), ZPFindCriteria::SmallerThan);
  QTest::keyClicks(dialog.pixelField(), QStringLiteral("800"));
  choose(dialog.sizeComparePopup(), ZPFindCriteria::Height);
  dialog.fileNamesBox()->click();
  click(dialog.startMatrix(), ZPFindCriteria::LibraryStart);
  click(dialog.actionMatrix(), ZPFindCriteria::CollectResults);
  QSignalSpy finished(&dialog, &QDialog::finished);
  dialog.findButton()->click();
  ASSERT_EQ(finished.size(), 1);
  EXPECT_EQ(finished.at(0).at(0).toInt(), int(ZPFindDialog::kFind));
  const ZPFindCriteria& c = ZPFindDialog::currentFindCriteria();
  EXPECT_EQ(c.allWords, std::nullopt);
  EXPECT_EQ(c.exact, std::optional<QString>(QStringLiteral("old harbour")));
  EXPECT_EQ(c.oneWord, std::optional<QString>(QStringLiteral("boat ship")));
  EXPECT_EQ(c.noneWords, std::optional<QString>(QStringLiteral("fog")));
  EXPECT_EQ(c.aspectRatio, ZPFindCriteria::NotTallerThanWide);
  EXPECT_EQ(c.markedOption, ZPFindCriteria::MarkedOnly);
  EXPECT_EQ(c.sizeOption, ZPFindCriteria::SmallerThan);
  EXPECT_EQ(c.pixelSize, 800u);
  EXPECT_EQ(c.sizeCompare, ZPFindCriteria::Height);
  EXPECT_TRUE(c.searchCaptions);
  EXPECT_FALSE(c.searchFileNames);
  EXPECT_TRUE(c.searchKeywords);
  EXPECT_EQ(c.startOption, ZPFindCriteria::LibraryStart);
  EXPECT_EQ(c.findAction, ZPFindCriteria::CollectResults);
  EXPECT_TRUE(c.valid);
}

// Escape and closing the window are Cancel.
TEST_F(ZPFindDialogTest, EscapeCancels) {
  ZPFindDialog dialog(nullptr);
  dialog.show();
  QTest::keyClicks(dialog.allWordsField(), QStringLiteral("harbour"));
  QSignalSpy finished(&dialog, &QDialog::finished);
  // The key goes to the dialog itself, so QDialog's own Escape handling ends it.
  QTest::keyClick(&dialog, Qt::Key_Escape);
  ASSERT_EQ(finished.size(), 1);
  EXPECT_EQ(finished.at(0).at(0).toInt(), int(ZPFindDialog::kCancel));
  // SetUp left no previous search, so after Escape the typed "harbour" is not written and the
  // criteria stay invalid and empty.
  EXPECT_FALSE(ZPFindDialog::currentFindCriteria().valid);
  EXPECT_EQ(ZPFindDialog::currentFindCriteria().allWords, std::nullopt);
}

}  // namespace
