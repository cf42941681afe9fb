/*
 * Builds the accessory shown under the Save Photo As panel and writes each choice straight into
 * the process-wide ZPAppSettings. It offers a format combo box with a stacked options page per
 * format, a longer-side size limit with the resulting pixel size, JPEG quality and TIFF
 * compression. setSavePanel installs the panel's name handler and path validator, which send typed
 * names through setExtension and enforceFormat. The name's extension follows the chosen format,
 * the panel allows only that format's types, and the base name is selected. ZPSaveSettings turns
 * the stored size option into the final pixel size.
 */
#include "ZPSaveFormatViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>

#include <cmath>

#include "ImageIO.h"
#include "KXFilePanel.h"
#include "KXImageWriter.h"
#include "KXStringOps.h"
#include "ZPAppSettings.h"
#include "ZPSaveImage.h"

namespace {

// All four tables are indexed by option number: the format tables follow kJpeg to kTiff and the
// options-page order, and a size limit of 0 means full size.
const char* const saveFormatExtensions[] = {"jpg", "pdf", "png", "tiff"};
const char* const saveFormatNames[] = {"JPEG", "PDF", "PNG", "TIFF"};
const char* const saveSizeNames[] = {"Full size", "2000 pixels", "1000 pixels", "600 pixels", "300 pixels"};
constexpr double saveSizeLimits[] = {0, 2000, 1000, 600, 300};

// Extensions of picture files, ours to write and others a person may start from.
bool isImageExtension(const QString& extension) {
  // The list is built once, on the first call: the readable extensions, plus each listed type that
  // is not already in them.
  static const QStringList known = [] {
    QStringList types = ImageIO::readableExtensions();
    for (const char* type : {"jpg",  "jpeg", "jpe", "pdf", "png", "tif", "tiff", "gif", "bmp", "webp", "heic", "heif",
                             "avif", "jp2",  "jxl", "psd", "dng", "cr2", "cr3",  "nef", "arw", "orf",  "raf",  "rw2"})
      if (!types.contains(QLatin1String(type))) types << QString::fromLatin1(type);
    return types;
  }();
  // The comparison lower-cases the typed extension, so "JPG" counts; an empty extension never
  // does.
  return !extension.isEmpty() && known.contains(extension.toLower());
}

}  // namespace

ZPSaveFormatViewController::ZPSaveFormatViewController(const QSizeF& imageSize, QWidget* parent)
    : QWidget(parent),
      m_imageSize(imageSize),
      m_jpegCompression(ZPAppSettings::saveJpeg()),
      m_tiffCompression(ZPAppSettings::saveTiff()) {
  setObjectName(QStringLiteral("saveFormatView"));
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("Format:"), this), 0, 0, Qt::AlignRight);
  m_formatButton = new QComboBox(this);
  for (const char* name : saveFormatNames) m_formatButton->addItem(QString::fromLatin1(name));
  grid->addWidget(m_formatButton, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Size:"), this), 1, 0, Qt::AlignRight);
  m_sizeButton = new QComboBox(this);
  for (const char* name : saveSizeNames) m_sizeButton->addItem(QString::fromLatin1(name));
  grid->addWidget(m_sizeButton, 1, 1);
  m_sizeDescription = new QLabel(this);
  m_sizeDescription->setObjectName(QStringLiteral("sizeDescription"));
  grid->addWidget(m_sizeDescription, 1, 2);

  // One tab of options per format, in format order.
  m_optionTabView = new QStackedWidget(this);
  auto* jpegTab = new QWidget(m_optionTabView);
  auto* jpegRow = new QHBoxLayout(jpegTab);
  jpegRow->setContentsMargins(0, 0, 0, 0);
  jpegRow->addWidget(new QLabel(QStringLiteral("Quality:"), jpegTab));
  jpegRow->addWidget(new QLabel(QStringLiteral("Least"), jpegTab));
  m_jpegSlider = new QSlider(Qt::Horizontal, jpegTab);
  m_jpegSlider->setRange(0, 10);
  m_jpegSlider->setTickPosition(QSlider::TicksBelow);
  m_jpegSlider->setTickInterval(1);
  // The stored quality is rounded onto the slider's 0 to 10 scale.
  m_jpegSlider->setValue(int(std::lround(m_jpegCompression)));
  jpegRow->addWidget(m_jpegSlider, 1);
  jpegRow->addWidget(new QLabel(QStringLiteral("Best"), jpegTab));
  m_optionTabView->addWidget(jpegTab);
  // PDF and PNG get empty pages so that the page index stays equal to the format index.
  m_optionTabView->addWidget(new QWidget(m_optionTabView));  // PDF
  m_optionTabView->addWidget(new QWidget(m_optionTabView));  // PNG
  auto* tiffTab = new QWidget(m_optionTabView);
  auto* tiffRow = new QHBoxLayout(tiffTab);
  tiffRow->setContentsMargins(0, 0, 0, 0);
  m_tiffButton = new QCheckBox(QStringLiteral("Compress (LZW)"), tiffTab);
  m_tiffButton->setChecked(m_tiffCompression);
  tiffRow->addWidget(m_tiffButton);
  tiffRow->addStretch(1);
  m_optionTabView->addWidget(tiffTab);
  grid->addWidget(m_optionTabView, 2, 0, 1, 3);

  // The panel's own folder controls reach the photo's folder; the button is not needed.
  m_originalFolderButton = new QPushButton(QStringLiteral("Original Folder"), this);
  m_originalFolderButton->hide();
  grid->addWidget(m_originalFolderButton, 0, 2);
  grid->setColumnStretch(3, 1);

  // The stored format and size option are applied before the signals are connected. A size option
  // outside 0 to 4 shows full size.
  selectFormat(int(ZPAppSettings::saveFormat()));
  const qint64 sizeOption = ZPAppSettings::saveSizeOption();
  m_sizeButton->setCurrentIndex(sizeOption >= 0 && sizeOption <= 4 ? int(sizeOption) : 0);
  changeSize();

  connect(m_formatButton, qOverload<int>(&QComboBox::activated), this, [this] { changeFormat(); });
  connect(m_sizeButton, qOverload<int>(&QComboBox::activated), this, [this] { changeSize(); });
  connect(m_jpegSlider, &QSlider::valueChanged, this, [this](int value) {
    m_jpegCompression = value;
    changeCompression();
  });
  connect(m_tiffButton, &QCheckBox::toggled, this, [this](bool on) {
    m_tiffCompression = on;
    changeCompression();
  });
  connect(m_originalFolderButton, &QPushButton::clicked, this, [this] { goToOriginalPath(); });
}

void ZPSaveFormatViewController::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The panel's name takes the chosen format once, as the panel comes up: before the person can
  // type, so a name they type is never rewritten behind them.
  if (m_formatShown) return;
  // The flag makes later shows, for example after the panel is hidden and shown again, leave the
  // name alone.
  m_formatShown = true;
  changeFormat();
}

void ZPSaveFormatViewController::setSavePanel(KXFilePanel* panel) {
  m_panel = panel;
  if (!panel) return;
  // Through the weak pointer, once the accessory is deleted, the panel's name handler returns the
  // name unchanged and its validator accepts every path.
  QPointer<ZPSaveFormatViewController> self(this);
  panel->setNameHandler([self](const QString& name, bool confirmed) {
    return self ? self->panelUserEnteredFilename(name, confirmed) : name;
  });
  panel->setPathValidator([self](const QString& path) { return self ? self->panelValidatePath(path) : true; });
}

void ZPSaveFormatViewController::selectFormat(int format) {
  // An out-of-range format, including kNoFormat, becomes JPEG before it is stored, so the combo
  // box and the options page always get a valid index.
  if (format < 0 || format > 3) format = kJpeg;
  ZPAppSettings::setSaveFormat(format);
  m_formatButton->setCurrentIndex(format);
  m_optionTabView->setCurrentIndex(format);
}

void ZPSaveFormatViewController::changeFormat() {
  selectFormat(m_formatButton->currentIndex());
  enforceFormat(panelFileName());
}

void ZPSaveFormatViewController::changeSize() {
  // An empty combo box reports -1; it is stored as 0, full size.
  ZPAppSettings::setSaveSizeOption(std::max(0, m_sizeButton->currentIndex()));
  const QSizeF size = finalImageSize();
  m_sizeDescription->setText(QString::asprintf("%.0f x %.0f", size.width(), size.height()));
}

void ZPSaveFormatViewController::changeCompression() {
  ZPAppSettings::setSaveJpeg(m_jpegCompression);
  ZPAppSettings::setSaveTiff(m_tiffCompression);
}

void ZPSaveFormatViewController::goToOriginalPath() {
  if (m_panel && !m_originalPath.isEmpty()) m_panel->setDirectory(m_originalPath);
}

QSizeF ZPSaveFormatViewController::finalImageSize() const {
  return ZPSaveSettings::current().finalImageSize(m_imageSize);
}

QSizeF ZPSaveSettings::finalImageSize(const QSizeF& size) const {
  // Example: 4000 x 3000 with the 1000-pixel option gives 1000 x floor(3000 * 1000 / 4000) = 1000
  // x 750. For 2000 x 3000 the longer height gets the limit, giving floor(666.7) = 666 x 1000. A
  // square image takes the second branch, and an image already within the limit is returned as it
  // is.
  const double limit = sizeOption >= 1 && sizeOption <= 4 ? saveSizeLimits[sizeOption] : 0;
  const double w = size.width(), h = size.height();
  if (limit <= 0 || (w <= limit && h <= limit)) return size;
  if (w > h) return QSizeF(limit, std::floor(h * limit / w));
  return QSizeF(std::floor(w * limit / h), limit);
}

double ZPSaveSettings::compression() const {
  switch (format) {
    case ZPSaveFormatViewController::kTiff:
      // TIFF gives 1 or 0 by its compression flag, and PDF and PNG always give 1; any other format
      // takes the JPEG quality divided by 10.
      return tiffCompression ? 1.0 : 0.0;
    case ZPSaveFormatViewController::kPdf:
    case ZPSaveFormatViewController::kPng:
      return 1.0;
    default:
      return jpegQuality / 10;
  }
}

QString ZPSaveSettings::extension() const { return ZPSaveFormatViewController::extensionForFormat(format); }

QString ZPSaveFormatViewController::extensionForFormat(qint64 format) {
  // A format outside 0 to 3, kNoFormat included, gives a null string.
  if (format < 0 || format > 3) return QString();
  return QString::fromLatin1(saveFormatExtensions[format]);
}

int ZPSaveFormatViewController::formatForExtension(const QString& extension) {
  const QString e = extension.toLower();
  for (int format : {kJpeg, kPdf, kPng, kTiff})
    if (ImageFormatOwnsExtension(ZPSaveImage::formatCode(format), e)) return format;
  return kNoFormat;
}

QString ZPSaveFormatViewController::panelFileName() const {
  return m_panel ? KXFilePanel::nameFieldText(m_panel) : m_fileName;
}

void ZPSaveFormatViewController::setPanelFileName(const QString& name, qsizetype selectLength) {
  // The name is also kept here, so panelFileName() still answers when there is no panel.
  m_fileName = name;
  KXFilePanel::setNameFieldText(m_panel, name, selectLength);
}

QString ZPSaveFormatViewController::setExtension(const QString& extension, const QString& fileName) {
  const int format = formatForExtension(extension);
  // A null result means "no format". Callers such as panelUserEnteredFilename() use that null to
  // fall back to enforcing the current format.
  if (format == kNoFormat) return QString();
  selectFormat(format);
  // Only a null fileName means "use the panel's name"; an empty one is passed on, and
  // enforceFormat() returns it unchanged.
  const QString name = fileName.isNull() ? panelFileName() : fileName;
  if (name.isNull()) return QString();
  return enforceFormat(name);
}

QString ZPSaveFormatViewController::enforceFormat(const QString& fileName) {
  if (fileName.isEmpty()) return fileName;
  const QString extension = extensionForFormat(ZPAppSettings::saveFormat());
  // Only an image type's extension is replaced: any other dot belongs to the name ("St. Mawes").
  // A name that is nothing but such an extension (".jpg") names no file yet.
  QString typed = KXString::pathExtension(fileName);
  QString base = fileName;
  if (isImageExtension(typed)) {
    base = KXString::stringByDeletingPathExtension(fileName);
  } else if (typed.isEmpty() && fileName.startsWith(QLatin1Char('.')) && isImageExtension(fileName.mid(1))) {
    typed = fileName.mid(1);
    base.clear();
  }
  if (base.isEmpty()) base = QStringLiteral("Untitled");
  // An extension of the chosen format stays as typed, in its own letters ("Trip.jpeg", "UP.JPG"):
  // the file the person named is the one written, and the one asked about when it is there.
  const std::uint32_t code = ZPSaveImage::formatCode(ZPAppSettings::saveFormat());
  // Example: "Trip.png" with JPEG chosen has a picture extension, so the base is "Trip"; JPEG's
  // code does not own "png", so the name becomes "Trip.jpg" and the first 4 characters are
  // selected.
  const QString name = base + QLatin1Char('.') + (ImageFormatOwnsExtension(code, typed) ? typed : extension);
  // The panel is limited to every extension of the chosen format, not just the one written into
  // the name.
  if (m_panel) m_panel->setAllowedTypes(ImageFormatExtensions(code));
  setPanelFileName(name, base.size());
  return name;
}

QString ZPSaveFormatViewController::panelUserEnteredFilename(const QString& fileName, bool) {
  // A typed extension that belongs to a format switches the format to it. When it belongs to none,
  // the current format's extension is put on the name instead.
  const QString withType = setExtension(KXString::pathExtension(fileName), fileName);
  return withType.isNull() ? enforceFormat(fileName) : withType;
}

bool ZPSaveFormatViewController::panelValidatePath(const QString& path) {
  // The path is used only to follow its extension's format; every path is accepted.
  setExtension(KXString::pathExtension(path), QFileInfo(path).fileName());
  return true;
}
