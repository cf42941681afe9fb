#pragma once

#include <QString>

#include <vector>

#include "ZPFilterEntry.h"

// The saves that landed over image files in this run, kept for the whole program: a landing is a
// fact about the file, not about the library whose window wrote it. Every library open now, one
// opened later in the run and a copy pasted into any of them consult the same record, so each
// brings what it recorded of a photo of the file before the landing to the file as it is now
// (ZPFileRef::fitRecorded). A landing gives the file a new inode, so the record is kept under the
// file's real path, which lookups after the landing find again. Main thread.
class ZPFileLandings {
 public:
  struct Landing {
    quint64 stamp = 0;
    // The photo whose crop and effects went into the file (empty: no photo of a library).
    QString writtenPhotoGuid;
    // The effects it had then, which the file holds now.
    ZPEffectChain writtenEffects;
  };

  // The program's one counter of record and landing stamps: records take the value now, each
  // landing a new one, so stamps order records and landings of any file.
  static quint64 stampNow();
  // Records a save landed over the file at `path`; answers its stamp.
  static quint64 record(const QString& path, const QString& writtenPhotoGuid, const ZPEffectChain& writtenEffects);
  // The landings over the file at `path` after `stamp`, oldest first.
  static std::vector<Landing> since(const QString& path, quint64 stamp);
  // Names this running program in what it hands to others (the clipboard's copies): a stamp is
  // meaningful only to the program that drew it.
  static QString processToken();
};
