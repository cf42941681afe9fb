#include "ZPMetadataCopy.h"

#include <QFile>
#include <QFileInfo>

#include <exiv2/exiv2.hpp>

#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "KXImageWriter.h"
#include "KXLogger.h"
#include "ZPImageMetadata.h"
#include "ZPMetadataSource.h"

namespace {

// Exif tags of the first directory that describe how the source file stores its pixels (or
// its own colour profile, XMP and IPTC, which travel as blocks of their own, and an image
// editor's resources and layers): they are the encoder's business in the copy, and wrong in
// any other file.
constexpr std::array<std::uint16_t, 31> kMetaCopyLayoutTags = {
    0x00fe, 0x00ff,  // NewSubfileType, SubfileType
    0x0100, 0x0101,  // ImageWidth, ImageLength
    0x0102, 0x0103,  // BitsPerSample, Compression
    0x0106, 0x010a,  // PhotometricInterpretation, FillOrder
    0x0111, 0x0115,  // StripOffsets, SamplesPerPixel
    0x0116, 0x0117,  // RowsPerStrip, StripByteCounts
    0x011c, 0x013d,  // PlanarConfiguration, Predictor
    0x0140, 0x0142,  // ColorMap, TileWidth
    0x0143, 0x0144,  // TileLength, TileOffsets
    0x0145, 0x014a,  // TileByteCounts, SubIFDs
    0x0152, 0x0153,  // ExtraSamples, SampleFormat
    0x015b, 0x0201,  // JPEGTables, JPEGInterchangeFormat
    0x0202, 0x0212,  // JPEGInterchangeFormatLength, YCbCrSubSampling
    0x02bc, 0x83bb,  // XMLPacket, IPTCNAA
    0x8649, 0x8773,  // ImageResources, InterColorProfile
    0x935c,          // ImageSourceData: an image editor's layers, never read (ZPMetadataSource)
};

// Groups that are other pictures than the photo: the Exif thumbnail, a raw file's sub-images
// and further pages, a maker note's preview.
bool metaCopyIsOtherPicture(const std::string& group) {
  static const char* const prefixes[] = {"Thumbnail", "SubImage", "SubThumb", "Image2",      "Image3",
                                         "Image4",    "Image5",   "Image6",   "NikonPreview"};
  for (const char* prefix : prefixes)
    if (group.compare(0, std::strlen(prefix), prefix) == 0) return true;
  return false;
}

// Maker notes keep their previews under names like PreviewImage, PreviewImageStart or
// ThumbnailImage: pictures of the photo as the camera took it.
bool metaCopyIsPreviewTag(const std::string& tagName) {
  return tagName.find("Preview") != std::string::npos || tagName.find("Thumbnail") != std::string::npos;
}

bool metaCopyIsSRgb(const QColorSpace& space) { return !space.isValid() || space == QColorSpace(QColorSpace::SRgb); }

// The source's Exif as the copy's: other pictures and the source's pixel layout left out,
// orientation normal, the copy's pixel size and colour space.
Exiv2::ExifData metaCopyExif(const Exiv2::ExifData& source, const QSize& pixels, bool sRgb) {
  Exiv2::ExifData exif;
  bool oriented = false;
  for (const Exiv2::Exifdatum& datum : source) {
    const std::string group = datum.groupName();
    if (metaCopyIsOtherPicture(group)) continue;
    if (group == "Image") {
      bool layout = false;
      for (std::uint16_t tag : kMetaCopyLayoutTags) layout = layout || datum.tag() == tag;
      if (layout) continue;
      if (datum.tag() == 0x0112) oriented = true;
    } else if (group != "Photo" && group != "GPSInfo" && group != "Iop" && metaCopyIsPreviewTag(datum.tagName())) {
      continue;
    }
    exif.add(datum);
  }
  if (exif.empty()) return exif;
  if (oriented) exif["Exif.Image.Orientation"] = std::uint16_t(1);
  exif["Exif.Photo.PixelXDimension"] = std::uint32_t(pixels.width());
  exif["Exif.Photo.PixelYDimension"] = std::uint32_t(pixels.height());
  // 1 is sRGB; anything else is "uncalibrated", to be read from the profile.
  if (exif.findKey(Exiv2::ExifKey("Exif.Photo.ColorSpace")) != exif.end())
    exif["Exif.Photo.ColorSpace"] = std::uint16_t(sRgb ? 1 : 0xffff);
  auto index = exif.findKey(Exiv2::ExifKey("Exif.Iop.InteroperabilityIndex"));
  if (sRgb && index != exif.end() && index->toString().compare(0, 3, "R03") == 0)
    exif["Exif.Iop.InteroperabilityIndex"] = std::string("R98");
  return exif;
}

void metaCopyEraseXmp(Exiv2::XmpData& xmp, const std::string& prefix) {
  for (auto it = xmp.begin(); it != xmp.end();) {
    if (it->key().compare(0, prefix.size(), prefix) == 0)
      it = xmp.erase(it);
    else
      ++it;
  }
}

void metaCopySetXmpIfPresent(Exiv2::XmpData& xmp, const char* key, const std::string& value) {
  auto it = xmp.findKey(Exiv2::XmpKey(key));
  if (it != xmp.end()) it->setValue(value);
}

// The source's XMP as the copy's, by the same rules as its Exif.
Exiv2::XmpData metaCopyXmp(const Exiv2::XmpData& source, const QSize& pixels, bool sRgb) {
  Exiv2::XmpData xmp = source;
  metaCopyEraseXmp(xmp, "Xmp.xmp.Thumbnails");
  metaCopyEraseXmp(xmp, "Xmp.photoshop.ICCProfile");
  for (const char* layout : {"BitsPerSample", "Compression", "PhotometricInterpretation", "SamplesPerPixel",
                             "PlanarConfiguration", "YCbCrSubSampling", "YCbCrPositioning"})
    metaCopyEraseXmp(xmp, std::string("Xmp.tiff.") + layout);
  const std::string width = std::to_string(pixels.width());
  const std::string height = std::to_string(pixels.height());
  metaCopySetXmpIfPresent(xmp, "Xmp.tiff.Orientation", "1");
  metaCopySetXmpIfPresent(xmp, "Xmp.tiff.ImageWidth", width);
  metaCopySetXmpIfPresent(xmp, "Xmp.tiff.ImageLength", height);
  metaCopySetXmpIfPresent(xmp, "Xmp.exif.PixelXDimension", width);
  metaCopySetXmpIfPresent(xmp, "Xmp.exif.PixelYDimension", height);
  metaCopySetXmpIfPresent(xmp, "Xmp.exif.ColorSpace", sRgb ? "1" : "65535");
  return xmp;
}

QString metaCopyReason(const std::exception& e) { return QString::fromUtf8(e.what()).trimmed(); }

}  // namespace

ZPMetadataCopy::Outcome ZPMetadataCopy::copy(const QString& sourcePath, const QString& targetPath, std::uint32_t format,
                                             const QSize& pixels, const QColorSpace& space, const QString& copyName) {
  Outcome outcome;
  if (sourcePath.isEmpty() || targetPath.isEmpty()) return outcome;
  ZPImageMetadata::initializeLibrary();
  std::optional<ZPImageMetadata::LogNaming> naming;
  naming.emplace(sourcePath);
  Exiv2::ExifData exif;
  Exiv2::XmpData xmp;
  Exiv2::IptcData iptc;
  // An image editor's layers stay out of the copy: they are not even read.
  ZPMetadataSource file;
  if (!file.openFile(sourcePath, &outcome.readFailure)) return outcome;
  try {
    // Read as the metadata pane reads it, past a part exiv2 refuses: the copy carries all the
    // pane shows, and only what could not be read at all is named.
    const ZPMetadataSource::Metadata read = file.read();
    // A file exiv2 doesn't know (a drawing) has no metadata to lack.
    if (!read.known) return outcome;
    outcome.readFailure = read.refused;
    outcome.skipped << read.unread;
    const bool sRgb = metaCopyIsSRgb(space);
    exif = metaCopyExif(read.exif, pixels, sRgb);
    xmp = metaCopyXmp(read.xmp, pixels, sRgb);
    iptc = read.iptc;
    QString lost;
    if (iptc.empty() && !file.hiddenIptc(&iptc, &lost)) outcome.skipped << QStringLiteral("IPTC: %1").arg(lost);
  } catch (const std::exception& e) {
    outcome.readFailure = metaCopyReason(e);
    return outcome;
  }
  if (exif.empty() && xmp.empty() && iptc.empty()) return outcome;

  const auto skipAll = [&](const QString& reason) {
    for (const auto& [present, block] :
         {std::pair{!exif.empty(), "Exif"}, std::pair{!xmp.empty(), "XMP"}, std::pair{!iptc.empty(), "IPTC"}})
      if (present) outcome.skipped << QStringLiteral("%1: %2").arg(QLatin1String(block), reason);
  };
  // A PDF page holds none of them.
  if (format == kImageFormatPDF) {
    skipAll(QStringLiteral("a PDF file can't hold it"));
    return outcome;
  }
  naming.reset();
  naming.emplace(copyName.isEmpty() ? targetPath : copyName);
  try {
    std::unique_ptr<Exiv2::Image> target = Exiv2::ImageFactory::open(QFile::encodeName(targetPath).toStdString());
    if (!target.get()) return outcome;
    // What the encoder wrote (its colour profile above all) stays.
    target->readMetadata();
    const Exiv2::ExifData ownExif = target->exifData();
    const Exiv2::XmpData ownXmp = target->xmpData();
    const Exiv2::IptcData ownIptc = target->iptcData();
    struct Block {
      const char* name;
      Exiv2::MetadataId id;
      bool present;
      bool* written;
    };
    const std::array<Block, 3> blocks = {Block{"Exif", Exiv2::mdExif, !exif.empty(), &outcome.exif},
                                         Block{"XMP", Exiv2::mdXmp, !xmp.empty(), &outcome.xmp},
                                         Block{"IPTC", Exiv2::mdIptc, !iptc.empty(), &outcome.iptc}};
    // Puts the chosen blocks over the target's own; the target's tags of the same names give way.
    const auto apply = [&](const std::array<bool, 3>& use) {
      Exiv2::ExifData mergedExif = ownExif;
      if (use[0])
        for (const Exiv2::Exifdatum& datum : exif) {
          auto it = mergedExif.findKey(Exiv2::ExifKey(datum.key()));
          if (it != mergedExif.end()) mergedExif.erase(it);
          mergedExif.add(datum);
        }
      Exiv2::XmpData mergedXmp = ownXmp;
      if (use[1])
        for (const Exiv2::Xmpdatum& datum : xmp) mergedXmp[datum.key()].setValue(&datum.value());
      target->setExifData(mergedExif);
      target->setXmpData(mergedXmp);
      target->setIptcData(use[2] ? iptc : ownIptc);
      target->writeMetadata();
    };
    std::array<bool, 3> use{};
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      if (!blocks[i].present) continue;
      if (target->checkMode(blocks[i].id) & Exiv2::amWrite)
        use[i] = true;
      else
        outcome.skipped << QStringLiteral("%1: the file's format can't hold it").arg(QLatin1String(blocks[i].name));
    }
    if (use == std::array<bool, 3>{}) return outcome;
    try {
      apply(use);
      for (std::size_t i = 0; i < blocks.size(); ++i) *blocks[i].written = use[i];
    } catch (const Exiv2::AnyError&) {
      // One block the format refuses must not cost the others: each is added on its own to
      // those already written.
      std::array<bool, 3> kept{};
      for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (!use[i]) continue;
        std::array<bool, 3> trying = kept;
        trying[i] = true;
        try {
          apply(trying);
          kept = trying;
        } catch (const Exiv2::AnyError& e) {
          outcome.skipped << QStringLiteral("%1: %2").arg(QLatin1String(blocks[i].name), metaCopyReason(e));
        }
      }
      for (std::size_t i = 0; i < blocks.size(); ++i) *blocks[i].written = kept[i];
    }
  } catch (const std::exception& e) {
    // HEIC and other files exiv2 can read but not write keep their pictures.
    skipAll(metaCopyReason(e));
  }
  return outcome;
}

QString ZPMetadataCopy::Outcome::lacking() const {
  QStringList parts = skipped;
  if (!readFailure.isEmpty()) parts.prepend(QStringLiteral("the photo's metadata: %1").arg(readFailure));
  return parts.join(QStringLiteral("; "));
}

void ZPMetadataCopy::logLacking(const QList<QPair<QString, Outcome>>& copies) {
  QStringList lacking;
  for (const auto& [name, outcome] : copies) {
    const QString lacks = outcome.lacking();
    if (lacks.isEmpty()) continue;
    lacking << QStringLiteral("\"%1\" (%2)").arg(name, lacks);
    if (copies.size() == 1) LogString("The copy \"%@\" goes without some of its photo's metadata: %@", name, lacks);
  }
  if (copies.size() > 1 && !lacking.isEmpty())
    LogString("%@ of %@ copies go without some of their photos' metadata: %@", QString::number(lacking.size()),
              QString::number(copies.size()), lacking.join(QStringLiteral(", ")));
}
