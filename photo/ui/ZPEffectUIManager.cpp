/*
 * Builds the controls that edit a photo's filter entries inside a container widget and stores
 * their changes back into the photo's chain. addFilterControl lays out one block per entry: a
 * title row, then a slider with an optional text field, a colour well or a coordinate pad for each
 * input, moving the caller's position down. Each control carries properties (a tag of filter tag ×
 * 100 plus input index, the entry index, the slider range, an angle flag) from which the change
 * handlers find their entry through effectChangeSetup. That function asks the delegate's
 * setUndoForFilter before any change and may insert a new entry; afterwards the delegate hears
 * updatePhotoForFilterChange or updatePhotoForFilterSet.
 */
#include "ZPEffectUIManager.h"

#include <QApplication>
#include <QColorDialog>
#include <QDoubleValidator>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "KXAlertHook.h"
#include "KXCoordinateView.h"
#include "ZPEffectUIDelegate.h"
#include "ZPFilterCatalogue.h"
#include "ZPPhoto.h"

namespace {

// Degrees in one radian: angles are stored in radians and shown in degrees.
constexpr double kEumDegreesPerRadian = 57.29577951308232;
// Names of the dynamic properties through which each control carries its tag, entry index, slider
// range, angle flag and current colour.
const char* const kEumTag = "tag";
const char* const kEumEntryIndex = "entryIndex";
const char* const kEumMin = "sliderMin";
const char* const kEumMax = "sliderMax";
const char* const kEumAngle = "isAngle";
const char* const kEumColor = "wellColor";

// Input controls use 85 % of the application font's size, but never less than 6 points.
QFont EumSmallFont(bool bold) {
  QFont f = QApplication::font();
  f.setPointSizeF(std::max(6.0, f.pointSizeF() * 0.85));
  f.setBold(bold);
  return f;
}

// The height of one line in the small font, used to centre titles and labels on their controls.
int EumSmallHeight() {
  return QFontMetrics(EumSmallFont(false)).size(Qt::TextSingleLine, QStringLiteral(" ")).height();
}

// An absent or non-numeric value reads as 0.
double EumNumber(const std::optional<FilterValue>& v) {
  return v && std::holds_alternative<double>(*v) ? std::get<double>(*v) : 0.0;
}

// The value an input starts from: its identity, else its default.
std::optional<FilterValue> EumInitial(const FilterAttribute& a) { return a.identity ? a.identity : a.defaultValue; }

// Always three decimals with a dot, whatever the user's locale: 0.5 shows as "0.500".
QString EumNumberText(double v) { return QLocale::c().toString(v, 'f', 3); }

bool EumIsAngle(const FilterAttribute& a) { return a.type == FilterKeys::kTypeAngle; }

// Places the value by its fraction of the real range, clamped to the ends: on a range 0…2, the
// value 0.5 goes to a quarter of kSliderSteps. An empty or inverted range gives position 0.
// Signals are blocked so that setting the position doesn't run changeValue and store again.
void EumSetSliderValue(QSlider* slider, double value) {
  const double lo = slider->property(kEumMin).toDouble(), hi = slider->property(kEumMax).toDouble();
  const double t = hi > lo ? std::clamp((value - lo) / (hi - lo), 0.0, 1.0) : 0.0;
  const QSignalBlocker block(slider);
  slider->setValue(int(std::lround(t * ZPEffectUIManager::kSliderSteps)));
}

// Appends the current value to the slider's base tooltip: angles in degrees with one decimal,
// other values with two.
void EumShowValueInTip(QSlider* slider) {
  const double v = ZPEffectUIManager::sliderValue(slider);
  const QString base = slider->property("baseTip").toString();
  const QString value = slider->property(kEumAngle).toBool()
                            ? QStringLiteral("%1°").arg(v * kEumDegreesPerRadian, 0, 'f', 1)
                            : QStringLiteral("%1").arg(v, 0, 'f', 2);
  slider->setToolTip(base + QStringLiteral(" (") + value + QStringLiteral(")"));
}

// A slider is as tall as the style wants it for its handle (its size hint, from the style's
// slider thickness), never lower than the usual 15 points: a style with a large handle
// (Adwaita's) would otherwise show it cut in half.
int EumSliderHeight(const QSlider* slider) { return std::max(15, slider->sizeHint().height()); }

// Each component is clamped to 0…1, and the colour is always opaque.
QColor EumQColor(const ZPFilterColor& c) {
  return QColor::fromRgbF(float(std::clamp(c.red, 0.0, 1.0)), float(std::clamp(c.green, 0.0, 1.0)),
                          float(std::clamp(c.blue, 0.0, 1.0)), 1.0f);
}

// The colour is kept in a property for the colour dialog and changeColor, and a style sheet paints
// it as the button's background.
void EumPaintWell(QPushButton* well, const QColor& color) {
  well->setProperty(kEumColor, color);
  well->setStyleSheet(
      QStringLiteral("QPushButton { background-color: %1; border: 1px solid #808080; }").arg(color.name()));
}

}  // namespace

// Layout state passed through the controls of one block: the input being built and the entry it
// edits, the current origin and sizes, the tag, and the block's first and last text fields for the
// tab order.
struct ZPEffectUIManager::Parms {
  const FilterAttribute* attribute = nullptr;
  const ZPFilterEntry* values = nullptr;
  QString key;
  double x = 0, y = 0, width = 0, height = 0;
  // The value column's width; labels take the 120 points to its left.
  double valueWidth = 0;
  qint64 tag = 0;
  // -1 when the block shows no entry of the photo, so changes find or add the filter's entry by
  // name.
  int entryIndex = -1;
  QLineEdit* firstKeyView = nullptr;
  QLineEdit* lastKeyView = nullptr;
  QString filterDisplayName;
  // Where the row's controls end when a control beside the one answered reaches lower.
  double rowBottom = 0;
};

ZPEffectUIManager::ZPEffectUIManager(QWidget* containerView, ZPEffectUIDelegate* delegate, QObject* parent)
    : QObject(parent), m_container(containerView), m_delegate(delegate) {}

// Inverts the position mapping: on a range −1…1, position kSliderSteps/2 gives −1 + 2 × 0.5 = 0.
double ZPEffectUIManager::sliderValue(const QAbstractSlider* slider) {
  const double lo = slider->property(kEumMin).toDouble(), hi = slider->property(kEumMax).toDouble();
  return lo + (hi - lo) * double(slider->value()) / kSliderSteps;
}

qint64 ZPEffectUIManager::tagForFilter(const QString& name) const {
  return ZPFilterCatalogue::shared().tagForFilter(name);
}

const ZPFilterEntry* ZPEffectUIManager::entryAt(int index) const {
  // Null without a photo or for an index outside the chain.
  if (!m_photo || index < 0 || index >= int(m_photo->filterDicts().size())) return nullptr;
  return &m_photo->filterDicts()[std::size_t(index)];
}

// Fits the picture's proportions into the pad. A tall picture gets kPadMaxSide as its height. A
// wide one takes the height the value column's width gives if that lies within
// kPadMinSide…kPadMaxSide, else kPadMaxSide. A size with no area gives an empty QSize.
QSize ZPEffectUIManager::padFieldSize(const QSize& image, double valueWidth) {
  const double wi = image.width(), hi = image.height();
  if (wi <= 0 || hi <= 0) return {};
  int w = 0, h = 0;
  if (hi > wi) {
    h = kPadMaxSide;
    w = int(std::floor(wi * kPadMaxSide / hi));
  } else {
    h = int(std::floor(valueWidth * hi / wi));
    if (h >= kPadMinSide && h <= kPadMaxSide) {
      w = int(std::floor(h * wi / hi));
    } else {
      h = kPadMaxSide;
      w = int(std::floor(wi * kPadMaxSide / hi));
    }
  }
  // A very wide picture would give a field wider than the value column: the column wins and
  // the height follows the picture's proportions.
  const int room = int(std::floor(valueWidth - 2 * kPadInset));
  // room > 0 keeps a column narrower than its insets from squeezing the field, and each side ends
  // at least 1.
  if (w > room && room > 0) {
    w = room;
    h = std::max(1, int(std::floor(w * hi / wi)));
  }
  return QSize(std::max(1, w), std::max(1, h));
}

// Blocks start at x 1 with a 120-point label column before the values. An entryIndex outside the
// chain leaves the block on no entry (-1).
void ZPEffectUIManager::addFilterControl(const FilterDescription& d, int entryIndex, double width, double* position,
                                         qint64 tag) {
  if (!m_container || !position) return;
  Parms p;
  p.values = entryAt(entryIndex);
  p.entryIndex = p.values ? entryIndex : -1;
  p.x = 1;
  p.y = *position;
  p.width = width - 1;
  p.valueWidth = width - 121;
  p.tag = tag;
  p.filterDisplayName = d.displayName;
  if (m_includeCommonControls) addCommonControls(p, d);
  // Each input's tag is the filter tag times 100 plus its position among the inputs: the third
  // input of filter 12 gets 1202, and the handlers split it again with / 100 and % 100.
  const qint64 base = tag * 100;
  const double half = std::floor(width * 0.5);
  QSize imageSize;
  bool imageSizeFetched = false;
  bool previousWasPad = false;
  double pairTop = 0, pairBottom = 0;
  // d.inputs is indexed by the position in inputKeys, so the two must list the inputs in the same
  // order.
  const QStringList keys = d.inputKeys();
  for (int i = 0; i < keys.size(); ++i) {
    const FilterAttribute& a = d.inputs[std::size_t(i)];
    // Image inputs, booleans and inputs without a class get no control.
    if (a.className.isEmpty() || a.className == FilterKeys::kClassImage || a.type == FilterKeys::kTypeBoolean) continue;
    p.attribute = &a;
    p.key = a.key;
    p.tag = base + i;
    QWidget* control = nullptr;
    bool isPad = false;
    if (a.className == FilterKeys::kClassNumber) {
      control = addSlider(p);
    } else if (a.type == FilterKeys::kTypeOpaqueColor || a.className == FilterKeys::kClassColor) {
      control = addColorWell(p);
    } else if (a.className == FilterKeys::kClassVector) {
      // The photo's size is fetched once per block, and only when a vector input comes.
      // renderedSize is asked only when m_readsHeaders is set; otherwise only a size already known
      // is used, and m_sizeWanted is set when there is none and the file isn't lost.
      if (!imageSizeFetched) {
        imageSize = !m_photo ? QSize() : m_readsHeaders ? m_photo->renderedSize() : m_photo->knownRenderedSize();
        imageSizeFetched = true;
        if (imageSize.isEmpty() && m_photo && !m_readsHeaders && !m_photo->isFileLost()) m_sizeWanted = true;
      }
      // Without a known size the vector input gets no control at all.
      if (imageSize.width() > 0 && imageSize.height() > 0) {
        // With text fields, two vector inputs in a row share one row: the second pad goes into the
        // right half, at the first pad's top.
        const bool pairs = m_includeTextFields && previousWasPad;
        if (pairs) {
          p.x = half;
          p.width = width - half;
          p.valueWidth = (width - half) - 120;
          p.y = pairTop;
        }
        control = addCoordinate(p, imageSize);
        isPad = true;
        if (control) addLabel(p, control->geometry(), p.x);
        // The row after a pair starts 8 points below the lower of the two pads, and the next pad
        // starts a new pair.
        if (pairs) {
          // Back to the block's column; the next row starts below the taller pad.
          pairBottom = std::max(pairBottom, double(control->geometry().bottom() + 1));
          p.x = 1;
          p.width = width - 1;
          p.valueWidth = width - 121;
          p.y = pairBottom + 8;
          previousWasPad = false;
          continue;
        }
        // A pad that may start a pair records its top and bottom for a second pad beside it.
        pairTop = p.y;
        pairBottom = control->geometry().bottom() + 1;
      }
    }
    if (!control) continue;
    if (!isPad) addLabel(p, control->geometry(), p.x);
    previousWasPad = isPad;
    // The next row starts 8 points below this control, or below a taller slider beside its field.
    p.y = std::max(double(control->geometry().bottom() + 1), p.rowBottom) + 8;
    p.rowBottom = 0;
  }
  // Tab from the block's last field wraps round to its first.
  if (m_includeTextFields && p.firstKeyView && p.lastKeyView && p.firstKeyView != p.lastKeyView)
    QWidget::setTabOrder(p.lastKeyView, p.firstKeyView);
  *position = p.y;
}

// The title row: a separator line, a disabled info button whose tooltip holds the description, a
// reset button, a remove button, and the bold title filling the room left of the buttons. It moves
// p.y 38 points down.
void ZPEffectUIManager::addCommonControls(Parms& p, const FilterDescription& d) {
  const int x = int(p.x), y = int(p.y), w = int(p.width);
  auto* separator = new QFrame(m_container);
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Sunken);
  separator->setGeometry(x, y, w, 5);
  separator->show();

  auto* info = new QToolButton(m_container);
  info->setText(QStringLiteral("?"));
  info->setEnabled(false);
  info->setGeometry(x + w - 25, y + 10, 25, 25);
  info->setToolTip(d.description.isEmpty() ? QStringLiteral("%1 — No description available").arg(d.displayName)
                                           : d.description);
  info->show();

  auto* reset = new QToolButton(m_container);
  reset->setText(QStringLiteral("⬅"));
  reset->setFont(EumSmallFont(false));
  reset->setAutoRaise(true);
  reset->setGeometry(x + w - 56, y + 13, 25, 17);
  reset->setToolTip(QStringLiteral("Reset this effect to the default settings"));
  // The buttons carry the filter tag and entry index and read them only when clicked, so
  // effectChangeSetup can still shift the index when an entry is inserted above.
  reset->setProperty(kEumTag, p.tag);
  reset->setProperty(kEumEntryIndex, p.entryIndex);
  reset->setObjectName(QStringLiteral("resetEffect"));
  connect(reset, &QToolButton::clicked, this, [this, reset] {
    revertEffect(reset->property(kEumTag).toLongLong(), reset->property(kEumEntryIndex).toInt());
  });
  reset->show();
  int leftmost = x + w - 56;

  // Tags below 1000 get no remove button, and the reset button stays the leftmost.
  if (p.tag >= 1000) {
    auto* remove = new QToolButton(m_container);
    remove->setText(QStringLiteral("−"));
    remove->setAutoRaise(true);
    remove->setGeometry(x + w - 80, y + 13, 25, 17);
    remove->setToolTip(QStringLiteral("Remove this effect"));
    remove->setProperty(kEumTag, p.tag);
    remove->setProperty(kEumEntryIndex, p.entryIndex);
    remove->setObjectName(QStringLiteral("removeEffect"));
    connect(remove, &QToolButton::clicked, this, [this, remove] {
      deleteEffect(remove->property(kEumTag).toLongLong(), remove->property(kEumEntryIndex).toInt());
    });
    remove->show();
    leftmost = x + w - 80;
  }

  const int fontHeight = EumSmallHeight();
  auto* title = new QLabel(d.displayName, m_container);
  title->setFont(EumSmallFont(true));
  // The title is centred on the 17-point button row and ends 6 points before the leftmost button.
  title->setGeometry(x, y + 13 + int(std::floor((17 - fontHeight) / 2.0)), std::max(0, leftmost - x - 6), fontHeight);
  title->setObjectName(QStringLiteral("effectTitle"));
  title->show();
  p.y += 38;
}

QWidget* ZPEffectUIManager::addSlider(Parms& p) {
  const FilterAttribute& a = *p.attribute;
  // Starts from the entry's stored number when it is finite, else from the input's identity or
  // default, or 0 when it has neither.
  double value = EumNumber(EumInitial(a));
  if (p.values)
    if (const ZPFilterValue* v = p.values->value(p.key))
      if (const double* d = std::get_if<double>(v); d && std::isfinite(*d)) value = *d;
  const int x = int(p.x), y = int(p.y), vw = int(p.valueWidth);
  auto* slider = new QSlider(Qt::Horizontal, m_container);
  // The slider's integer positions cover 0…kSliderSteps; the real range is kept in properties for
  // sliderValue and EumSetSliderValue.
  slider->setRange(0, kSliderSteps);
  slider->setProperty(kEumMin, a.sliderMin);
  slider->setProperty(kEumMax, a.sliderMax);
  slider->setProperty(kEumAngle, EumIsAngle(a));
  slider->setProperty(kEumTag, p.tag);
  slider->setProperty(kEumEntryIndex, p.entryIndex);
  slider->setProperty("baseTip", a.description);
  EumSetSliderValue(slider, value);
  EumShowValueInTip(slider);
  connect(slider, &QSlider::valueChanged, this, [this, slider] { changeValue(slider); });
  QWidget* control = slider;
  if (m_includeTextFields) {
    auto* field = new QLineEdit(m_container);
    field->setFont(EumSmallFont(false));
    // The field takes the last 72 points of the value column, and the slider the rest, less a
    // 6-point gap.
    field->setGeometry(x + 120 + vw - 72, y, 72, 19);
    const int sliderWidth = std::max(10, vw - 78);
    const int sliderHeight = EumSliderHeight(slider);
    // A slider no taller than 17 sits 2 points below the row's top, beside the 19-point field.
    if (sliderHeight <= 17) {
      slider->setGeometry(x + 120, y + 2, sliderWidth, sliderHeight);
    } else {
      // A slider taller than the field sets the row's height; the field stands centred on it.
      slider->setGeometry(x + 120, y, sliderWidth, sliderHeight);
      field->move(field->x(), y + (sliderHeight - 19) / 2);
      p.rowBottom = y + sliderHeight;
    }
    const bool angle = EumIsAngle(a);
    const double f = angle ? kEumDegreesPerRadian : 1.0;
    // Any number may be typed: one outside the slider's range is limited to it when the edit
    // ends. A validator bounded to the range would call such a number unfinished, and the end
    // of the edit (Return, Tab, leaving the field) would never come.
    auto* validator = new QDoubleValidator(field);
    validator->setDecimals(3);
    validator->setNotation(QDoubleValidator::StandardNotation);
    validator->setLocale(QLocale::c());
    field->setValidator(validator);
    field->setText(EumNumberText(value * f));
    field->setProperty(kEumTag, p.tag);
    field->setProperty(kEumEntryIndex, p.entryIndex);
    field->setProperty(kEumAngle, angle);
    // The range in the tooltip is converted to degrees for angles.
    field->setToolTip(angle ? QStringLiteral("%1 Values from %2° to %3°")
                                  .arg(a.description)
                                  .arg(a.sliderMin * 180 / M_PI, 0, 'f', 2)
                                  .arg(a.sliderMax * 180 / M_PI, 0, 'f', 2)
                            : QStringLiteral("%1 Values from %2 to %3")
                                  .arg(a.description)
                                  .arg(a.sliderMin, 0, 'f', 2)
                                  .arg(a.sliderMax, 0, 'f', 2));
    // textEdited comes only from typing, not from setText, so controlTextDidEndEditing stores only
    // what the user typed.
    connect(field, &QLineEdit::textEdited, this, [this, field] { controlTextDidBeginEditing(field); });
    connect(field, &QLineEdit::editingFinished, this, [this, field] { controlTextDidEndEditing(field); });
    // The block's fields are chained in tab order in the order they are built.
    if (!p.firstKeyView) p.firstKeyView = field;
    if (p.lastKeyView) QWidget::setTabOrder(p.lastKeyView, field);
    p.lastKeyView = field;
    field->show();
    // The field is answered as the control, so the label and the next row's position follow it.
    control = field;
  } else {
    slider->setGeometry(x + 120, y, std::max(10, vw), EumSliderHeight(slider));
  }
  slider->show();
  return control;
}

QWidget* ZPEffectUIManager::addColorWell(Parms& p) {
  const FilterAttribute& a = *p.attribute;
  // White at first, then the input's identity or default colour with alpha forced to 1, then the
  // entry's stored colour, which keeps its own alpha.
  ZPFilterColor color{1, 1, 1, 1};
  if (const auto init = EumInitial(a); init && std::holds_alternative<FilterColor>(*init)) {
    const FilterColor c = std::get<FilterColor>(*init);
    color = ZPFilterColor{c.red, c.green, c.blue, 1};
  }
  if (p.values)
    if (const ZPFilterValue* v = p.values->value(p.key))
      if (const ZPFilterColor* c = std::get_if<ZPFilterColor>(v)) color = *c;
  auto* well = new QPushButton(m_container);
  well->setGeometry(int(p.x) + 120, int(p.y), int(p.valueWidth), 21);
  well->setToolTip(a.description);
  well->setProperty(kEumTag, p.tag);
  well->setProperty(kEumEntryIndex, p.entryIndex);
  EumPaintWell(well, EumQColor(color));
  connect(well, &QPushButton::clicked, this, [this, well] {
    const QColor chosen = QColorDialog::getColor(well->property(kEumColor).value<QColor>(), m_container);
    // A cancelled colour dialog gives an invalid colour and changes nothing.
    if (!chosen.isValid()) return;
    EumPaintWell(well, chosen);
    changeColor(well);
  });
  well->show();
  return well;
}

QWidget* ZPEffectUIManager::addCoordinate(Parms& p, const QSize& imageSize) {
  // The pad is the fitted field plus kPadInset on every side; a vector is loaded into it only when
  // the entry stores one.
  const QSize field = padFieldSize(imageSize, p.valueWidth);
  const int k = int(kPadInset);
  auto* pad =
      new KXCoordinateView(QRect(int(p.x) + 120, int(p.y), field.width() + 2 * k, field.height() + 2 * k), m_container);
  pad->setToolTip(p.attribute->description);
  pad->setTag(p.tag);
  pad->setProperty(kEumTag, p.tag);
  pad->setProperty(kEumEntryIndex, p.entryIndex);
  if (p.values)
    if (const ZPFilterValue* v = p.values->value(p.key))
      if (const ZPFilterVector* vec = std::get_if<ZPFilterVector>(v)) {
        pad->setX(vec->x);
        pad->setY(vec->y);
      }
  connect(pad, &KXCoordinateView::action, this, [this](KXCoordinateView* sender) { changeCoordinate(sender); });
  pad->show();
  return pad;
}

// Right-aligned in the 113 points left of the control and centred on its height; an input without
// a display name gets no label.
void ZPEffectUIManager::addLabel(const Parms& p, const QRect& besideFrame, double x) {
  if (!p.attribute || p.attribute->displayName.isEmpty()) return;
  const int fontHeight = EumSmallHeight();
  auto* label = new QLabel(p.attribute->displayName + QStringLiteral(":"), m_container);
  label->setFont(EumSmallFont(false));
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setGeometry(int(x), besideFrame.y() + int(std::floor((besideFrame.height() - fontHeight) / 2.0)), 113,
                     fontHeight);
  label->show();
}

// Adds a block for each entry from first on, in chain order, stacking them from *position; entries
// whose filter the catalogue doesn't know are skipped.
void ZPEffectUIManager::setFilterUIFrom(int first, double width, double* position) {
  if (!m_photo) return;
  const ZPFilterCatalogue& catalogue = ZPFilterCatalogue::shared();
  for (int i = std::max(0, first); i < int(m_photo->filterDicts().size()); ++i) {
    const QString name = m_photo->filterDicts()[std::size_t(i)].filterName();
    const qint64 tag = catalogue.tagForFilter(name);
    const FilterDescription* d = catalogue.description(name);
    if (tag == -1 || !d) continue;
    addFilterControl(*d, i, width, position, tag);
  }
}

// Writes each input's identity or default into the entry. Vectors always become (0, 0) whatever
// their default. Image inputs and inputs without a starting value are left as they were, and so
// are any other values the entry holds.
void ZPEffectUIManager::setDefaults(ZPFilterEntry& entry, const FilterDescription& d) {
  for (auto it = d.inputs.rbegin(); it != d.inputs.rend(); ++it) {
    const FilterAttribute& a = *it;
    if (a.key == FilterKeys::kInputImage || a.className == FilterKeys::kClassImage) continue;
    const std::optional<FilterValue> v = EumInitial(a);
    if (!v) continue;
    if (a.className == FilterKeys::kClassVector || std::holds_alternative<FilterVector>(*v)) {
      entry.setValue(a.key, ZPFilterVector{0, 0});
    } else if (const double* n = std::get_if<double>(&*v)) {
      entry.setValue(a.key, *n);
    } else if (const FilterColor* c = std::get_if<FilterColor>(&*v)) {
      entry.setValue(a.key, ZPFilterColor{c->red, c->green, c->blue, c->alpha});
    } else if (const QString* s = std::get_if<QString>(&*v)) {
      entry.setValue(a.key, *s);
    }
  }
}

// Finds the entry a change acts on: the one at entryIndex if it belongs to this filter, else the
// filter's first. An inputIndex of -1 means adding. No photo, an unknown tag, an input out of
// range or a refusing delegate set *failed. A missing entry is created with its defaults.
ZPFilterEntry* ZPEffectUIManager::effectChangeSetup(qint64 filterTag, int inputIndex, int entryIndex, QString* key,
                                                    const FilterAttribute** attribute, bool* failed) {
  if (failed) *failed = false;
  if (!m_photo) {
    if (failed) *failed = true;
    return nullptr;
  }
  const ZPFilterCatalogue& catalogue = ZPFilterCatalogue::shared();
  const QString name = catalogue.filterForTag(filterTag);
  const FilterDescription* d = catalogue.description(name);
  if (!d) {
    if (failed) *failed = true;
    return nullptr;
  }
  if (inputIndex >= 0) {
    if (inputIndex >= int(d->inputs.size())) {
      if (failed) *failed = true;
      return nullptr;
    }
    if (key) *key = d->inputs[std::size_t(inputIndex)].key;
    if (attribute) *attribute = &d->inputs[std::size_t(inputIndex)];
  }
  ZPEffectChain& chain = m_photo->filterDicts();
  int found = -1;
  if (entryIndex >= 0 && entryIndex < int(chain.size()) && chain[std::size_t(entryIndex)].filterName() == name) {
    found = entryIndex;
  } else {
    for (int i = 0; i < int(chain.size()); ++i)
      if (chain[std::size_t(i)].filterName() == name) {
        found = i;
        break;
      }
  }
  // Adding a filter that is already there answers null without failing; addFilterToPhoto reports
  // it as already applied.
  if (inputIndex < 0 && found >= 0) return nullptr;
  // The delegate is asked only once the change is certain; false stops it with nothing stored.
  if (!m_delegate || !m_delegate->setUndoForFilter(quint64(filterTag))) {
    if (failed) *failed = true;
    return nullptr;
  }
  if (found >= 0) return &chain[std::size_t(found)];

  ZPFilterEntry entry(name);
  setDefaults(entry, *d);
  std::size_t at = chain.size();
  const QStringList& standard = ZPFilterCatalogue::standardFilters();
  const qsizetype rank = standard.indexOf(name);
  // A standard filter with a tag below 1000 goes before the first entry that isn't standard or
  // ranks later; other filters go to the end. With standard order A, B, C and a chain B, X, adding
  // A lands at 0 and adding C at 1, before X.
  if (filterTag < 1000 && rank >= 0 && !chain.empty()) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
      const qsizetype other = standard.indexOf(chain[i].filterName());
      if (other < 0 || other > rank) {
        at = i;
        break;
      }
    }
  }
  chain.insert(chain.begin() + std::ptrdiff_t(at), std::move(entry));
  // Blocks below the new entry now show entries one further on.
  if (m_container && at + 1 < chain.size())
    for (QWidget* w : m_container->findChildren<QWidget*>()) {
      const QVariant v = w->property(kEumEntryIndex);
      if (v.isValid() && v.toInt() >= int(at)) w->setProperty(kEumEntryIndex, v.toInt() + 1);
    }
  return &chain[at];
}

// A text that isn't a finite C-locale number is ignored; a typed angle is turned from degrees into
// radians.
void ZPEffectUIManager::changeValue(QWidget* control) {
  if (!control) return;
  double value = 0;
  if (auto* slider = qobject_cast<QAbstractSlider*>(control)) {
    value = sliderValue(slider);
  } else if (auto* field = qobject_cast<QLineEdit*>(control)) {
    bool ok = false;
    value = QLocale::c().toDouble(field->text(), &ok);
    if (!ok || !std::isfinite(value)) return;
    if (field->property(kEumAngle).toBool()) value /= kEumDegreesPerRadian;
  } else {
    return;
  }
  storeNumber(control, value);
}

// Answers the stored value, or nothing when no entry could be had. Count and integer inputs are
// truncated toward zero: 2.7 and −2.7 store 2 and −2. Unless m_suppressTextChange is set, the
// paired field or slider is brought to the stored value.
std::optional<double> ZPEffectUIManager::storeNumber(QWidget* control, double value) {
  const qint64 tag = control->property(kEumTag).toLongLong();
  QString key;
  const FilterAttribute* attribute = nullptr;
  bool failed = false;
  // The tag splits into the filter tag (/ 100) and the input index (% 100).
  ZPFilterEntry* entry = effectChangeSetup(tag / 100, int(tag % 100), control->property(kEumEntryIndex).toInt(), &key,
                                           &attribute, &failed);
  if (!entry || !attribute) return std::nullopt;
  if (attribute->type == FilterKeys::kTypeCount || attribute->type == FilterKeys::kTypeInteger)
    value = std::trunc(value);
  entry->setValue(key, value);
  if (auto* slider = qobject_cast<QSlider*>(control)) EumShowValueInTip(slider);
  if (m_includeTextFields && !m_suppressTextChange) {
    if (QWidget* pair = findPairedControl(control)) {
      if (auto* field = qobject_cast<QLineEdit*>(pair)) {
        const double f = field->property(kEumAngle).toBool() ? kEumDegreesPerRadian : 1.0;
        field->setText(EumNumberText(value * f));
      } else if (auto* slider = qobject_cast<QSlider*>(pair)) {
        EumSetSliderValue(slider, value);
        EumShowValueInTip(slider);
      }
    }
  }
  if (m_delegate) m_delegate->updatePhotoForFilterChange();
  return value;
}

// Stores a colour or vector as storeNumber stores a number, without truncation and without a
// paired control.
void ZPEffectUIManager::storeFromControl(QWidget* control, const ZPFilterValue& value) {
  const qint64 tag = control->property(kEumTag).toLongLong();
  QString key;
  bool failed = false;
  ZPFilterEntry* entry =
      effectChangeSetup(tag / 100, int(tag % 100), control->property(kEumEntryIndex).toInt(), &key, nullptr, &failed);
  if (!entry) return;
  entry->setValue(key, value);
  if (m_delegate) m_delegate->updatePhotoForFilterChange();
}

void ZPEffectUIManager::changeColor(QWidget* well) {
  if (!well) return;
  const QColor c = well->property(kEumColor).value<QColor>();
  // The stored alpha is always 1.
  storeFromControl(well, ZPFilterColor{c.redF(), c.greenF(), c.blueF(), 1.0});
}

void ZPEffectUIManager::changeCoordinate(QWidget* control) {
  if (auto* pad = qobject_cast<KXCoordinateView*>(control)) storeFromControl(pad, ZPFilterVector{pad->x(), pad->y()});
}

namespace {
// The entry a title-row button acts on: the one its block shows, else the filter's first.
int EumEntryForButton(const ZPPhoto& photo, const QString& name, int entryIndex) {
  const ZPEffectChain& chain = photo.filterDicts();
  if (entryIndex >= 0 && entryIndex < int(chain.size()) && chain[std::size_t(entryIndex)].filterName() == name)
    return entryIndex;
  for (int i = 0; i < int(chain.size()); ++i)
    if (chain[std::size_t(i)].filterName() == name) return i;
  return -1;
}
}  // namespace

// Sets the entry's inputs back to their defaults, then asks the host to rebuild, since the
// controls still show the old values.
void ZPEffectUIManager::revertEffect(qint64 filterTag, int entryIndex) {
  if (!m_photo) return;
  const ZPFilterCatalogue& catalogue = ZPFilterCatalogue::shared();
  const QString name = catalogue.filterForTag(filterTag);
  const FilterDescription* d = catalogue.description(name);
  const int index = EumEntryForButton(*m_photo, name, entryIndex);
  if (!d || index < 0) return;
  if (!m_delegate || !m_delegate->setUndoForFilter(quint64(filterTag))) return;
  setDefaults(m_photo->filterDicts()[std::size_t(index)], *d);
  m_delegate->updatePhotoForFilterSet();
}

// Erases one entry: the block's, else the filter's first. The host rebuilds its controls
// afterwards, so no entry indexes are shifted here.
void ZPEffectUIManager::deleteEffect(qint64 filterTag, int entryIndex) {
  if (!m_photo) return;
  const QString name = ZPFilterCatalogue::shared().filterForTag(filterTag);
  const int index = EumEntryForButton(*m_photo, name, entryIndex);
  if (name.isEmpty() || index < 0) return;
  if (!m_delegate || !m_delegate->setUndoForFilter(quint64(filterTag))) return;
  ZPEffectChain& chain = m_photo->filterDicts();
  chain.erase(chain.begin() + index);
  m_delegate->updatePhotoForFilterSet();
}

// Adds the filter's entry with its defaults at its place. False when the filter is already applied
// or the add failed; with showError, an alert tells the user which.
bool ZPEffectUIManager::addFilterToPhoto(qint64 tag, bool showError) {
  bool failed = false;
  ZPFilterEntry* entry = effectChangeSetup(tag, -1, -1, nullptr, nullptr, &failed);
  if (entry) {
    if (m_delegate) m_delegate->updatePhotoForFilterSet();
    return true;
  }
  if (showError) {
    const ZPFilterCatalogue& catalogue = ZPFilterCatalogue::shared();
    const FilterDescription* d = catalogue.description(catalogue.filterForTag(tag));
    const QString display = d ? d->displayName : QString();
    const QString reason =
        failed ? QStringLiteral("An unknown error occurred") : QStringLiteral("It is already applied to this photo");
    KXAlertHook::giveAlertMessage(QStringLiteral("Can't add effect."),
                                  QStringLiteral("I can't add the filter \"%1\". %2.").arg(display, reason));
  }
  return false;
}

void ZPEffectUIManager::controlTextDidBeginEditing(QLineEdit*) { m_editingStarted = true; }

// Acts only after typing since the last end, so focus leaving an untouched field stores nothing.
// m_suppressTextChange keeps storeNumber from overwriting the typed text with the value's
// formatted form.
void ZPEffectUIManager::controlTextDidEndEditing(QLineEdit* field) {
  if (!m_editingStarted || !field) return;
  m_editingStarted = false;
  auto* slider = qobject_cast<QSlider*>(findPairedControl(field));
  if (!slider) return;
  bool ok = false;
  double value = QLocale::c().toDouble(field->text(), &ok);
  if (!ok || !std::isfinite(value)) return;
  const bool angle = field->property(kEumAngle).toBool();
  if (angle) value /= kEumDegreesPerRadian;
  // The slider's range limits the value; within it the typed value is stored as it is, not the
  // nearest slider step (1° would become 1.008°).
  const double lo = slider->property(kEumMin).toDouble(), hi = slider->property(kEumMax).toDouble();
  // An empty or inverted range stores its minimum.
  const double limited = hi > lo ? std::clamp(value, lo, hi) : lo;
  EumSetSliderValue(slider, limited);
  m_suppressTextChange = true;
  const std::optional<double> stored = storeNumber(slider, limited);
  m_suppressTextChange = false;
  // The field goes on showing what was typed unless the range or an integer input changed it.
  if (stored && *stored != value) field->setText(EumNumberText(*stored * (angle ? kEumDegreesPerRadian : 1.0)));
}

// A slider and its field share one tag and one parent. The sibling of the other kind with the same
// tag is searched from the newest child back, so when two share a tag the one made last wins.
QWidget* ZPEffectUIManager::findPairedControl(QWidget* control) {
  if (!control || !control->parentWidget()) return nullptr;
  const bool isSlider = qobject_cast<QSlider*>(control) != nullptr;
  const QVariant tag = control->property(kEumTag);
  const QObjectList siblings = control->parentWidget()->children();
  for (auto it = siblings.rbegin(); it != siblings.rend(); ++it) {
    auto* w = qobject_cast<QWidget*>(*it);
    if (!w || w == control || w->property(kEumTag) != tag) continue;
    if (isSlider ? qobject_cast<QLineEdit*>(w) != nullptr : qobject_cast<QSlider*>(w) != nullptr) return w;
  }
  return nullptr;
}
