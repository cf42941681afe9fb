/*
 * Tests of the effect pane and the effect-controls manager. Each test builds an EvtFixture: a real
 * 400 x 300 PNG in a scoped home, a photo of it with a given effect chain, and a pane on that
 * photo. The fixture also installs an alert hook that records messages and a change recorder that
 * acts as the undo gate. Tests find a control by its "tag" property, which is the filter's tag
 * times 100 plus the index of the input key in the filter's description, and by its "entryIndex".
 * They drive sliders, pads, fields and buttons, then read the photo's chain back. EvtNumberFields
 * puts the manager's text-field variant on a separate host widget.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <algorithm>

#include "KXAlertHook.h"
#include "KXCoordinateView.h"
#include "TestEnv.h"
#include "ZPEffectSets.h"
#include "ZPEffectUIManager.h"
#include "ZPEffectView.h"
#include "ZPFileRef.h"
#include "ZPFilterCatalogue.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"

namespace {

// Builds a chain entry holding only its filter name unless values are given.
ZPFilterEntry EvtEntry(const QString& name, std::initializer_list<std::pair<const char*, ZPFilterValue>> values = {}) {
  ZPFilterEntry e(name);
  for (const auto& [k, v] : values) e.setValue(QString::fromLatin1(k), v);
  return e;
}

// A pane of 320 points on a photo of a real 400 x 300 picture.
struct EvtFixture {
  // Scoped home directory that receives the picture file, so each fixture writes to its own place.
  zvtest::ScopedHome home;
  ZPLibrary library;
  std::shared_ptr<ZPPhoto> photo;
  ZPEffectView pane{&library};
  QStringList alerts;
  // One flag per change the pane asked to record; true means the change joins the current undo
  // step.
  std::vector<bool> recorded;  // joinsCurrent of each change asked
  // When set, the recorder refuses every change, so the pane must store nothing.
  bool refuse = false;
  // Counts photoChanged notifications for this photo only.
  int photoPosts = 0;

  explicit EvtFixture(ZPEffectChain chain = {}) {
    // A gradient: red rises with x, and green rises with y to 254 at row 299. This keeps the
    // picture from being uniform and makes it wider than tall (4:3).
    QImage picture(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 400; ++x) picture.setPixel(x, y, qRgb(x * 255 / 400, y * 255 / 300, 128));
    const QString path = home.file("images/p.png");
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImageWriter(path, "png").write(picture);
    photo = std::make_shared<ZPPhoto>(&library);
    photo->setFileRef(library.fileRefForPath(path));
    photo->setFilterDicts(std::move(chain));
    // Every alert is answered with button 0 and kept as "message | informative text", so tests can
    // compare the exact wording.
    KXAlertHook::setHandler([this](const QString& m, const QString& i, const QStringList&) {
      alerts << m + " | " + i;
      return 0;
    });
    // As the window's undo does, a step it takes marks the library changed.
    pane.setChangeRecorder([this](const std::shared_ptr<ZPPhoto>&, bool joins) {
      recorded.push_back(joins);
      // Only a change that starts a new step marks the library dirty; a joined change adds to the
      // step already counted.
      if (!refuse && !joins) library.markChanged();
      return !refuse;
    });
    QObject::connect(library.notifier(), &ZPLibraryNotifier::photoChanged, library.notifier(),
                     [this](ZPPhoto* changed) {
                       if (changed == photo.get()) ++photoPosts;
                     });
    pane.resize(320, 400);
    pane.setPhoto(photo);
    // A position pad comes once the picture's size, read off the main thread, is there.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !pane.isSizePending(); }, 10000));
  }
  // The handler captures this, so it is cleared before the fixture goes away.
  ~EvtFixture() { KXAlertHook::setHandler({}); }

  // The blocks' titles, top to bottom.
  QStringList titles() const {
    QList<QLabel*> labels;
    for (QLabel* l : pane.controlsView()->findChildren<QLabel*>(QStringLiteral("effectTitle"))) labels << l;
    // findChildren order is not layout order, so the titles are sorted by their y position.
    std::sort(labels.begin(), labels.end(), [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
    QStringList out;
    for (QLabel* l : labels) out << l->text();
    return out;
  }
  template <class T>
  T* control(qint64 tag, int entryIndex = -2) const {
    for (T* w : pane.controlsView()->findChildren<T*>())
      if (w->property("tag").isValid() && w->property("tag").toLongLong() == tag &&
          (entryIndex == -2 || w->property("entryIndex").toInt() == entryIndex))
        return w;
    return nullptr;
  }
  qint64 tagOf(const char* name) const { return ZPFilterCatalogue::shared().tagForFilter(QString::fromLatin1(name)); }
  double number(int entry, const char* key) const {
    const ZPFilterValue* v = photo->filterDicts()[std::size_t(entry)].value(QString::fromLatin1(key));
    // NaN when the key is missing or not a number, so EXPECT_NEAR on it fails.
    return v && std::holds_alternative<double>(*v) ? std::get<double>(*v) : NAN;
  }
  QStringList chainNames() const {
    QStringList names;
    for (const ZPFilterEntry& e : photo->filterDicts()) names << e.filterName();
    return names;
  }
  // Moves a slider to the step nearest a value, as a drag would.
  static void drag(QSlider* s, double value) {
    const double lo = s->property("sliderMin").toDouble(), hi = s->property("sliderMax").toDouble();
    // Maps the value's place in [sliderMin, sliderMax] onto 0…kSliderSteps and rounds. In a 0..1
    // range, 0.3 gives the step nearest 0.3 × kSliderSteps. setValue emits valueChanged, as a real
    // drag does.
    s->setValue(int(std::lround((value - lo) / (hi - lo) * ZPEffectUIManager::kSliderSteps)));
  }
};

// The effect dialog's controls for a photo: number fields beside the sliders, every change let
// through.
struct EvtNumberFields : ZPEffectUIDelegate {
  QWidget host;
  ZPEffectUIManager manager{&host, this};
  // Receives where the laid-out controls end; the degrees test expects it above 0.
  double bottom = 0;

  explicit EvtNumberFields(const std::shared_ptr<ZPPhoto>& photo) {
    host.resize(420, 600);
    manager.setIncludeTextFields(true);
    manager.setPhoto(photo);
    // Builds the controls into host, starting at the top and across its 420 width.
    manager.setFilterUIFrom(0, 420, &bottom);
  }
  // Every undo request is granted, so each edit reaches the photo.
  bool setUndoForFilter(quint64) override { return true; }
  void updatePhotoForFilterChange() override {}
  void updatePhotoForFilterSet() override {}
  QLineEdit* field(qint64 tag) const {
    for (QLineEdit* e : host.findChildren<QLineEdit*>())
      if (e->property("tag").toLongLong() == tag) return e;
    return nullptr;
  }
};

}  // namespace

TEST(ZPEffectView, StandardBlocksShowAppliedValuesOrDefaultsThenTheRest) {
  {
    EvtFixture f(
        {EvtEntry("CIColorControls", {{"inputSaturation", 1.5}}), EvtEntry("CISepiaTone", {{"inputIntensity", 0.25}})});
    // The three standard blocks always come first, then the chain's other filters in chain order.
    EXPECT_EQ(f.titles(), (QStringList{"Color Controls", "Unsharp Mask", "Straighten", "Sepia Tone"}));
    EXPECT_NEAR(ZPEffectUIManager::sliderValue(f.control<QSlider>(0 * 100 + 1)), 1.5, 1e-3);
    // Unsharp Mask is not in the chain, so its radius slider shows the identity, 0.
    EXPECT_NEAR(ZPEffectUIManager::sliderValue(f.control<QSlider>(1 * 100 + 1)), 0.0, 1e-3)
        << "unsharp radius identity";
    EXPECT_NEAR(ZPEffectUIManager::sliderValue(f.control<QSlider>(f.tagOf("CISepiaTone") * 100 + 1)), 0.25, 1e-3);
    // Standard filters can be reset but not removed; category filters both.
    EXPECT_TRUE(f.control<QToolButton>(0));
    // Only Sepia, a category filter, has a remove button; the standard blocks have reset buttons
    // only.
    EXPECT_EQ(f.pane.controlsView()->findChildren<QToolButton*>("removeEffect").size(), 1);
    EXPECT_EQ(f.control<QToolButton>(f.tagOf("CISepiaTone"))->parent(), f.pane.controlsView());
    // Category filters' tags start at 3000, above the standard filters' 0, 1 and 2.
    EXPECT_GE(f.tagOf("CISepiaTone"), 3000);
    // Each of the four blocks takes at least 38 points.
    EXPECT_GE(f.pane.controlsView()->height(), 4 * 38);
  }
  {
    // Read in this order from a library: no standard block shows the later entry.
    EvtFixture f({EvtEntry("CISepiaTone"), EvtEntry("CIColorControls", {{"inputSaturation", 0.5}})});
    EXPECT_EQ(f.titles(),
              (QStringList{"Color Controls", "Unsharp Mask", "Straighten", "Sepia Tone", "Color Controls"}));
    // The standard block has no entry (entryIndex -1) and shows the default 1.0. The later Color
    // Controls entry (index 1) gets its own block showing 0.5.
    EXPECT_NEAR(ZPEffectUIManager::sliderValue(f.control<QSlider>(1, -1)), 1.0, 1e-3);
    EXPECT_NEAR(ZPEffectUIManager::sliderValue(f.control<QSlider>(1, 1)), 0.5, 1e-3);
  }
  {
    // Hostile chains: unknown filters and wrong kinds build no block and break nothing.
    EvtFixture f(
        {EvtEntry("CINoSuchFilter", {{"inputRadius", 3.0}}), EvtEntry(""),
         EvtEntry("CITwirlDistortion", {{"inputCenter", 5.0}, {"inputAngle", QString("x")}, {"inputRadius", NAN}})});
    // The unknown name and the empty name build no block; the twirl with bad values still builds
    // one.
    EXPECT_EQ(f.titles(), (QStringList{"Color Controls", "Unsharp Mask", "Straighten", "Twirl Distortion"}));
    KXCoordinateView* pad = f.control<KXCoordinateView>(f.tagOf("CITwirlDistortion") * 100 + 1);
    ASSERT_TRUE(pad);
    // inputCenter was given a plain number, not a vector, so the pad sits at 0.
    EXPECT_EQ(pad->x(), 0.0);
  }
  {
    // No photo, or a photo whose file is lost: no controls at all.
    EvtFixture f;
    // Clearing the photo removes every block and collapses the controls view to zero height.
    f.pane.setPhoto(nullptr);
    EXPECT_TRUE(f.titles().isEmpty());
    EXPECT_EQ(f.pane.controlsView()->height(), 0);
  }
}

TEST(ZPEffectView, MovingAStandardSliderInsertsItsEntryInStandardOrder) {
  EvtFixture f({EvtEntry("CIColorControls"), EvtEntry("CISepiaTone")});
  // Unsharp Mask was absent; moving its slider inserts it between Color Controls and Sepia.
  EvtFixture::drag(f.control<QSlider>(1 * 100 + 1), 7.0);  // unsharp radius
  EXPECT_EQ(f.chainNames(), (QStringList{"CIColorControls", "CIUnsharpMask", "CISepiaTone"}));
  EXPECT_NEAR(f.number(1, "inputRadius"), 7.0, 0.02);
  // The inputs not moved take their identity values, so the new entry changes nothing beyond the
  // radius.
  EXPECT_NEAR(f.number(1, "inputIntensity"), 0.0, 1e-9) << "the other inputs start from their identity";
  EXPECT_GE(f.photoPosts, 1);
  EXPECT_TRUE(f.library.isDirty());
  // The Sepia block now edits the entry one further on.
  EvtFixture::drag(f.control<QSlider>(f.tagOf("CISepiaTone") * 100 + 1), 0.3);
  EXPECT_NEAR(f.number(2, "inputIntensity"), 0.3, 1e-3);
  // Straighten goes after the other two standard filters, still before Sepia.
  EvtFixture::drag(f.control<QSlider>(2 * 100 + 1), 0.1);
  EXPECT_EQ(f.chainNames(), (QStringList{"CIColorControls", "CIUnsharpMask", "CIStraightenFilter", "CISepiaTone"}));
}

TEST(ZPEffectView, ValuesTakeTheirInputsKind) {
  EvtFixture f({EvtEntry("CIKaleidoscope")});
  const qint64 tag = f.tagOf("CIKaleidoscope");
  // 3.7 is stored as 3, not 4, because the count input takes whole numbers.
  EvtFixture::drag(f.control<QSlider>(tag * 100 + 1), 3.7);  // count: a whole number
  EXPECT_EQ(f.number(0, "inputCount"), 3.0);
  // The angle's slider shows degrees to the person using it.
  QSlider* angle = f.control<QSlider>(tag * 100 + 3);
  // The angle is stored in radians; π/4 is shown as 45.0° in the tooltip.
  EvtFixture::drag(angle, M_PI / 4);
  EXPECT_TRUE(angle->toolTip().contains(QStringLiteral("45.0°"))) << qPrintable(angle->toolTip());
  // The pad stores the normalised position it shows.
  KXCoordinateView* pad = f.control<KXCoordinateView>(tag * 100 + 2);
  pad->setX(0.5);
  pad->setY(-0.25);
  // Setting the pad's x and y does not store anything by itself; changeCoordinate copies them into
  // inputCenter.
  f.pane.uiManager()->changeCoordinate(pad);
  const ZPFilterValue* v = f.photo->filterDicts()[0].value("inputCenter");
  EXPECT_EQ(std::get<ZPFilterVector>(*v), (ZPFilterVector{0.5, -0.25}));
}

TEST(ZPEffectView, AFilterTwiceInAChainHasEachBlockEditItsOwnEntry) {
  EvtFixture f(
      {EvtEntry("CISepiaTone", {{"inputIntensity", 0.2}}), EvtEntry("CISepiaTone", {{"inputIntensity", 0.8}})});
  const qint64 tag = f.tagOf("CISepiaTone");
  // The second Sepia block's slider edits entry 1 only; entry 0 keeps 0.2.
  EvtFixture::drag(f.control<QSlider>(tag * 100 + 1, 1), 0.5);
  EXPECT_NEAR(f.number(0, "inputIntensity"), 0.2, 1e-9);
  EXPECT_NEAR(f.number(1, "inputIntensity"), 0.5, 1e-3);
  // Its remove button removes that entry too.
  for (QToolButton* b : f.pane.controlsView()->findChildren<QToolButton*>("removeEffect"))
    if (b->property("entryIndex").toInt() == 1) b->click();
  ASSERT_EQ(f.photo->filterDicts().size(), 1u);
  EXPECT_NEAR(f.number(0, "inputIntensity"), 0.2, 1e-9);
}

TEST(ZPEffectView, ChangesPassTheOneGateAndJoinWhileTheSameFilterMoves) {
  EvtFixture f({EvtEntry("CIColorControls"), EvtEntry("CISepiaTone")});
  EvtFixture::drag(f.control<QSlider>(0 * 100 + 1), 1.2);
  EvtFixture::drag(f.control<QSlider>(0 * 100 + 1), 1.3);
  EvtFixture::drag(f.control<QSlider>(f.tagOf("CISepiaTone") * 100 + 1), 0.4);
  f.pane.reset();
  EXPECT_TRUE(f.photo->filterDicts().empty());
  EvtFixture::drag(f.control<QSlider>(0 * 100 + 1), 0.7);
  // Trace of the recorded flags: saturation to 1.2 starts a step (false). Saturation to 1.3 is the
  // same filter, so it joins (true). Sepia starts a new step (false). The reset is its own step
  // (false). Saturation after the reset starts another step (false).
  EXPECT_EQ(f.recorded, (std::vector<bool>{false, true, false, false, false}));
  // A refused change stores nothing and refreshes nothing.
  f.refuse = true;
  const int posts = f.photoPosts;
  const ZPEffectChain before = f.photo->filterDicts();
  // Input index 2 of Color Controls, a slider not moved before.
  EvtFixture::drag(f.control<QSlider>(0 * 100 + 2), 0.5);
  f.pane.addEffect(f.tagOf("CIBloom"));
  f.pane.reset();
  EXPECT_EQ(f.photo->filterDicts(), before);
  EXPECT_EQ(f.photoPosts, posts);
  // Only the refused addEffect raises an alert; the refused slider move and the refused reset stay
  // silent.
  EXPECT_EQ(f.alerts.size(), 1);
  EXPECT_EQ(f.alerts.value(0), "Can't add effect. | I can't add the filter \"Bloom\". An unknown error occurred.");
}

TEST(ZPEffectView, AddingRevertingAndRemovingFilters) {
  EvtFixture f({EvtEntry("CISepiaTone", {{"inputIntensity", 0.3}})});
  // A filter already in the chain cannot be added a second time through addEffect.
  f.pane.addEffect(f.tagOf("CISepiaTone"));
  EXPECT_EQ(f.alerts.value(0),
            "Can't add effect. | I can't add the filter \"Sepia Tone\". It is already applied to this photo.");
  // A new category filter goes to the end of the chain, its center starting at {0, 0}.
  f.pane.addEffect(f.tagOf("CITwirlDistortion"));
  EXPECT_EQ(f.chainNames(), (QStringList{"CISepiaTone", "CITwirlDistortion"}));
  EXPECT_EQ(std::get<ZPFilterVector>(*f.photo->filterDicts()[1].value("inputCenter")), (ZPFilterVector{0, 0}));
  EXPECT_EQ(f.titles().last(), "Twirl Distortion");
  // The button tagged with Sepia's tag on entry 0 is its reset button.
  f.control<QToolButton>(f.tagOf("CISepiaTone"), 0)->click();  // reset
  EXPECT_NEAR(f.number(0, "inputIntensity"), 0.0, 1e-9) << "reset to the identity";
  // Reset keeps a key that has neither identity nor default value.
  ZPFilterEntry e("CIColorControls");
  e.setValue("inputExtra", 4.0);
  // setDefaults fills inputContrast with its default 1.0 and leaves inputExtra at 4.0.
  ZPEffectUIManager::setDefaults(e, *ZPFilterCatalogue::shared().description("CIColorControls"));
  EXPECT_EQ(std::get<double>(*e.value("inputExtra")), 4.0);
  EXPECT_EQ(std::get<double>(*e.value("inputContrast")), 1.0);
}

TEST(ZPEffectView, EffectSetsAreCopiesEitherWay) {
  ZPEffectSets::shared().sets().clear();
  EvtFixture f;
  // Mode 1 saves the photo's effects as a set; with an empty chain it alerts and saves nothing.
  f.pane.applySet(1, {});
  EXPECT_EQ(
      f.alerts.value(0),
      "Can't save effect set. | The photo doesn't have any applied effects, so I can't save them as an effect set.");
  EXPECT_TRUE(ZPEffectSets::shared().sets().isEmpty());

  f.photo->setFilterDicts({EvtEntry("CISepiaTone", {{"inputIntensity", 0.6}})});
  f.pane.setNameForNewSet([] { return QStringLiteral("Warm"); });
  // A set named WARM already exists; saving "Warm" replaces it rather than adding a second set.
  ZPEffectSets::shared().sets().insert("WARM", {});
  f.pane.applySet(1, {});
  ASSERT_EQ(ZPEffectSets::shared().sets().keys(), QStringList{"Warm"}) << "replaces a name equal but for case";
  EXPECT_TRUE(ZPEffectSets::shared().isDirty());
  // Rebuilds the blocks for the chain that setFilterDicts replaced.
  f.pane.setFilterUI();
  EvtFixture::drag(f.control<QSlider>(f.tagOf("CISepiaTone") * 100 + 1), 0.1);
  // Editing the photo after saving leaves the saved set at 0.6, so the set holds its own copy.
  EXPECT_EQ(std::get<double>(*ZPEffectSets::shared().sets()["Warm"][0].value("inputIntensity")), 0.6);

  EvtFixture other;
  // Mode 3 applies the named set to another photo.
  other.pane.applySet(3, "Warm");
  ASSERT_EQ(other.chainNames(), QStringList{"CISepiaTone"});
  EvtFixture::drag(other.control<QSlider>(other.tagOf("CISepiaTone") * 100 + 1), 0.9);
  EXPECT_EQ(std::get<double>(*ZPEffectSets::shared().sets()["Warm"][0].value("inputIntensity")), 0.6);
  // Editing the applied copy changes neither the set nor the first photo's entry.
  EXPECT_NEAR(f.number(0, "inputIntensity"), 0.1, 1e-3);
  // An unknown set name leaves the chain as it was.
  other.pane.applySet(3, "Gone");
  EXPECT_EQ(other.chainNames(), QStringList{"CISepiaTone"});
  // The set store is shared across tests, so it is emptied and marked clean here.
  ZPEffectSets::shared().sets().clear();
  ZPEffectSets::shared().setDirty(false);
}

TEST(ZPEffectUIManager, PadFieldsKeepTheProportionsAndStayInTheColumn) {
  struct Case {
    QSize image;
    double column;
    QSize field;
  };
  // Worked case, 400 x 300 in a column of 70: the width is capped at 64, and 64 × 3/4 gives 48.
  // For 1000 x 600 in 100, the width is 94 and 94 × 0.6 gives 56.
  const std::vector<Case> cases = {
      {{300, 400}, 199, {53, 71}},    // portrait: always 71 high
      {{400, 300}, 199, {94, 71}},    // the column's height would be 149: too tall, 71 high
      {{400, 300}, 80, {74, 55}},     // 60 high fits, but 80 wide is past the column's 74
      {{400, 300}, 90, {84, 63}},     // 67 high fits; 89 wide is past 84
      {{1000, 600}, 100, {94, 56}},   // 60 high fits, narrowed to the column
      {{4000, 500}, 199, {193, 24}},  // a panorama: 71 high would be 568 wide
      {{400, 300}, 70, {64, 48}},
  };
  for (const Case& c : cases) {
    const QSize got = ZPEffectUIManager::padFieldSize(c.image, c.column);
    EXPECT_EQ(got, c.field) << c.image.width() << "x" << c.image.height() << " in " << c.column;
    // In every case, the field plus the inset on both sides fits the column.
    EXPECT_LE(got.width() + 2 * ZPEffectUIManager::kPadInset, c.column);
    EXPECT_LE(got.height(), 71);
  }
}

TEST(ZPEffectUIManager, NumberFieldsShowDegreesAndPairWithTheirSliders) {
  EvtFixture f({EvtEntry("CITwirlDistortion"), EvtEntry("CIVignetteEffect")});
  EvtNumberFields controls(f.photo);
  ZPEffectUIManager& manager = controls.manager;
  const double y = controls.bottom;
  // Input index 3 of the twirl is its angle.
  QLineEdit* field = controls.field(f.tagOf("CITwirlDistortion") * 100 + 3);
  ASSERT_TRUE(field);
  // The default, π radians, is shown in degrees with three decimals.
  EXPECT_EQ(field->text(), "180.000") << "the default angle, π, in degrees";
  field->setText("45");
  manager.controlTextDidBeginEditing(field);
  // Ending the edit is what stores the typed value; setText alone does not.
  manager.controlTextDidEndEditing(field);
  EXPECT_NEAR(std::get<double>(*f.photo->filterDicts()[0].value("inputAngle")), M_PI / 4, 2e-3);
  auto* slider = qobject_cast<QSlider*>(ZPEffectUIManager::findPairedControl(field));
  ASSERT_TRUE(slider);
  EXPECT_NEAR(ZPEffectUIManager::sliderValue(slider), M_PI / 4, 2e-3);
  // The pairing goes both ways: field to slider and slider to field.
  EXPECT_EQ(ZPEffectUIManager::findPairedControl(slider), field);
  EXPECT_GT(y, 0);
}

// A value typed into a number field is stored as typed, limited to the slider's range, and the
// field goes on showing it; the slider moves to the nearest step.
TEST(ZPEffectUIManager, TypedValuesAreStoredAsTypedWithinTheSlidersRange) {
  struct Case {
    const char* filter;
    const char* key;
    const char* typed;
    double stored;  // in the input's units (radians for angles)
    const char* shown;
  };
  const std::vector<Case> cases = {
      {"CIStraightenFilter", "inputAngle", "1", M_PI / 180, "1"},
      {"CIStraightenFilter", "inputAngle", "10", 10 * M_PI / 180, "10"},
      {"CIStraightenFilter", "inputAngle", "-0.5", -0.5 * M_PI / 180, "-0.5"},
      {"CIUnsharpMask", "inputRadius", "12.345", 12.345, "12.345"},
      {"CIUnsharpMask", "inputIntensity", "0.333", 0.333, "0.333"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " " + c.typed);
    EvtFixture f({EvtEntry(QString::fromLatin1(c.filter))});
    EvtNumberFields controls(f.photo);
    controls.host.show();
    const FilterDescription* d = ZPFilterCatalogue::shared().description(QString::fromLatin1(c.filter));
    ASSERT_TRUE(d);
    // The field's tag is the filter's tag times 100 plus the index of the key in its inputs.
    QLineEdit* field = controls.field(f.tagOf(c.filter) * 100 + d->inputKeys().indexOf(QString::fromLatin1(c.key)));
    ASSERT_TRUE(field);
    field->setFocus();
    // Ctrl+A selects the old text so that the typed characters replace it.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, QString::fromLatin1(c.typed));
    QTest::keyClick(field, Qt::Key_Return);
    QApplication::processEvents();
    // An exact match: the value is stored as typed, not snapped to a slider step.
    EXPECT_DOUBLE_EQ(f.number(0, c.key), c.stored);
    // The field keeps the typed text instead of the slider's rounded value.
    EXPECT_EQ(field->text(), QString::fromLatin1(c.shown));
    auto* slider = qobject_cast<QSlider*>(ZPEffectUIManager::findPairedControl(field));
    ASSERT_TRUE(slider);
    const double lo = slider->property("sliderMin").toDouble(), hi = slider->property("sliderMax").toDouble();
    // The slider lands within one step of the stored value.
    EXPECT_NEAR(ZPEffectUIManager::sliderValue(slider), c.stored, (hi - lo) / ZPEffectUIManager::kSliderSteps);
  }
}

TEST(ZPEffectView, PaneAsAPersonSeesIt) {
  EvtFixture f({EvtEntry("CIColorControls", {{"inputSaturation", 1.4}}), EvtEntry("CISepiaTone"),
                EvtEntry("CITwirlDistortion", {{"inputCenter", ZPFilterVector{0.5, 0.5}}})});
  // Set to the detail panel's width; the height is whatever the pane asks for.
  f.pane.resize(300, f.pane.sizeHint().height());  // the detail panel's width
  f.pane.show();
  QApplication::processEvents();
  const QImage shot = f.pane.grab().toImage();
  // The screenshot is written only when ZV_EFFECTS_SHOT names a directory.
  if (const QByteArray dir = qgetenv("ZV_EFFECTS_SHOT"); !dir.isEmpty())
    shot.save(QString::fromLocal8Bit(dir) + "/pane.png");
  // The twirl's pad stands in the value column with the picture's proportions, its marker up
  // and to the right of the centre.
  KXCoordinateView* pad = f.control<KXCoordinateView>(f.tagOf("CITwirlDistortion") * 100 + 1);
  ASSERT_TRUE(pad);
  EXPECT_LE(pad->geometry().right(), f.pane.controlsView()->width());
  // The pad's field keeps the picture's 4:3 shape.
  EXPECT_NEAR(double(pad->field().width()) / pad->field().height(), 4.0 / 3.0, 0.1);
  // Every title is drawn: its area holds dark text pixels.
  for (QLabel* title : f.pane.controlsView()->findChildren<QLabel*>("effectTitle")) {
    // Moves the title's rectangle from controls-view coordinates into the pane's, where the shot
    // was taken.
    const QRect r = title->geometry().translated(f.pane.controlsView()->pos());
    int dark = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) dark += qGray(shot.pixel(x, y)) < 100;
    EXPECT_GT(dark, 10) << qPrintable(title->text());
  }
}
