#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

// Values and the attribute model of the image filters. Names of filters, inputs, classes,
// types and categories are the ones stored in catalogues and settings ("CIGaussianBlur",
// "inputRadius", "CIVector", "CIAttributeTypeDistance", "CICategoryBlur"), so they stay as
// they are written there.

// A colour, components 0 to 1 in sRGB (as the user picked it).
struct FilterColor {
  double red = 0, green = 0, blue = 0, alpha = 1;
  bool operator==(const FilterColor&) const = default;
};

// A point in the filters' frame: pixels, origin bottom left, y up.
struct FilterVector {
  double x = 0, y = 0;
  bool operator==(const FilterVector&) const = default;
};

using FilterValue = std::variant<double, FilterColor, FilterVector, QString>;

namespace FilterKeys {
inline const QString kInputImage = QStringLiteral("inputImage");
inline const QString kClassImage = QStringLiteral("CIImage");
inline const QString kClassNumber = QStringLiteral("NSNumber");
inline const QString kClassVector = QStringLiteral("CIVector");
inline const QString kClassColor = QStringLiteral("CIColor");
inline const QString kTypeDistance = QStringLiteral("CIAttributeTypeDistance");
inline const QString kTypeAngle = QStringLiteral("CIAttributeTypeAngle");
inline const QString kTypeScalar = QStringLiteral("CIAttributeTypeScalar");
inline const QString kTypeCount = QStringLiteral("CIAttributeTypeCount");
inline const QString kTypeInteger = QStringLiteral("CIAttributeTypeInteger");
inline const QString kTypePosition = QStringLiteral("CIAttributeTypePosition");
inline const QString kTypeBoolean = QStringLiteral("CIAttributeTypeBoolean");
inline const QString kTypeOpaqueColor = QStringLiteral("CIAttributeTypeOpaqueColor");
inline const QString kTypeImage = QStringLiteral("CIAttributeTypeImage");
}  // namespace FilterKeys

// One input of a filter.
struct FilterAttribute {
  QString key;          // "inputRadius"
  QString className;    // "NSNumber", "CIVector", "CIColor", "CIImage" (others are not admitted)
  QString type;         // "CIAttributeTypeDistance", ...; empty when none
  QString displayName;  // "Radius"
  QString description;
  double sliderMin = 0, sliderMax = 0;  // what a slider offers
  double minimum = 0, maximum = 0;      // the hard range every number is held to
  std::optional<FilterValue> identity;  // the value that leaves the image unchanged, if any
  std::optional<FilterValue> defaultValue;
  int componentCount = 0;  // of a vector's identity or default (2 for every built-in vector)
};

// One filter: its name, texts, categories and inputs in order (the image input first).
struct FilterDescription {
  QString name;  // "CIGaussianBlur"
  QString displayName;
  QString description;
  QStringList categories;
  std::vector<FilterAttribute> inputs;

  const FilterAttribute* input(const QString& key) const {
    for (const FilterAttribute& a : inputs)
      if (a.key == key) return &a;
    return nullptr;
  }
  QStringList inputKeys() const {
    QStringList keys;
    for (const FilterAttribute& a : inputs) keys << a.key;
    return keys;
  }
};

using FilterValues = QHash<QString, FilterValue>;
