#include "ZPPhotoPasteboard.h"

#include "TestEnv.h"
#include "ZPEffectChain.h"
#include "ZPFileRef.h"
#include "ZPFilterEntry.h"
#include "ZPFolder.h"
#include "ZPGroup.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"

#include <QColor>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <memory>

#include <gtest/gtest.h>

namespace PB = ZPPhotoPasteboard;

namespace {

std::shared_ptr<ZPPhoto> MakePhoto(ZPLibrary& library, const QString& path) {
  auto photo = std::make_shared<ZPPhoto>(&library);
  photo->setFileRef(library.fileRefForPath(path));
  return photo;
}

// Ids name live objects of this process only: stale, unknown or foreign ones are refused whole.
TEST(ZPPhotoPasteboard, DragIdsNameLiveObjectsOnly) {
  ZPLibrary library;
  auto a = MakePhoto(library, QStringLiteral("/p/a.jpg"));
  auto b = MakePhoto(library, QStringLiteral("/p/b.jpg"));
  const quint64 idA = PB::idForPhoto(a);
  EXPECT_NE(idA, 0u);
  EXPECT_EQ(PB::idForPhoto(a), idA);  // one id per object
  const quint64 idB = PB::idForPhoto(b);

  QMimeData data;
  data.setData(PB::kDragPhoto, PB::encodeIds({idB, idA}));
  std::optional<ZPPhotoList> read = PB::readPhotoDrag(&data, true);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (ZPPhotoList{b, a}));

  struct Case {
    const char* name;
    QByteArray bytes;
    bool fromThisProcess;
  };
  const Case refused[] = {
      {"another process", PB::encodeIds({idA}), false},
      {"unknown id", PB::encodeIds({idA, 0x1234567890abcdefULL}), true},
      {"torn id", PB::encodeIds({idA}).left(7), true},
      {"nothing", QByteArray(), true},
      {"a container's id", PB::encodeIds({PB::idForContainer(std::make_shared<ZPGroup>(&library))}), true},
  };
  for (const Case& c : refused) {
    QMimeData forged;
    forged.setData(PB::kDragPhoto, c.bytes);
    EXPECT_FALSE(PB::readPhotoDrag(&forged, c.fromThisProcess)) << c.name;
  }

  // A photo that has gone leaves its id dead.
  QMimeData stale;
  {
    auto gone = MakePhoto(library, QStringLiteral("/p/gone.jpg"));
    stale.setData(PB::kDragPhoto, PB::encodeIds({idA, PB::idForPhoto(gone)}));
  }
  EXPECT_FALSE(PB::readPhotoDrag(&stale, true));
}

TEST(ZPPhotoPasteboard, ContainerDragsCarryTheirKindAndLibrary) {
  ZPLibrary library;
  auto group = std::make_shared<ZPGroup>(&library);
  library.groups().push_back(group);
  std::shared_ptr<ZPFolder> folder = group->makeNewFolder();
  QMimeData data;
  PB::writeContainerDrag(&data, folder);
  EXPECT_EQ(PB::readContainerDrag(&data, PB::kFolderDrag, true), folder);
  EXPECT_EQ(PB::readContainerDrag(&data, PB::kFolderDrag, false), nullptr);
  EXPECT_EQ(PB::libraryIdOf(&data), library.sourceText());
  // The identity is a token of this library, not its address, and differs between libraries.
  EXPECT_FALSE(library.sourceText().contains(QString::number(quintptr(&library), 16)));
  ZPLibrary other;
  EXPECT_NE(other.sourceText(), library.sourceText());
  // A folder's id under the group type is refused.
  QMimeData wrongKind;
  wrongKind.setData(PB::kGroupDrag, data.data(PB::kFolderDrag));
  EXPECT_EQ(PB::readContainerDrag(&wrongKind, PB::kGroupDrag, true), nullptr);
}

// A copy into another library keeps every field: caption, keywords (added to the target's
// list), mark, crop and effects; the file is found by path.
TEST(ZPPhotoPasteboard, CopiesBetweenLibrariesKeepEveryField) {
  ZPLibrary source;
  ZPLibrary target;
  target.mutableKeywords() << QStringLiteral("sky");
  auto photo = MakePhoto(source, QStringLiteral("/p/a.jpg"));
  photo->setCaption(QStringLiteral("Harbour <at> \"dusk\" & more"));
  photo->setKeywordList(QStringLiteral("boat sky"));
  photo->setMarked(true);
  photo->setCropRect(QRectF(10, 20, 300, 200), QSizeF(640, 480));
  ZPEffectChain chain;
  chain.push_back(ZPFilterEntry(QStringLiteral("CISepiaTone")));
  photo->setFilterDicts(chain);

  ZPPhotoList list{MakePhoto(target, QStringLiteral("/p/x.jpg"))};
  ASSERT_EQ(PB::copyOtherLibraryPhotos(&target, {photo}, list, 0), 1u);
  const std::shared_ptr<ZPPhoto>& copy = list.front();
  EXPECT_NE(copy->guid(), photo->guid());
  EXPECT_EQ(copy->library(), &target);
  EXPECT_EQ(copy->caption(), photo->caption());
  EXPECT_EQ(copy->keywordList(), QStringLiteral("boat sky"));
  EXPECT_EQ(target.keywords(), (QStringList{QStringLiteral("sky"), QStringLiteral("boat")}));
  EXPECT_TRUE(copy->isMarked());
  EXPECT_EQ(copy->cropRect(), QRectF(10, 20, 300, 200));
  EXPECT_EQ(copy->cropSource(), QSizeF(640, 480));
  ASSERT_EQ(copy->filterDicts().size(), 1u);
  EXPECT_EQ(copy->filterDicts().front().filterName(), QStringLiteral("CISepiaTone"));
  EXPECT_EQ(copy->fileRef(), target.fileRefForPathIfExists(QStringLiteral("/p/a.jpg")));
  EXPECT_NE(copy->fileRef(), photo->fileRef());

  // Within one library the copy form finds the same file reference by its GUID.
  const ZPPhotoList same = PB::readPhotosXml(PB::photosXml({photo}), &source);
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(same.front()->fileRef(), photo->fileRef());
  EXPECT_NE(same.front()->guid(), photo->guid());
  EXPECT_EQ(same.front()->cropSource(), QSizeF(640, 480));
}

// Text from any program: photos before a damaged element are kept, a photo with a relative path
// is skipped (it names no file), other roots and text without the declaration are refused.
TEST(ZPPhotoPasteboard, HostileCopyTextKeepsWhatReadsAndNamesNoRelativeFile) {
  ZPLibrary library;
  struct Case {
    const char* name;
    QString xml;
    int photos;
    bool complete;
  };
  const QString good = QStringLiteral("<photo source=\"x\"><path>/p/a.jpg</path></photo>");
  const QString head = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  const Case cases[] = {
      {"two photos", head + "<photos>" + good + good + "</photos>", 2, true},
      {"cut short", head + "<photos>" + good + "<photo source=\"x\"><path>/p/b", 1, false},
      {"relative path", head + "<photos><photo source=\"x\"><path>../etc/b.jpg</path></photo>" + good + "</photos>", 1,
       false},
      {"no declaration", "<photos>" + good + "</photos>", 0, false},
      {"other root", head + "<group>" + good + "</group>", 0, false},
      {"not XML", QStringLiteral("\x01\x02 garbage"), 0, false},
      {"empty", QString(), 0, false},
  };
  for (const Case& c : cases) {
    bool complete = true;
    const ZPPhotoList photos = PB::readPhotosXml(c.xml, &library, &complete);
    EXPECT_EQ(int(photos.size()), c.photos) << c.name;
    EXPECT_EQ(complete, c.complete) << c.name;
  }
  EXPECT_EQ(library.fileRefForPathIfExists(QStringLiteral("../etc/b.jpg")), nullptr);
}

// A folder copied in from another library: itself and every folder below it get new GUIDs (two
// drops of one folder must not make two folders with one GUID), its photos come along.
TEST(ZPPhotoPasteboard, ContainersCopiedFromAnotherLibraryGetNewGuids) {
  ZPLibrary source;
  ZPLibrary target;
  auto group = std::make_shared<ZPGroup>(&source);
  std::shared_ptr<ZPFolder> folder = group->makeNewFolder();
  folder->setName(QStringLiteral("Trip"));
  std::shared_ptr<ZPFolder> empty = folder->makeNewFolder();
  folder->photos().push_back(MakePhoto(source, QStringLiteral("/p/a.jpg")));
  auto first = PB::copyContainerToLibrary(*folder, &target);
  auto second = PB::copyContainerToLibrary(*folder, &target);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(first->isFolder());
  EXPECT_EQ(first->name(), QStringLiteral("Trip"));
  EXPECT_NE(first->guid(), folder->guid());
  EXPECT_NE(first->guid(), second->guid());
  ASSERT_EQ(first->folders().size(), 1u);
  EXPECT_NE(first->folders()[0]->guid(), empty->guid());
  EXPECT_NE(first->folders()[0]->guid(), second->folders()[0]->guid());
  EXPECT_EQ(first->folders()[0]->parent(), first.get());
  ASSERT_EQ(std::static_pointer_cast<ZPFolder>(first)->photos().size(), 1u);
  EXPECT_EQ(std::static_pointer_cast<ZPFolder>(first)->photos()[0]->library(), &target);
}

TEST(ZPPhotoPasteboard, FileDropsKeepOnlyAbsoluteLocalPaths) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QStringLiteral("/p/a.jpg")), QUrl(QStringLiteral("https://example.com/b.jpg")),
                QUrl(QStringLiteral("file:c.jpg"))});
  EXPECT_EQ(PB::filePaths(&data), QStringList{QStringLiteral("/p/a.jpg")});
}

}  // namespace

namespace {

// The picture of a copy: only for exactly one photo, made from the crop it had when copied,
// encoded as PNG; nothing for a file that is no picture, or once the copy is no longer wanted.
// The data that replaces the copy carries the copy form and the picture.
TEST(ZPPhotoPasteboard, TheCopiedPictureIsMadeFromTheCopysSnapshot) {
  zvtest::ScopedHome home;
  ZPLibrary library;
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  const QString file = home.file(QStringLiteral("pics/one.png"));
  ASSERT_TRUE(zvtest::writeFile(file, QByteArray()));
  ASSERT_TRUE(image.save(file, "PNG"));
  const QString broken = home.file(QStringLiteral("pics/broken.png"));
  ASSERT_TRUE(zvtest::writeFile(broken, QByteArray("no picture")));
  auto photo = MakePhoto(library, file);
  photo->setCropRect(QRectF(5, 5, 20, 10));

  EXPECT_FALSE(PB::copiedPictureJob({}));
  EXPECT_FALSE(PB::copiedPictureJob({photo, MakePhoto(library, file)}));
  const std::optional<ZPPhoto::RenderJob> job = PB::copiedPictureJob({photo});
  ASSERT_TRUE(job);
  photo->setCropRect(QRectF(0, 0, 8, 8));
  const QByteArray png = PB::copiedPicturePng(*job);
  const QImage picture = QImage::fromData(png, "PNG");
  EXPECT_EQ(picture.size(), QSize(20, 10));
  EXPECT_EQ(picture.pixelColor(3, 3), QColor(Qt::darkCyan));

  EXPECT_TRUE(PB::copiedPicturePng(*job, [] { return false; }).isEmpty()) << "no longer wanted";
  EXPECT_TRUE(PB::copiedPicturePng(*PB::copiedPictureJob({MakePhoto(library, broken)})).isEmpty());

  std::unique_ptr<QMimeData> copy(PB::copiedPhotosData({photo}));
  EXPECT_EQ(copy->formats(), QStringList{PB::kCopyPhoto});
  std::unique_ptr<QMimeData> both(PB::withPicture(*copy, png));
  EXPECT_EQ(both->data(PB::kCopyPhoto), copy->data(PB::kCopyPhoto));
  EXPECT_EQ(both->data(PB::kPng), png);
}

// A copied picture dropped while it is being encoded (a quit, a later copy) stops being encoded
// at the next piece written, so nobody waits for a picture that can't be pasted any more.
TEST(ZPPhotoPasteboard, ACopiedPictureDroppedWhileEncodedStopsThere) {
  zvtest::ScopedHome home;
  ZPLibrary library;
  // Noise compresses badly, so the encoder writes many pieces.
  QImage image(600, 400, QImage::Format_RGB32);
  quint32 seed = 7;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      image.setPixel(x, y, seed >> 8);
    }
  const QString file = home.file(QStringLiteral("pics/noise.png"));
  ASSERT_TRUE(zvtest::writeFile(file, QByteArray()));
  ASSERT_TRUE(image.save(file, "PNG"));
  const std::optional<ZPPhoto::RenderJob> job = PB::copiedPictureJob({MakePhoto(library, file)});
  ASSERT_TRUE(job);
  ASSERT_FALSE(PB::copiedPicturePng(*job).isEmpty());
  int asked = 0;
  // Wanted when rendered, dropped as the first piece is written.
  const QByteArray dropped = PB::copiedPicturePng(*job, [&asked] { return ++asked < 2; });
  EXPECT_TRUE(dropped.isEmpty());
  EXPECT_EQ(asked, 2) << "the encoder went on after the picture was dropped";
}

}  // namespace
