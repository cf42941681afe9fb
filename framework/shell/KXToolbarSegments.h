#pragma once

#include "KXNotifications.h"
#include "KXView.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>

#include <cstdint>

class KXToolbarSegments;

// What a segmented control asks of the object that fills and answers it. The control keeps it
// by QPointer (the object must also be a QObject), so a delegate that goes away is simply
// forgotten.
class KXToolbarSegmentsDelegate {
 public:
  virtual ~KXToolbarSegmentsDelegate() = default;
  // The tab contents in order: each a QString or a QImage.
  virtual QVariantList tabsForSegments(KXToolbarSegments* segments) = 0;
  virtual void tabWasSelected(unsigned tab, KXToolbarSegments* segments) = 0;
  // In single-selection style, the selected tab was clicked again. Answers false when the
  // delegate does not take this message.
  virtual bool sameTabWasSelected(unsigned tab, KXToolbarSegments* segments) {
    (void)tab;
    (void)segments;
    return false;
  }
};

// The framework's own segmented button: a row of tabs each showing a text or an image, drawn
// completely by itself. Selection styles: 0 momentary, 1 single, 2 multiple.
class KXToolbarSegments : public KXView {
  Q_OBJECT
 public:
  static constexpr QLatin1StringView kDetachNotification = KXNotification::kToolbarSegmentsDetach;

  explicit KXToolbarSegments(QWidget* parent = nullptr);
  ~KXToolbarSegments() override;

  // The full width of every tab (separators included) for a control of width w and height h
  // with n tabs; *endcap receives E, the radius of the ends. A control too narrow for its tabs
  // gets no negative width: the tabs then add up to more than w.
  static QList<double> TabWidths(double w, double h, int n, bool roundEndcaps, double extraCenterTabWidth,
                                 double* endcap = nullptr);

  std::uint64_t barTag() const { return m_barTag; }
  void setBarTag(std::uint64_t tag) { m_barTag = tag; }
  std::uint64_t selectStyle() const { return m_selectStyle; }
  void setSelectStyle(std::uint64_t style) { m_selectStyle = style; }
  bool roundEndcaps() const { return m_roundEndcaps; }
  void setRoundEndcaps(bool round) { m_roundEndcaps = round; }
  double extraCenterTabWidth() const { return m_extraCenterTabWidth; }
  void setExtraCenterTabWidth(double width) { m_extraCenterTabWidth = width; }
  bool shiftTextForImage() const { return m_shiftTextForImage; }
  void setShiftTextForImage(bool shift) { m_shiftTextForImage = shift; }
  // The delegate must derive from KXToolbarSegmentsDelegate; others are ignored.
  QObject* delegate() const { return m_delegate.data(); }
  void setDelegate(QObject* delegate);
  bool isControlEnabled() const { return m_enabled; }
  bool useNormalFont() const { return m_useNormalFont; }
  double endcapWidth() const { return m_endcapWidth; }

  // Sent once the owner has set the properties.
  void awakeFromNib();
  void setup();
  void reloadTabs();
  void layoutTabs();
  void selectTab(std::int64_t tab);
  void setSelectedTab(std::int64_t tab);
  void setSelected(bool selected, unsigned tab);
  bool isTabSelected(std::int64_t tab) const;
  std::int64_t selectedTab() const { return m_selectedTab; }
  std::int64_t selectedTabIndex() const;
  void setControlEnabled(bool enabled);
  // Tabs 0 to 31 can be disabled; bits past that are ignored (those tabs stay enabled).
  void setEnabled(bool enabled, unsigned tab);
  bool isTabEnabled(unsigned tab) const;
  void updateContent(const QVariant& content, unsigned tab);
  std::int64_t tabFromPoint(const QPointF& point) const;

  const QVariantList& tabs() const { return m_tabs; }
  const QList<double>& tabWidths() const { return m_tabWidths; }
  std::int64_t pressedTab() const { return m_pressedTab; }
  bool isPressed() const { return m_isPressed; }

  // The dark-appearance copy of a template image: the control text colour cut to its shape.
  static QImage DarkTemplateCopy(const QImage& image, const QColor& textColour);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  KXToolbarSegmentsDelegate* delegateInterface() const;
  double tabStart(int tab) const;

  QPointer<QObject> m_delegate;
  std::uint64_t m_barTag = 0;
  std::uint64_t m_selectStyle = 0;
  bool m_roundEndcaps = false;
  QVariantList m_tabs;
  QList<double> m_tabWidths;
  double m_endcapWidth = 0;
  double m_extraCenterTabWidth = 0;
  std::uint64_t m_tabEnabledMask = ~std::uint64_t(0);
  bool m_useNormalFont = true;
  bool m_enabled = true;
  bool m_shiftTextForImage = false;
  bool m_isPressed = false;
  bool m_setupDone = false;
  std::int64_t m_pressedTab = -1;
  std::int64_t m_selectedTab = -1;
  QSet<unsigned> m_selectedTabs;
  std::uint64_t m_detachToken = 0;
};
