#pragma once

#include <QtGlobal>

// What a host of the effect controls does around every change they make to the photo's
// filter entries.
class ZPEffectUIDelegate {
 public:
  virtual ~ZPEffectUIDelegate() = default;
  // Asked before every change, addition, removal or revert of the filter with this catalogue
  // tag; false drops the change (nothing is stored or refreshed).
  virtual bool setUndoForFilter(quint64 filterTag) = 0;
  // A value of an entry changed.
  virtual void updatePhotoForFilterChange() = 0;
  // An entry was added, removed or reverted (the host rebuilds its controls).
  virtual void updatePhotoForFilterSet() = 0;
};
