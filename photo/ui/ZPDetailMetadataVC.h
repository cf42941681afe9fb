#pragma once

#include <QUrl>

#include <functional>
#include <memory>

#include "ZPDetailBaseVC.h"

class QPushButton;
class QTableWidget;
class ZPImageMetadata;

// The metadata pane: the rows read from the detail photo's image file (read on a worker; the
// table fills when they arrive), a button that opens a web map at the photo's GPS position and
// one that gives the file the date the camera recorded.
class ZPDetailMetadataVC : public ZPDetailBaseVC {
  Q_OBJECT
 public:
  explicit ZPDetailMetadataVC(ZPDetailController* detail, QWidget* parent = nullptr);

  QTableWidget* metadataTable() const { return m_metadataTable; }
  QPushButton* useDateButton() const { return m_useDateButton; }
  QPushButton* showGpsButton() const { return m_showGpsButton; }
  const std::shared_ptr<const ZPImageMetadata>& metadata() const { return m_metadata; }

  void selectionChanged() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showGpsLocation();
  void useDate();

  // The web map's place page for coordinates ("%.6f,%.6f"): the service setting
  // "zvphoto.mapService" (an http or https address, https://www.google.com when unset) followed by
  // "/maps/place/" and the coordinates. Invalid when the setting is no such address or the
  // coordinates are not of that form.
  static QUrl mapUrl(const QString& coordinates);
  // How a web page is opened (the desktop's browser, unless a test replaces it).
  static inline std::function<bool(const QUrl&)> openUrl;

 private:
  void showMetadata(const std::shared_ptr<const ZPImageMetadata>& metadata);
  void fitValueColumn();

  QTableWidget* m_metadataTable = nullptr;
  QPushButton* m_useDateButton = nullptr;
  QPushButton* m_showGpsButton = nullptr;
  std::shared_ptr<const ZPImageMetadata> m_metadata;
  std::weak_ptr<ZPPhoto> m_readFor;
};
