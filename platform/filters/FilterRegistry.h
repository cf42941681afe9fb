#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

#include "FilterImage.h"
#include "FilterTypes.h"

// The input values one kernel run gets: every input present, of the right kind, finite and
// inside its hard range; distances already in pixels of the picture being rendered, colours in
// linear light, positions in the filters' frame.
class FilterArgs {
 public:
  double number(const QString& key) const;
  FilterVector vector(const QString& key) const;
  FilterColor color(const QString& key) const;
  void set(const QString& key, const FilterValue& value) { m_values.insert(key, value); }

 private:
  FilterValues m_values;
};

// A kernel may change the picture it is handed and answer it, or answer a new one.
using FilterKernel = FilterImage (*)(FilterImage&& image, const FilterArgs& args);

// The filters this system has: names, attribute descriptions, categories and kernels.
// The built-in registry is made once and only read afterwards, from any thread.
class FilterRegistry {
 public:
  static const FilterRegistry& builtIn();

  // Adds a filter (tests build registries of their own). A null kernel passes images through.
  void add(FilterDescription description, FilterKernel kernel);

  const FilterDescription* description(const QString& name) const;
  QStringList filterNames() const;
  // The filters of a category, in the order they were added.
  QStringList filterNamesInCategory(const QString& category) const;
  // "CICategoryBlur" → "Blur".
  static QString localizedNameForCategory(const QString& category);

  // Runs one filter. Values of the wrong kind are ignored and non-finite ones replaced, both by
  // the input's default (a position's default is the picture's centre); numbers are held to the
  // hard range, counts and integers lose their fraction, distances are multiplied by `scale`
  // (pixels of the picture per pixel of the full-size picture). Answers a null image for a name
  // the registry lacks (*known set false) or a picture that can't be made.
  FilterImage apply(const QString& name, FilterImage image, const FilterValues& values, double scale,
                    bool* known = nullptr) const;
  // The size apply() would answer for a picture of `size`, without rendering.
  static void outputSize(const QString& name, const FilterValues& values, int* width, int* height);

  // The input values apply() hands its kernel (exposed for tests).
  FilterArgs resolve(const FilterDescription& description, const FilterImage& image, const FilterValues& values,
                     double scale) const;

 private:
  struct Entry {
    FilterDescription description;
    FilterKernel kernel = nullptr;
  };
  std::vector<Entry> m_entries;
  QHash<QString, int> m_index;
};
