#include <gtest/gtest.h>

#include <limits>

#include "TestEnv.h"
#include "ZPFileRef.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"

namespace {

struct KeywordCase {
  const char16_t* text;
  std::vector<QString> words;
};

TEST(ZPPhoto, KeywordTextIsSplitIntoWordsAndPhrases) {
  const KeywordCase cases[] = {
      {u"a b cd", {"cd"}},
      {u"\"\" tree", {"tree"}},
      {u"\"New York", {"\"New York"}},
      {u"tree \"New York\" a tree", {"tree", "\"New York\"", "tree"}},
      {u"Ann's,dog;  cat\tbird\nfish", {"Ann's", "dog", "cat", "bird", "fish"}},
      {u"\"x\"y zz", {"\"x\"", "zz"}},  // the character after a closing quote is skipped
      {u"", {}},
      {u"  ,,  ", {}},
      // Symbols are part of a word; punctuation ends it.
      {u"C++ A=B $100 \u00a92024 x+", {"C++", "A=B", "$100", "\u00a92024", "x+"}},
      {u"rock-n-roll (live) end.", {"rock", "roll", "live", "end"}},
      // Format characters (joiners, a soft hyphen) inside a word belong to it; at its edges (direction
      // marks around "right") they are no part of it.
      {u"\u062E\u0627\u0646\u0647\u200C\u0647\u0627 co\u00ADop \u200Fright\u200E \U0001F468\u200D\U0001F469",
       {QString::fromUtf16(u"\u062E\u0627\u0646\u0647\u200C\u0647\u0627"), QString::fromUtf16(u"co\u00ADop"),
        QString::fromUtf16(u"right"), QString::fromUtf16(u"\U0001F468\u200D\U0001F469")}},
      {u"tab\u0001ends", {"tab", "ends"}},  // a control character still ends a word
  };
  for (const auto& c : cases) {
    ZPLibrary library;
    ZPPhoto photo(&library);
    photo.setKeywordList(QString::fromUtf16(c.text));
    std::vector<QString> got;
    for (qint64 id : photo.keywords()) got.push_back(library.keywords().at(id));
    EXPECT_EQ(got, c.words) << QString::fromUtf16(c.text).toStdString();
  }
}

// A keyword is its visible text: what shows nothing (format characters, spaces) is trimmed from
// its edges and stays inside it, and a text of nothing visible is no keyword. Each text is read
// as a keyword on its own, and within a keyword list beside "dog" and a phrase.
TEST(ZPPhoto, AKeywordIsItsVisibleText) {
  const struct {
    const char16_t* text;
    const char16_t* keyword;  // empty: no keyword
  } cases[] = {
      {u"dog\u200B", u"dog"},  // zero-width space
      {u"\u200B\u200Bdog", u"dog"},
      {u"\uFEFFdog\u2060", u"dog"},        // BOM, word joiner
      {u"\u200Edog\u200F", u"dog"},        // direction marks
      {u"\u200Cdog\u200D", u"dog"},        // non-joiner, joiner
      {u"\u00ADdog\u00AD", u"dog"},        // soft hyphen
      {u"\u202Adog\u202C\u2066", u"dog"},  // embedding, pop, isolate
      {u"\u180Edog\u034F", u"dog"},        // vowel separator, grapheme joiner
      {u"\u062E\u0627\u0646\u0647\u200C\u0647\u0627\u200C", u"\u062E\u0627\u0646\u0647\u200C\u0647\u0627"},
      {u"co\u00ADop", u"co\u00ADop"},
      {u"\U0001F468\u200D\U0001F469\u200D", u"\U0001F468\u200D\U0001F469"},
      {u"\u2764\uFE0F", u"\u2764\uFE0F"},  // a variation selector picks the look
      {u"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F",  // a flag of tags
       u"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"},
      {u"dog\U000E0067\U000E007F", u"dog"},  // tags after no flag
      {u"\u200B\u200B", u""},
      {u"\uFEFF\u200D\u2060\u00AD\u200E", u""},
      {u"\uFE0F\uFE0F", u""},
      {u"\u3164\u3164", u""},  // Hangul fillers
  };
  for (const auto& c : cases) {
    const QString text = QString::fromUtf16(c.text);
    const QString keyword = QString::fromUtf16(c.keyword);
    SCOPED_TRACE(text.toStdString());
    EXPECT_EQ(ZPPhoto::visibleKeyword(text).toStdU16String(), keyword.toStdU16String());
    // Typed or imported: the text the keyword is stored as.
    const QString stored = ZPPhoto::keywordForText(text);
    EXPECT_EQ(stored.toStdU16String(), (keyword.size() < 2 ? QString() : keyword).toStdU16String());
    // In a keyword field, between a keyword the library has and a phrase.
    ZPLibrary library;
    library.mutableKeywords() << QStringLiteral("dog");
    ZPPhoto photo(&library);
    photo.setKeywordList(QStringLiteral("dog ") + text + QStringLiteral(" \"big cat\""));
    QStringList got;
    for (qint64 id : photo.keywords()) got << library.keywords().at(id);
    QStringList wanted{QStringLiteral("dog")};
    if (keyword.size() >= 2) wanted << keyword;
    wanted << QStringLiteral("\"big cat\"");
    EXPECT_EQ(got, wanted);
    EXPECT_EQ(library.keywords().count(QStringLiteral("dog")), 1) << "dog is one keyword";
  }
  // A phrase is trimmed inside its quotes; a word of one visible character is no keyword, as a
  // one-letter word is not.
  ZPLibrary library;
  ZPPhoto photo(&library);
  photo.setKeywordList(QString::fromUtf16(u"\"\u200Bbig cat\u200B\" \"\u200B\u200B\" a\u200B \u200Bb"));
  EXPECT_EQ(photo.keywordList(), QStringLiteral("\"big cat\""));
  EXPECT_EQ(library.keywords(), QStringList{QStringLiteral("\"big cat\"")});
}

TEST(ZPPhoto, KeywordsAreSharedWithoutRegardToCase) {
  ZPLibrary library;
  library.mutableKeywords() << "tree"
                            << "sky";
  ZPPhoto photo(&library);
  photo.setKeywordList("TREE Sky lake");
  EXPECT_EQ(photo.keywords(), (std::vector<qint64>{0, 1, 2}));
  EXPECT_EQ(library.keywords(), (QStringList{"tree", "sky", "lake"}));
  EXPECT_EQ(photo.keywordList(), "tree sky lake");

  // Ids that are not positions of the keyword list are left out of the text.
  photo.setKeywords({2, 7, -1, 0});
  EXPECT_EQ(photo.keywordList(), "lake tree");

  photo.setKeywordList("");
  EXPECT_TRUE(photo.keywords().empty());

  // Of keywords equal but for case, the first is used; a replaced keyword is found by its new text.
  library.mutableKeywords() << "Tree";
  library.mutableKeywords()[1] = "cloud";
  photo.setKeywordList("tReE SKY CLOUD");
  EXPECT_EQ(photo.keywords(), (std::vector<qint64>{0, 4, 1}));
  EXPECT_EQ(library.keywords().size(), 5);
}

TEST(ZPPhoto, PhraseRoundTripsThroughKeywordText) {
  ZPLibrary library;
  ZPPhoto photo(&library);
  photo.setKeywordList("tree \"New York\" a tree");
  const QString text = photo.keywordList();
  EXPECT_EQ(text, "tree \"New York\" tree");
  ZPPhoto other(&library);
  other.setKeywordList(text);
  EXPECT_EQ(other.keywords(), photo.keywords());
  EXPECT_EQ(library.keywords().size(), 2);
}

TEST(ZPPhoto, GoodCropFollowsTheChosenSize) {
  EXPECT_TRUE(ZPPhoto::goodCrop(QRectF(0, 0, 123, 0), 0));      // free: every crop
  EXPECT_FALSE(ZPPhoto::goodCrop(QRectF(0, 0, 600, 0), 3));     // height 0
  EXPECT_TRUE(ZPPhoto::goodCrop(QRectF(0, 0, 600, 400), 3));    // 6 x 4
  EXPECT_TRUE(ZPPhoto::goodCrop(QRectF(0, 0, 400, 600), 3));    // turned
  EXPECT_FALSE(ZPPhoto::goodCrop(QRectF(0, 0, 600, 400), 4));   // 7 x 5: 150 against 140
  EXPECT_TRUE(ZPPhoto::goodCrop(QRectF(10, 10, 701, 500), 4));  // within one percent point
}

// A crop brought to a picture of another size: scaled when the picture kept its proportions,
// turned when they turned (clockwise unless the orientation tag says otherwise), its own
// proportions kept and centred on any other shape; a source it can't have been cut on counts as
// unknown and the crop is cut to the picture.
TEST(ZPPhoto, ACropOnAPictureOfAnotherSizeKeepsItsShape) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    QRectF crop;
    QSizeF source;
    QSizeF picture;
    int quarterTurn;
    QRectF on;
  } cases[] = {
      {"the same picture", {10, 20, 30, 40}, {100, 100}, {100, 100}, 0, {10, 20, 30, 40}},
      {"halved", {0, 100, 1200, 800}, {1200, 1000}, {600, 500}, 0, {0, 50, 600, 400}},
      {"scaled with a side rounded", {0, 0, 600, 300}, {1200, 1001}, {600, 500}, 0, {0, 0, 300, 300 * 500 / 1001.0}},
      {"swapped, no tag", {0, 100, 1200, 800}, {1200, 1000}, {1000, 1200}, 0, {100, 0, 800, 1200}},
      {"swapped, tag 6", {0, 0, 600, 800}, {1200, 800}, {800, 1200}, 1, {0, 0, 800, 600}},
      {"swapped, tag 8", {0, 0, 600, 800}, {1200, 800}, {800, 1200}, -1, {0, 600, 800, 600}},
      {"turned and halved", {0, 0, 600, 800}, {1200, 800}, {400, 600}, -1, {0, 300, 400, 300}},
      {"made taller", {0, 0, 600, 400}, {1200, 800}, {1200, 1800}, 0, {0, 150, 900, 600}},
      {"made taller again", {300, 200, 600, 400}, {1200, 800}, {1200, 1800}, 0, {150, 600, 900, 600}},
      {"and back", {150, 600, 900, 600}, {1200, 1800}, {1200, 800}, 0, {300, 200, 600, 400}},
      {"made wide, the crop larger", {0, 0, 1200, 800}, {1200, 800}, {1200, 400}, 0, {300, 0, 600, 400}},
      {"source the crop passes", {26, 0, 426, 640}, {1, 1}, {480, 640}, 0, {26, 0, 426, 640}},
      {"source past the pixel limit", {26, 0, 426, 640}, {1e30, 1e30}, {480, 640}, 0, {26, 0, 426, 640}},
      {"source scaling below a pixel", {0, 0, 20, 20}, {16000, 16000}, {480, 640}, 0, {0, 0, 20, 20}},
      {"unknown source, partly outside", {200, 0, 426, 640}, {}, {480, 640}, 0, {200, 0, 280, 640}},
      {"unknown source, wholly outside", {2000, 1000, 40, 30}, {}, {480, 640}, 0, {0, 0, 0, 0}},
      {"unknown picture", {1, 2, 3, 4}, {10, 10}, {}, 0, {1, 2, 3, 4}},
      {"no crop", {0, 0, 0, 0}, {10, 10}, {10, 10}, 0, {0, 0, 0, 0}},
      {"NaN", {nan, 0, 10, 10}, {}, {480, 640}, 0, {0, 0, 0, 0}},
      {"sums past a double", {1e308, 0, 1e308, 10}, {}, {480, 640}, 0, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int orientation = c.quarterTurn > 0 ? 6 : c.quarterTurn < 0 ? 8 : 1;
    const QRectF on = ZPPhoto::fitCrop({c.crop, c.source, 1, c.picture, orientation, 0});
    EXPECT_NEAR(on.x(), c.on.x(), 1e-9);
    EXPECT_NEAR(on.y(), c.on.y(), 1e-9);
    EXPECT_NEAR(on.width(), c.on.width(), 1e-9);
    EXPECT_NEAR(on.height(), c.on.height(), 1e-9);
  }
}

TEST(ZPPhoto, CopyKeepsIdentityAndOwnsItsFilters) {
  ZPLibrary library;
  auto ref = library.fileRefForPath("/pictures/a.jpg");
  ZPPhoto photo(&library);
  photo.setFileRef(ref);
  photo.setCaption("Beach");
  photo.setMarked(true);
  photo.setCropRect(QRectF(1, 2, 30, 40), QSizeF(64, 48));
  photo.setKeywordList("sea sand");
  photo.setThumbnailDate(1234);
  photo.setSaveIndex(5);
  ZPFilterEntry entry("CIColorControls");
  entry.setValue("inputSaturation", 1.5);
  photo.filterDicts().push_back(entry);

  auto copy = photo.copy();
  EXPECT_EQ(copy->guid(), photo.guid());
  EXPECT_EQ(copy->caption(), "Beach");
  EXPECT_TRUE(copy->isMarked());
  EXPECT_EQ(copy->cropRect(), QRectF(1, 2, 30, 40));
  EXPECT_EQ(copy->cropSource(), QSizeF(64, 48));
  EXPECT_EQ(photo.copyWithNewGuid()->cropSource(), QSizeF(64, 48));
  EXPECT_EQ(copy->fileRef(), ref);
  EXPECT_EQ(copy->keywords(), photo.keywords());
  EXPECT_EQ(copy->thumbnailDate(), 0u);
  EXPECT_EQ(copy->saveIndex(), kZPNoSaveIndex);
  ASSERT_EQ(copy->filterDicts().size(), 1u);

  copy->filterDicts()[0].setValue("inputSaturation", 0.2);
  EXPECT_EQ(std::get<double>(*photo.filterDicts()[0].value("inputSaturation")), 1.5);
}

TEST(ZPPhoto, PhotoWithoutReferenceOrWithLostFileIsLost) {
  ZPLibrary library;
  ZPPhoto photo(&library);
  EXPECT_TRUE(photo.isFileLost());
  zvtest::ScopedHome home;
  const QString path = home.file("a.jpg");
  ASSERT_TRUE(zvtest::writeFile(path, "x"));
  auto ref = library.fileRefForPath(path);
  photo.setFileRef(ref);
  EXPECT_FALSE(photo.isFileLost());
  ref->setFileLost(true);
  EXPECT_TRUE(photo.isFileLost());
}

}  // namespace
