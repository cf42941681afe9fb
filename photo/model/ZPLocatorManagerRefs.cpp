// ZPLocatorManager: the operations that take a library's file references.
#include "ZPLocatorManager.h"

#include "ZPFileRef.h"

// Null references are skipped and keep no block, so the GUID-set overload frees every block whose
// GUID no live reference names.
void ZPLocatorManager::trimUnusedFiles(const std::vector<std::shared_ptr<ZPFileRef>>& fileRefs) {
  QSet<QString> guids;
  guids.reserve(static_cast<qsizetype>(fileRefs.size()));
  for (const std::shared_ptr<ZPFileRef>& ref : fileRefs)
    if (ref) guids.insert(ref->guid());
  trimUnusedFiles(guids);
}

bool ZPLocatorManager::saveTo(const QString& newFolder, const QHash<QString, std::shared_ptr<ZPFileRef>>& registry) {
  QStringList guids;
  guids.reserve(registry.size());
  // Null references and those whose saveIndex is kZPNoSaveIndex are left out, so their blocks are
  // not copied; order follows the hash's iteration.
  for (auto it = registry.cbegin(); it != registry.cend(); ++it)
    if (it.value() && it.value()->saveIndex() != kZPNoSaveIndex) guids.append(it.value()->guid());
  return saveTo(newFolder, guids);
}
