#pragma once

#include <QString>

#include <utility>
#include <variant>
#include <vector>

// A colour input of a filter, components 0 to 1 (as the filters use them).
struct ZPFilterColor {
  double red = 0, green = 0, blue = 0, alpha = 0;
  bool operator==(const ZPFilterColor&) const = default;
};

// A vector input, normalised to the picture: (0, 0) its centre, ±1 its edges, y upwards.
struct ZPFilterVector {
  double x = 0, y = 0;
  bool operator==(const ZPFilterVector&) const = default;
};

// One input value: a number (Boolean inputs too), a colour, a vector or a string.
using ZPFilterValue = std::variant<double, ZPFilterColor, ZPFilterVector, QString>;

// One filter of an effect chain: the filter's name under kFilterNameKey and the input values
// the user set, in the order they were first set (which is the order they are stored in).
// Plain value type: copying an entry gives an independent copy, so photos and stored effect
// sets never share values.
class ZPFilterEntry {
 public:
  static constexpr const char16_t* kFilterNameKey = u"CIAttributeFilterName";
  using Item = std::pair<QString, ZPFilterValue>;

  ZPFilterEntry() = default;
  explicit ZPFilterEntry(const QString& filterName) { setFilterName(filterName); }

  QString filterName() const;
  void setFilterName(const QString& name) { setValue(QString::fromUtf16(kFilterNameKey), name); }

  const ZPFilterValue* value(const QString& key) const;
  // Replaces the value of a key in place, or appends the key.
  void setValue(const QString& key, const ZPFilterValue& value);
  bool removeValue(const QString& key);

  const std::vector<Item>& items() const { return m_items; }
  bool isEmpty() const { return m_items.empty(); }

  bool operator==(const ZPFilterEntry&) const = default;

 private:
  std::vector<Item> m_items;
};

// An effect chain: filters applied first to last; empty means no effect.
using ZPEffectChain = std::vector<ZPFilterEntry>;
