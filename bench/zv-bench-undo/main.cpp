// zv-bench-undo: what the library window's undo history costs on a large folder.
//
//   zv-bench-undo [N]      (default 100000)
//
// A library window (offscreen, 1400 x 900) shows a generated folder of N photos. Each of 50 Mark
// steps selects a different 1 % of the photos (every hundredth, starting one further each step)
// and toggles their mark, registering one undo step as the menu command does. Then 50 undos give
// back the folder as it was, and 50 redos the folder after the last step; both are checked.
// Prints:
//   ours_s          seconds for the 50 Mark steps
//   undo_s          seconds for the 50 undos and the 50 redos together
//   rss_before_mb   resident memory with the folder shown, before the first step
//   peak_rss_mb     the process's peak resident memory
//   history_mb      resident memory after the 50 steps less rss_before_mb (what the history adds)
// No peer: no other program keeps this kind of history.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ZPFolder.h"
#include "ZPGroup.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"
#include "ZPThumbnailView.h"
#include "ZPWindowController.h"
#include "ZPWindowPhotos.h"
#include "ZPWindowUndo.h"

namespace {

double BenchPeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

double BenchRssMb() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  if (fields.size() < 2) return 0;
  return double(fields[1].toLongLong()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The marks of the folder as text, in order ('1' marked).
QByteArray BenchMarks(const ZPFolder& folder) {
  QByteArray marks;
  marks.reserve(qsizetype(folder.photos().size()));
  for (const auto& photo : folder.photos()) marks.append(photo->isMarked() ? '1' : '0');
  return marks;
}

}  // namespace

int main(int argc, char** argv) {
  long long n = 100000;
  if (argc > 1) {
    char* end = nullptr;
    n = std::strtoll(argv[1], &end, 10);
    if (!end || *end || n < 100 || n > 10000000) {
      std::fprintf(stderr, "usage: zv-bench-undo [N]   (N photos, 100 to 10000000; default 100000)\n");
      return 2;
    }
  }
  // Settings, logs and caches go below a temporary folder, never into the user's own.
  QTemporaryDir root;
  if (!root.isValid()) return 1;
  for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
    qputenv(variable, root.path().toUtf8() + '/' + variable);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  auto wc = std::make_unique<ZPWindowController>();
  ZPLibrary* library = wc->library();
  library->groups().clear();
  auto group = std::make_shared<ZPGroup>(library);
  group->setName(QStringLiteral("Bench"));
  std::shared_ptr<ZPFolder> folder = group->makeNewFolder();
  library->groups().push_back(group);
  folder->photos().reserve(std::size_t(n));
  for (long long i = 0; i < n; ++i) {
    auto photo = std::make_shared<ZPPhoto>(library);
    photo->setFileRef(
        library->fileRefForPath(QStringLiteral("/bench/photos/IMG_%1.jpg").arg(i, 7, 10, QLatin1Char('0'))));
    photo->setCaption(QStringLiteral("Photo %1").arg(i));
    folder->photos().push_back(photo);
  }
  // A window of a usual size, so the grid lays the folder out in columns as a person sees it.
  wc->window()->resize(1400, 900);
  wc->window()->show();
  wc->setInitialSplit();
  QCoreApplication::processEvents();
  wc->resetList(folder.get());
  if (wc->shownFolder() != folder.get()) {
    std::fprintf(stderr, "zv-bench-undo: the folder is not shown\n");
    return 1;
  }
  const QByteArray before = BenchMarks(*folder);
  const double rssBefore = BenchRssMb();

  constexpr int kSteps = 50;
  QElapsedTimer clock;
  clock.start();
  for (int step = 0; step < kSteps; ++step) {
    KXPictureCollection::IndexSet selection;
    for (long long i = step; i < n; i += 100) selection.insert(std::uint32_t(i));
    wc->thumbnailView()->selectIndexes(selection);
    wc->parts().photos->toggleMark();
  }
  const double stepSeconds = double(clock.nsecsElapsed()) / 1e9;
  const double rssAfter = BenchRssMb();
  const QByteArray after = BenchMarks(*folder);

  clock.restart();
  for (int step = 0; step < kSteps; ++step) wc->undo().undoEdit();
  const bool undoneRight = BenchMarks(*wc->shownFolder()) == before;
  for (int step = 0; step < kSteps; ++step) wc->undo().redoEdit();
  const double undoSeconds = double(clock.nsecsElapsed()) / 1e9;
  const bool redoneRight = BenchMarks(*wc->shownFolder()) == after;
  if (!undoneRight || !redoneRight || after == before) {
    std::fprintf(stderr, "zv-bench-undo: the history did not give the folder back (undo %s, redo %s)\n",
                 undoneRight ? "ok" : "wrong", redoneRight ? "ok" : "wrong");
    return 1;
  }

  std::printf("ours_s: %.3f\n", stepSeconds);
  std::printf("undo_s: %.3f\n", undoSeconds);
  std::printf("rss_before_mb: %.1f\n", rssBefore);
  std::printf("peak_rss_mb: %.1f\n", BenchPeakRssMb());
  std::printf("history_mb: %.1f\n", rssAfter - rssBefore);
  std::fflush(stdout);
  wc->windowWillClose();
  wc.reset();
  return 0;
}
