#include "ZPWindowContext.h"

#include "DrawingChild.h"
#include "ImageIO.h"
#include "KXAlert.h"
#include "KXDocumentWindow.h"
#include "KXFilePanel.h"
#include "KXJobProgress.h"
#include "KXLogger.h"
#include "KXStringOps.h"
#include "WorkQueue.h"
#include "ZPAppSettings.h"
#include "ZPFileHeader.h"
#include "ZPFileRef.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"
#include "ZPPictureRequest.h"
#include "ZPSaveFormatViewController.h"
#include "ZPSaveImage.h"
#include "ZPWindowController.h"
#include "ZPWindowParts.h"
#include "ZPWindowSave.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// The pixel size a save of the photo writes with these settings: its rendered size (its crop,
// orientation and effects) within the size setting's limit. The save and its question both
// take it from here, so the question tells what the save does.
QSize savedPixelSize(const ZPPhoto& photo, const ZPSaveSettings& settings) {
  return settings.finalImageSize(QSizeF(photo.renderedSize())).toSize();
}

// A format as a person names it: the save formats' names, and a reader's name ("jpeg", "heif")
// of a file's format.
QString saveFormatName(const QByteArray& reader) {
  if (reader == "jpeg") return QStringLiteral("JPEG");
  if (reader == "webp") return QStringLiteral("WebP");
  return QString::fromLatin1(reader).toUpper();
}

QString saveFormatWithArticle(const QString& name) {
  const bool vowel = !name.isEmpty() && QStringLiteral("AEIOMSX").contains(name.front());
  return (vowel ? QStringLiteral("an ") : QStringLiteral("a ")) + name;
}

// What the file of a photo of this library loses beyond its current contents: pixels, its
// format, and the layers an image editor keeps beside the picture, which no copy carries. Told
// by the file's header alone, so the question comes up at once.
void saveReplaceLosses(QStringList& text, const QString& path, const QSize& written, qint64 format) {
  const ZPFileHeader now = ZPFileHeader::read(path);
  // Each side on its own: a picture as large turned the other way (640 × 480 over 480 × 640) loses
  // rows all the same.
  if (!now.size.isEmpty() && !written.isEmpty() &&
      (written.width() < now.size.width() || written.height() < now.size.height()))
    text << QStringLiteral("The new file is %1 × %2 pixels; the file now holds %3 × %4.")
                .arg(written.width())
                .arg(written.height())
                .arg(now.size.width())
                .arg(now.size.height());
  static const char* const savedReaders[] = {"jpeg", "pdf", "png", "tiff"};
  const QByteArray reader(savedReaders[format >= 0 && format <= 3 ? format : 0]);
  if (!now.format.isEmpty() && now.format != reader)
    text << QStringLiteral("The new file is %1 file; the file now holds %2 file.")
                .arg(saveFormatWithArticle(saveFormatName(reader)), saveFormatWithArticle(saveFormatName(now.format)));
  if (now.layerBytes > 0)
    text << QStringLiteral("Its layers (%1) are not kept.")
                .arg(QLocale().formattedDataSize(qint64(now.layerBytes), 0, QLocale::DataSizeTraditionalFormat));
}

// A library's references of a written file and the one registered under the written path itself,
// each once: a reference by that very path is the file's whatever the identity index says.
std::vector<std::shared_ptr<ZPFileRef>> saveRefsWithWrittenPath(ZPLibrary* library,
                                                                std::vector<std::shared_ptr<ZPFileRef>> refs,
                                                                const QString& written) {
  if (const std::shared_ptr<ZPFileRef> ref = library->fileRefForPathIfExists(written);
      ref && std::find(refs.cbegin(), refs.cend(), ref) == refs.cend())
    refs.push_back(ref);
  return refs;
}

// An open library other than the saving one whose photos of a file have crops, which a save over
// the file takes away (they were made on the old picture): its name as the person knows it, and
// how many of them.
struct SaveCropsElsewhere {
  QString library;
  qsizetype photos = 0;
};

// Every other open library whose photos of the file at `path` lose their crops when it is
// written over, in the order the libraries were opened. The file is found in each as a landing
// finds it: under any path that library reaches it by.
std::vector<SaveCropsElsewhere> saveCropsLostElsewhere(const ZPLibrary* saving, const QString& path) {
  std::vector<SaveCropsElsewhere> found;
  for (ZPLibrary* other : ZPLibrary::openLibraries()) {
    if (other == saving) continue;
    const std::vector<std::shared_ptr<ZPFileRef>> refs =
        saveRefsWithWrittenPath(other, other->fileRefsForFile(path), path);
    if (refs.empty()) continue;
    std::unordered_set<const ZPFileRef*> files;
    for (const std::shared_ptr<ZPFileRef>& ref : refs) files.insert(ref.get());
    const std::vector<std::shared_ptr<ZPPhoto>> photos = ZPSaveImage::photosOfFiles(other, files);
    const auto cropped = std::count_if(photos.cbegin(), photos.cend(),
                                       [](const auto& photo) { return photo && !photo->cropRect().isEmpty(); });
    if (cropped == 0) continue;
    // Named as its window is titled.
    const auto* window = dynamic_cast<const ZPWindowController*>(other->windowController());
    const QString name = other->isBuiltin() ? QStringLiteral("the built-in photo library")
                                            : QLatin1Char('"') +
                                                  (window ? window->baseWindowTitle()
                                                          : KXString::fileNameMinusExtension(other->filePath())) +
                                                  QLatin1Char('"');
    found.push_back({name, qsizetype(cropped)});
  }
  return found;
}

// "2 photos in "Trips" and a photo in "Family" lose their crops."; nothing when no other library
// loses one.
QString saveCropsElsewhereSentence(const std::vector<SaveCropsElsewhere>& elsewhere) {
  if (elsewhere.empty()) return QString();
  QStringList parts;
  for (const SaveCropsElsewhere& library : elsewhere)
    parts << (library.photos == 1 ? QStringLiteral("a photo in %1").arg(library.library)
                                  : QStringLiteral("%1 photos in %2").arg(library.photos).arg(library.library));
  QString listed = parts.size() == 1 ? parts.front()
                                     : parts.mid(0, parts.size() - 1).join(QStringLiteral(", ")) +
                                           QStringLiteral(" and ") + parts.back();
  listed[0] = listed[0].toUpper();
  const bool one = elsewhere.size() == 1 && elsewhere.front().photos == 1;
  return listed + (one ? QStringLiteral(" loses its crop.") : QStringLiteral(" lose their crops."));
}

// The question before a save replaces a file the panel did not ask about, or a file photos
// of this library show. `written` and `format`: the new file's pixel size and save format;
// `elsewhere`: the other open libraries whose photos of the file lose their crops.
bool saveConfirmReplace(const ZPSaveImage::Target& target, const ZPPhoto* saved, const QSize& written, qint64 format,
                        const std::vector<SaveCropsElsewhere>& elsewhere) {
  QStringList text;
  if (target.renamed) {
    const QString extension = QFileInfo(target.path).suffix();
    text << QStringLiteral("The photo is saved as a %1 file, so its name ends in \".%2\".")
                .arg(extension.toUpper() == QLatin1String("JPG") ? QStringLiteral("JPEG") : extension.toUpper(),
                     extension);
  }
  // Writing over the file clears the crops of its photos (they were made on the old picture):
  // said only when one of them has a crop to lose.
  const qsizetype n = qsizetype(target.photos.size());
  const bool cropped = std::any_of(target.photos.cbegin(), target.photos.cend(),
                                   [](const auto& photo) { return photo && !photo->cropRect().isEmpty(); });
  if (n == 1)
    text << (cropped ? QStringLiteral("It is the image file of a photo in this library, which loses its crop.")
                     : QStringLiteral("It is the image file of a photo in this library."));
  else if (n > 1)
    text << (cropped ? QStringLiteral("It is the image file of %1 photos in this library, which lose their crops.")
                     : QStringLiteral("It is the image file of %1 photos in this library."))
                .arg(n);
  if (const QString sentence = saveCropsElsewhereSentence(elsewhere); !sentence.isEmpty()) text << sentence;
  if (saved && target.isFileOf(*saved) && !saved->filterDicts().empty())
    text << QStringLiteral("The photo you are saving also loses its effects: the new file holds them.");
  if (n > 0) saveReplaceLosses(text, target.path, written, format);
  text << QStringLiteral("Replacing it will overwrite its current contents.");
  // Cancel answers Return: the Return that chose the name in the panel, pressed once more, must
  // not replace a photo's file.
  return KXAlert::sharedInstance().giveCautiousAlert(
             nullptr,
             QStringLiteral("\"%1\" already exists. Do you want to replace it?").arg(QFileInfo(target.path).fileName()),
             text.join(QLatin1Char(' ')), {QStringLiteral("Replace"), QStringLiteral("Cancel")}) == 0;
}

// Saved copies are rendered, encoded and written here, one at a time in the order asked.
constexpr const char kSaveQueue[] = "zvphoto.save";
WorkQueue& saveQueue() { return WorkQueue::programQueue(QString::fromLatin1(kSaveQueue)); }

}  // namespace

ZPWindowSave::ZPWindowSave(ZPWindowContext& context) : m_context(context) {}

ZPLibrary* ZPWindowSave::library() const { return m_context.library(); }

KXDocumentWindow* ZPWindowSave::window() const { return m_context.window(); }

void ZPWindowSave::saveImageAs() {
  const std::shared_ptr<ZPPhoto> photo = m_context.viewed().photo;
  if (!photo || !library()) {
    QApplication::beep();
    return;
  }
  // The copy is of the photo's picture as the model hands it: the crop being drawn settled, of the
  // file as it is now, the crop fitted and the size known. The panel comes up once it is.
  ZPPictureRequest::request(
      {photo}, [this](const std::vector<ZPPictureRequest::Answer>& answers) { saveImageAsMeasured(answers.front()); },
      m_context.lifetime());
}

void ZPWindowSave::saveImageAsMeasured(const ZPPictureRequest::Answer& answer) {
  const std::shared_ptr<ZPPhoto>& photo = answer.photo;
  if (!answer.ready()) {
    LogString("Can't save the photo of %@: %@", photo->fileRef() ? photo->fileRef()->path() : QString(),
              answer.reason());
    KXAlert::sharedInstance().giveAlertMessage(QStringLiteral("Photo save failed."), answer.reason());
    return;
  }
  runSavePanel(photo, answer.size);
}

void ZPWindowSave::runSavePanel(const std::shared_ptr<ZPPhoto>& photo, const QSize& size) {
  const QFileInfo file(photo->fileRef() ? photo->fileRef()->path() : QString());
  KXFilePanelRequest request;
  request.save = true;
  request.message = QStringLiteral("Select a location and a name for the photo");
  request.directory = file.path();
  request.name = file.fileName();
  request.allowedTypes = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("tiff"),
                          QStringLiteral("tif"), QStringLiteral("pdf"),  QStringLiteral("png")};
  const ZPSaveSettings before = ZPSaveSettings::current();
  auto* panel = new KXFilePanel(request, window());
  auto* accessory = new ZPSaveFormatViewController(QSizeF(size));
  accessory->setOriginalPath(file.path());
  accessory->setSavePanel(panel);
  panel->setAccessoryView(accessory);
  // The panel's replace question is the program's: it says what replacing a library file costs,
  // and the person is asked once.
  panel->setReplaceQuestion([self = QPointer<QObject>(m_context.lifetime()), this, photo](const QString& path) {
    if (!self) return false;
    const ZPSaveSettings settings = ZPSaveSettings::current();
    const ZPSaveImage::Target target = ZPSaveImage::targetFor(library(), path, settings.format);
    const bool replace = saveConfirmReplace(target, photo.get(), savedPixelSize(*photo, settings), settings.format,
                                            saveCropsLostElsewhere(library(), target.path));
    m_replaceAnswered = replace ? path : QString();
    return replace;
  });
  // The file's own extension when it is one of the types as written, else the chosen format's.
  const QString own = KXString::pathExtension(file.fileName());
  const QString extension = request.allowedTypes.contains(own) ? own : ZPSaveSettings::current().extension();
  accessory->setExtension(extension, file.fileName());
  panel->selectFile(accessory->panelFileName());
  QPointer<QObject> self(m_context.lifetime());
  panel->beginSheet(window(), [self, this, photo, before](const QStringList& paths) {
    // The accessory keeps the process-wide settings in step with what it shows (a TIFF photo's
    // panel comes up set to TIFF): a panel cancelled leaves them as they were, so the next e-mail
    // or save is made as the person last chose, not as a panel they gave up on showed.
    if (paths.isEmpty()) {
      ZPAppSettings::setSaveFormat(before.format);
      ZPAppSettings::setSaveSizeOption(before.sizeOption);
      ZPAppSettings::setSaveJpeg(before.jpegQuality);
      ZPAppSettings::setSaveTiff(before.tiffCompression);
      return;
    }
    if (self) saveRendered(photo, paths.first());
  });
}

namespace {

// The progress text of the saves still being written: the first one's file.
template <typename Saves>
QString savingLabel(const Saves& saves) {
  const QString name = saves.empty() ? QString() : QFileInfo(saves.front()->target.path).fileName();
  return QStringLiteral("Saving “%1”…").arg(name);
}

}  // namespace

// What the save queue hands back: the path written, or the reason it wasn't.
struct ZPWindowSave::PendingSave {
  struct Outcome {
    QString written;
    KXError error;
    std::atomic<bool> cancelled{false};  // with the progress window's Cancel: nothing is written
  };
  std::shared_ptr<ZPPhoto> photo;
  ZPSaveImage::Target target;
  SaveEnded ended;
  std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
  // The picture written over a file of the library, for a later save of the same photo asked
  // before this one lands. Set on the save queue before the write; read there by later saves.
  std::shared_ptr<QImage> rendered = std::make_shared<QImage>();
  bool finished = false;
};

void ZPWindowSave::saveRendered(const std::shared_ptr<ZPPhoto>& photo, const QString& path) {
  // Rendered on a worker at the size written: a smaller copy decodes the file at a reduced scale.
  const ZPSaveSettings settings = ZPSaveSettings::current();
  const QSize size = savedPixelSize(*photo, settings);
  const ZPSaveImage::Target target = ZPSaveImage::targetFor(library(), path, settings.format);
  if (!mayReplace(target, path, photo.get(), size, settings.format)) return;
  // What the photo shows now is what is written, whatever it shows by the time the queue gets
  // to it: the crop and effects are copied here, and a rendering the cache holds now is taken
  // along rather than looked up later.
  ZPSaveImage::RenderRequest request = ZPSaveImage::renderRequest(*photo, size);
  request.cached = photo->cachedRenderedImage();
  request.job.link.reset();
  request.job.generation.reset();
  // An earlier save of this photo over its own file, not landed yet, has replaced the file by the
  // time this one runs: the picture that save rendered is what the photo shows (its edits wait
  // until it lands), and the file no longer holds the picture its crop and effects apply to.
  std::shared_ptr<const QImage> written;
  for (const std::shared_ptr<PendingSave>& earlier : m_pendingSaves)
    if (earlier->photo == photo && earlier->target.isFileOf(*photo)) written = earlier->rendered;
  startSave(photo,
            [request = std::move(request), written, size](QString* reason) {
              if (written && !written->isNull())
                return written->size() == size ? *written
                                               : written->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
              return ZPSaveImage::renderAtSize(request, reason);
            },
            path, target, settings.format, settings.compression(), QSizeF(size), {});
}

void ZPWindowSave::saveImage(const std::shared_ptr<ZPPhoto>& photo, const QImage& image, const QString& path,
                             double compression, const QSizeF& size, SaveEnded ended) {
  const qint64 format = ZPAppSettings::saveFormat();
  const ZPSaveImage::Target target = ZPSaveImage::targetFor(library(), path, format);
  if (!mayReplace(target, path, photo.get(), size.isEmpty() ? image.size() : size.toSize(), format)) {
    if (ended) ended(false);
    return;
  }
  startSave(
      photo, [image](QString*) { return image; }, path, target, format, compression, size, std::move(ended));
}

bool ZPWindowSave::mayReplace(const ZPSaveImage::Target& target, const QString& path, const ZPPhoto* photo,
                              const QSize& written, qint64 format) {
  const bool asked = !m_replaceAnswered.isEmpty() && m_replaceAnswered == path;
  m_replaceAnswered.clear();
  // The panel asked about the name it was given, with this question. A file the extension leads
  // to gets it now; so does one nobody asked about yet that photos of this library show, or whose
  // photos in another open library have crops to lose.
  if (!target.exists || (asked && !target.renamed)) return true;
  const std::vector<SaveCropsElsewhere> elsewhere = saveCropsLostElsewhere(library(), target.path);
  if (!target.renamed && target.photos.empty() && elsewhere.empty()) return true;
  return saveConfirmReplace(target, photo, written, format, elsewhere);
}

void ZPWindowSave::startSave(const std::shared_ptr<ZPPhoto>& photo, std::function<QImage(QString*)> picture,
                             const QString& path, const ZPSaveImage::Target& target, qint64 format, double compression,
                             const QSizeF& size, SaveEnded ended) {
  auto save = std::make_shared<PendingSave>();
  save->photo = photo;
  save->target = target;
  save->ended = std::move(ended);
  m_pendingSaves.push_back(save);
  // From now until the file has landed, the photos of the file (under any of its paths) hold
  // every change to it.
  for (const std::shared_ptr<ZPFileRef>& ref : target.fileRefs) ref->beginRewrite();
  // The copy carries the photo's metadata from its file.
  const QString source = photo && photo->fileRef() && !photo->isFileLost() ? photo->fileRef()->path() : QString();
  // The queue sees plain values only: the photo and the library's objects stay on this thread.
  showSaveProgress();
  // Only a save over a file of the library keeps its picture for a later save of the photo.
  std::shared_ptr<QImage> rendered = target.fileRef ? save->rendered : nullptr;
  saveQueue().async([self = QPointer<QObject>(m_context.lifetime()), this, pending = std::weak_ptr(save),
                     outcome = save->outcome, picture = std::move(picture), path, format, compression, size,
                     replaceRenamed = target.renamed, source, rendered] {
    {
      // What the user asked to save is written, a quit or not: a drawing being drawn for it is
      // not abandoned.
      DrawingChild::KeepThroughQuit keep;
      // A full-size copy shows its progress and can be cancelled: a drawing for it may take a
      // minute, and Cancel ends it.
      DrawingChild::FullSize fullSize;
      QString reason;
      QImage image;
      {
        const ImageIO::ReadWhileWanted reading([outcome] { return !outcome->cancelled.load(); });
        image = picture(&reason);
      }
      if (rendered) *rendered = image;
      // A drawing refused for what drawing it would cost says so in the program's own words.
      if (outcome->cancelled.load()) {
        if (rendered) *rendered = QImage();
      } else if (image.isNull())
        outcome->error = KXError::withReason(reason.startsWith(QLatin1String("I can't open this drawing:"))
                                                 ? reason
                                                 : QStringLiteral("The photo's image file can't be read."));
      else
        outcome->written =
            ZPSaveImage::write(image, path, format, compression, size, replaceRenamed, &outcome->error, source);
    }
    WorkQueue::runOnMain([self, this, pending] {
      const std::shared_ptr<PendingSave> save = pending.lock();
      if (self && save) finishSave(save);
    });
  });
}

void ZPWindowSave::finishSave(const std::shared_ptr<PendingSave>& save) {
  if (save->finished) return;
  save->finished = true;
  m_pendingSaves.erase(std::remove(m_pendingSaves.begin(), m_pendingSaves.end(), save), m_pendingSaves.end());
  for (const std::shared_ptr<ZPFileRef>& ref : save->target.fileRefs) ref->endRewrite();
  const QString written = save->outcome->written;
  bool waited = false;
  if (written.isEmpty() && save->outcome->cancelled.load()) {
    LogString("The save of the photo to %@ was cancelled.", save->target.path);
  } else if (written.isEmpty()) {
    LogString("Can't save the photo to %@: %@", save->target.path, save->outcome->error.reasonText());
    // The save's windows go before its alert: the alert runs an event loop of its own, in which a
    // progress window left up, or one still due to come up, would stand over it and hide what it
    // says. What a wait goes on with is kept; saves still being written get their window back
    // once the alert is answered.
    waited = m_wait != nullptr;
    endSaveWindows();
    ++m_failureAlerts;
    KXAlert::sharedInstance().giveAlertMessage(QStringLiteral("Photo save failed."),
                                               QStringLiteral("I couldn't save the photo to \"%1\". %2")
                                                   .arg(save->target.path, save->outcome->error.reasonSentence()));
    --m_failureAlerts;
  } else {
    ZPLibrary* lib = library();
    // The file under every path the library reaches it by.
    const std::vector<std::shared_ptr<ZPFileRef>> refs =
        lib ? saveRefsWithWrittenPath(lib, save->target.fileRefs, written) : std::vector<std::shared_ptr<ZPFileRef>>();
    // The landing is a fact about the file, recorded once for the program; the photo's crop and
    // effects went into it only when it was the photo's own file.
    const ZPPhoto* writtenPhoto = save->photo.get();
    if (!writtenPhoto || std::find(refs.cbegin(), refs.cend(), writtenPhoto->fileRef()) == refs.cend())
      writtenPhoto = nullptr;
    const quint64 landedAt = ZPSaveImage::recordLanding(written, writtenPhoto);
    if (!refs.empty()) fileLanded(refs, landedAt, writtenPhoto, true);
    // Every other open library showing the file is brought to it as well.
    for (ZPLibrary* other : ZPLibrary::openLibraries()) {
      if (other == lib) continue;
      const std::vector<std::shared_ptr<ZPFileRef>> theirs =
          saveRefsWithWrittenPath(other, other->fileRefsForFile(written), written);
      if (theirs.empty()) continue;
      if (auto* window = dynamic_cast<ZPWindowController*>(other->windowController()))
        window->parts().save->fileLanded(theirs, landedAt, nullptr, false);
      else
        for (const std::shared_ptr<ZPFileRef>& ref : theirs) ZPSaveImage::fileWasReplaced(other, ref, landedAt);
    }
  }
  if (save->ended) save->ended(!written.isEmpty());
  // A save that ends while a failure's alert is up leaves the windows and what waited to the
  // save whose alert it is, once that is answered.
  if (m_failureAlerts > 0) return;
  if (!m_pendingSaves.empty()) {
    if (m_saveProgress) {
      // It names the save now first in line.
      m_saveProgress->setLabelText(savingLabel(m_pendingSaves));
    } else if (!m_wait) {
      // Back after a failure's alert.
      if (waited)
        startWait(std::exchange(m_afterSaves, {}), 0);
      else
        showSaveProgress();
    }
    return;
  }
  endSaveWindows();
  // Whatever waited goes on (a close or a quit), once this call has unwound.
  if (std::function<void()> then = std::exchange(m_afterSaves, {}))
    QTimer::singleShot(0, m_context.lifetime(), std::move(then));
}

void ZPWindowSave::endSaveWindows() {
  if (m_saveProgress) std::exchange(m_saveProgress, nullptr)->end();
  if (m_wait) std::exchange(m_wait, nullptr)->end();
}

void ZPWindowSave::fileLanded(const std::vector<std::shared_ptr<ZPFileRef>>& refs, quint64 landedAt,
                              const ZPPhoto* writtenPhoto, bool writtenHere) {
  ZPLibrary* lib = library();
  if (!lib || refs.empty()) return;
  bool changed = false;
  for (const std::shared_ptr<ZPFileRef>& ref : refs) {
    if (ZPSaveImage::fileWasReplaced(lib, ref, landedAt)) changed = true;
    // The history's crops and effects of the file's photos were made on the old picture.
    m_context.undo().fileWasRewritten(ref, writtenPhoto);
  }
  // The window that wrote over a file of its own library has changed it; another library changes
  // only where its photos of the file lost a crop, and a locked one (which can't be saved into its
  // package) not at all.
  if ((writtenHere || changed) && !lib->isLocked()) m_context.markDirty();
  // The image view shows the new picture.
  const std::shared_ptr<ZPPhoto>& shown = m_context.detailPhoto();
  if (shown && std::find(refs.cbegin(), refs.cend(), shown->fileRef()) != refs.cend())
    Q_EMIT lib->notifier()->photoChanged(shown.get());
}

void ZPWindowSave::showSaveProgress(int delayMs) {
  const QString label = savingLabel(m_pendingSaves);
  if (m_saveProgress) {
    m_saveProgress->setLabelText(label);
    return;
  }
  if (m_wait) return;
  // The window goes on working while a photo is written: this only shows that it is.
  m_saveProgress = new KXJobProgress(label, QStringLiteral("Cancel"), 0, window(), delayMs);
  m_saveProgress->setObjectName(QStringLiteral("saveProgress"));
  m_saveProgress->setWindowModality(Qt::NonModal);
  // Cancel ends the saves being made (a drawing drawn at full size may take a minute): what is
  // being read or drawn for them stops, and nothing is written.
  QPointer<QObject> self(m_context.lifetime());
  QObject::connect(m_saveProgress.data(), &QProgressDialog::canceled, m_context.lifetime(), [self, this] {
    if (!self) return;
    for (const std::shared_ptr<PendingSave>& save : m_pendingSaves) save->outcome->cancelled = true;
    if (m_saveProgress) std::exchange(m_saveProgress, nullptr)->end();
  });
}

void ZPWindowSave::startWait(std::function<void()> then, int delayMs) {
  m_afterSaves = std::move(then);
  if (m_wait) return;
  // The wait takes over from the save's own progress window.
  if (m_saveProgress) std::exchange(m_saveProgress, nullptr)->end();
  m_wait = new KXJobProgress(savingLabel(m_pendingSaves), QStringLiteral("Cancel"), 0, window(), delayMs);
  m_wait->setObjectName(QStringLiteral("saveWait"));
  m_wait->setHoldNote(QStringLiteral("The window waits until the photo is saved."));
  // The wait holds the window, whose menus then hear no keys: it answers the window's Close and
  // Quit itself, and they are carried out once the saves have landed.
  if (KXDocumentWindow* shown = window())
    for (QAction* item : shown->findChildren<QAction*>())
      if (item->text() == QLatin1String("Close") || item->text() == QLatin1String("Quit")) m_wait->addAction(item);
  QPointer<QObject> self(m_context.lifetime());
  QObject::connect(m_wait.data(), &QProgressDialog::canceled, m_context.lifetime(), [self, this] {
    if (!self) return;
    // Stops waiting only: the saves go on and land whole, and show their own progress again.
    m_afterSaves = {};
    if (m_wait) std::exchange(m_wait, nullptr)->end();
    if (!m_pendingSaves.empty()) showSaveProgress(0);
  });
}

void ZPWindowSave::whenSavesLanded(std::function<void()> then) {
  if (m_pendingSaves.empty()) {
    if (then) then();
    return;
  }
  startWait(std::move(then), KXJobProgress::kDelayMs);
}

bool ZPWindowSave::mayEditPicture(const ZPPhoto& photo) {
  if (!photo.isFileBeingRewritten()) return true;
  holdForSaves();
  return false;
}

bool ZPWindowSave::mayChangePhotos(const ZPPhotoList& photos) {
  if (std::none_of(photos.cbegin(), photos.cend(),
                   [](const std::shared_ptr<ZPPhoto>& photo) { return photo && photo->isFileBeingRewritten(); }))
    return true;
  holdForSaves();
  return false;
}

void ZPWindowSave::holdForSaves() {
  // A save of another window's (another library's photos dropped here): that window shows it.
  if (m_pendingSaves.empty()) {
    m_context.commandBeep();
    return;
  }
  // The person is waiting now: the window says for what at once.
  if (!m_wait) startWait({}, 0);
}

void ZPWindowSave::waitForSaves() { WorkQueue::waitForProgramQueue(QString::fromLatin1(kSaveQueue)); }

void ZPWindowSave::finishSaves() {
  if (m_pendingSaves.empty()) return;
  waitForSaves();
  // Finishing one takes it off the list.
  const std::vector<std::shared_ptr<PendingSave>> pending = m_pendingSaves;
  for (const std::shared_ptr<PendingSave>& save : pending) finishSave(save);
}
