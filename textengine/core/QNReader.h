#pragma once

// Reading the engine's stored documents: a package folder ("ZVwrite" or "ZVwrite_autosave":
// structure.xml, format.xml, document.txt, Images) or one XML file whose root is "quintor".

#include "QNProps.h"
#include "QNTypes.h"

#include <QImage>
#include <QString>

#include <cstdint>

class KXXmlDecoder;

// What the reader accepts of a stored document. Each bound lies far beyond any help document (the
// program's own holds some 30,000 units of text, 600 knots and 25 property records in 75 KB of
// files) and keeps what reading costs, accepted or refused, to a moment and some tens of MB.
// The largest text, in UTF-16 units.
constexpr uint32_t kMaxStoredCpMac = 4u << 20;
// The largest XML file (structure.xml, format.xml or the single file): a larger one is refused
// before it is read.
constexpr uint64_t kMaxStoredFileBytes = uint64_t(8) << 20;
// The most property records (some 500 bytes each in memory) and pictures, whatever the text.
constexpr uint32_t kMaxStoredRecords = 16384;
constexpr uint32_t kMaxStoredPictures = 10000;
// The largest picture file of a package: a larger one shows as the caution image unread.
constexpr uint64_t kMaxStoredPictureBytes = uint64_t(32) << 20;

// Fills doc, freshly made, from the document at path. NO leaves doc partly filled for the caller
// to discard; *failure then holds the reason, or a null string for a damaged structure, and
// *reason (optional) always says what was refused and where: the check or the decoder's reason,
// with the file and line ("a run is not two numbers (format.xml, line 7)"). It is logged too.
bool ReadQuintorDocument(const QString& path, QuintorDoc* doc, QString* failure, QString* reason = nullptr);

// Reads the children of the decoder's current element into props, a base record of kind first.
void ReadPropsFromXml(KXXmlDecoder* decoder, Props* props, uint32_t kind);

// Loads a picture file (a null path fails); a null image when it can't be read, logged with name.
QImage CreateImageFromFile(const QString& path, const QString& name);

// The image of picture entry index, read from its file the first time anything draws or
// measures it; one that can't be read is the caution image, its file logged once per document.
// A picture of a package is read only from a regular file inside the package, links followed.
// Null past the table.
const QImage* PictureImage(QuintorDoc* doc, uint32_t index);

// The image that stands for a picture that could not be read.
QImage CautionImage();

// Where the program's resources lie (next to the built program or in the installed share
// folder); the path of a resource file, or a null string when there is none.
QString QuintorResourcePath(const QString& fileName);

// Whether the knots, runs and indexes of a document that was just read are consistent; when
// not, *check names the first failed check, and *record (when given) the props record it found
// of the wrong kind, if that was the fault.
bool CheckReadDocument(QuintorDoc* doc, QString* check, uint32_t* record = nullptr);
