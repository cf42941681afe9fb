#pragma once

#include <QWidget>

class QButtonGroup;
class QCheckBox;

// The preferences window: how library windows join window tabs (follow the system, never,
// always) and whether several libraries may be used ("multipleLibraries").
class ZPPrefController : public QWidget {
  Q_OBJECT
 public:
  // Brings the one preferences window forward, making it when there is none, centred over the
  // owner (the active window when none is given).
  static ZPPrefController* showPreferences(const QWidget* owner = nullptr);

  explicit ZPPrefController(QWidget* parent = nullptr);

  QButtonGroup* tabOverrideMatrix() const { return m_tabOverrideMatrix; }
  QCheckBox* libraryCheckBox() const { return m_libraryCheckBox; }

  void changeTabOverride(int row);
  void changeLibraryOption(bool multiple);

 private:
  QButtonGroup* m_tabOverrideMatrix = nullptr;
  QCheckBox* m_libraryCheckBox = nullptr;
};
