#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

#include "FilterTypes.h"
#include "ZPFilterEntry.h"

class QAbstractSlider;
class QLineEdit;
class ZPEffectUIDelegate;
class ZPFilterCatalogue;
class ZPPhoto;

// Builds, into a container widget, the controls that edit the filters of one photo: per input
// a slider (optionally with a number field), a colour well or a coordinate pad, each with its
// label, and optionally a title row with the filter's name and reset / remove buttons. Every
// change of a control becomes a change of the photo's filter entry, asked of and reported to
// the delegate.
//
// Tags: a filter's tag is its catalogue tag (row × 1000 + index); the controls of input i of
// the filter carry filter tag × 100 + i, the title row's buttons the filter tag (widget
// property "tag"). Each control also carries the chain index of the entry its block shows
// (property "entryIndex", -1 for a standard filter not applied), so that a filter standing
// twice in a chain has each block edit its own entry.
class ZPEffectUIManager : public QObject {
  Q_OBJECT
 public:
  static constexpr int kSliderSteps = 10000;
  static constexpr double kPadInset = 3.0;
  static constexpr int kPadMaxSide = 71;
  static constexpr int kPadMinSide = 47;

  ZPEffectUIManager(QWidget* containerView, ZPEffectUIDelegate* delegate, QObject* parent = nullptr);

  const std::shared_ptr<ZPPhoto>& photo() const { return m_photo; }
  void setPhoto(std::shared_ptr<ZPPhoto> photo) {
    m_photo = std::move(photo);
    m_sizeWanted = false;
  }
  bool includeTextFields() const { return m_includeTextFields; }
  void setIncludeTextFields(bool on) { m_includeTextFields = on; }
  bool includeCommonControls() const { return m_includeCommonControls; }
  void setIncludeCommonControls(bool on) { m_includeCommonControls = on; }
  QWidget* containerView() const { return m_container; }
  // Whether a position pad may read the file's header for the picture's proportions (the effect
  // editor, opened by a command). The detail pane, which follows every selection, takes only a
  // size learnt already and asks for the rest on a worker (sizeWanted()).
  void setReadsHeaders(bool reads) { m_readsHeaders = reads; }
  // A pad was left out of the controls made last because the picture's size was not known yet.
  bool sizeWanted() const { return m_sizeWanted; }

  // Adds one filter block at *position (the y of its top) and moves *position below it.
  // entryIndex: the chain index of the entry shown, or -1 (defaults shown).
  void addFilterControl(const FilterDescription& description, int entryIndex, double width, double* position,
                        qint64 tag);
  // Adds a block for every entry of the photo's chain from `first` on whose filter is in the
  // catalogue.
  void setFilterUIFrom(int first, double width, double* position);
  qint64 tagForFilter(const QString& name) const;
  // Adds the filter with its default values; answers whether it was added. With showError,
  // a refusal is explained in an alert.
  bool addFilterToPhoto(qint64 tag, bool showError);

  // Control actions (the controls call them; tests may too).
  void changeValue(QWidget* control);
  void changeColor(QWidget* well);
  void changeCoordinate(QWidget* pad);
  // entryIndex: the chain index the button's block shows (-1: the filter's first entry).
  void revertEffect(qint64 filterTag, int entryIndex = -1);
  void deleteEffect(qint64 filterTag, int entryIndex = -1);
  void controlTextDidBeginEditing(QLineEdit* field);
  void controlTextDidEndEditing(QLineEdit* field);

  // Finds the entry of a filter (by the control's entry index, else by name) or creates it
  // in its place with default values; null when undo refused (*failed set) or, for an
  // addition (inputIndex < 0), when the filter is already applied.
  ZPFilterEntry* effectChangeSetup(qint64 filterTag, int inputIndex, int entryIndex, QString* key,
                                   const FilterAttribute** attribute, bool* failed);
  // Stores every input's identity (else default) value; vectors become (0, 0). Inputs without
  // either keep their value.
  static void setDefaults(ZPFilterEntry& entry, const FilterDescription& description);
  // The field beside a slider, or the slider beside a field; null without one.
  static QWidget* findPairedControl(QWidget* control);

  // The field size of a coordinate pad in a value column of width V for a picture of `image`
  // pixels: at most 71 high and never wider than the column.
  static QSize padFieldSize(const QSize& image, double valueWidth);

  // A slider's value in the input's units.
  static double sliderValue(const QAbstractSlider* slider);

 private:
  struct Parms;
  void addCommonControls(Parms& p, const FilterDescription& d);
  QWidget* addSlider(Parms& p);
  QWidget* addColorWell(Parms& p);
  QWidget* addCoordinate(Parms& p, const QSize& imageSize);
  void addLabel(const Parms& p, const QRect& besideFrame, double x);
  const ZPFilterEntry* entryAt(int index) const;
  // Stores a number for a slider or field's input (an integer input drops the fraction), shows it
  // in the paired control unless a field is handing its value over, and answers what was stored
  // (nothing when the change was refused).
  std::optional<double> storeNumber(QWidget* control, double value);
  // Stores a colour or vector from its control into the entry the control's block shows.
  void storeFromControl(QWidget* control, const ZPFilterValue& value);

  QPointer<QWidget> m_container;
  ZPEffectUIDelegate* m_delegate = nullptr;
  std::shared_ptr<ZPPhoto> m_photo;
  bool m_includeTextFields = false;
  bool m_includeCommonControls = false;
  bool m_editingStarted = false;
  bool m_suppressTextChange = false;
  bool m_readsHeaders = true;
  bool m_sizeWanted = false;
};
