// zv-bench-search --generate N PACKAGE   writes a library of N photos whose captions, keywords
//                                        and file names are drawn from a word list that holds
//                                        "harbour" and "sunset"
// zv-bench-search PACKAGE "QUERY"        opens the library without windows (untimed), then times
//
//   ours:  a find-all over the whole library: start at the library's beginning, QUERY's words as
//          all-of words, captions, file names and keywords searched, every match copied into a
//          new "Search Results" folder (the folder is taken out again after each run)
//   grep:  grep -c -i -F -e WORD ... PACKAGE/Photo.xml with the same words
//
// best of 3 each, and prints
//   matches: N     photos the search copied
//   ours_s:  ...   seconds
//   grep_s:  ...   seconds
//   ratio:   ...   ours_s / grep_s
// A library that can't be opened, or grep that can't be run, prints why and exits with 2.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

#include "KXAlertHook.h"
#include "ZPFileRef.h"
#include "ZPFindCriteria.h"
#include "ZPFolder.h"
#include "ZPGroup.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"
#include "ZPPhotoSearch.h"

namespace {

// Deterministic, so two generated libraries of one size are the same.
struct SearchBenchRandom {
  quint64 state = 0x5EA2C4B3E9D1F00DULL;
  quint32 next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return quint32(state >> 33);
  }
  quint32 below(quint32 n) { return next() % n; }
};

const char* const kSearchBenchWords[] = {
    "harbour", "sunset",     "beach",   "family", "Café",    "mountain", "birthday", "garden",
    "snow",    "city",       "river",   "dog",    "friends", "Zürich",   "autumn",   "picnic",
    "boat",    "lighthouse", "market",  "bridge", "forest",  "wedding",  "train",    "cathedral",
    "lake",    "festival",   "morning", "island", "street",  "winter",   "castle",   "cousins"};
constexpr quint32 kSearchBenchWordCount = quint32(std::size(kSearchBenchWords));

QString SearchBenchWord(SearchBenchRandom& random) {
  return QString::fromUtf8(kSearchBenchWords[random.below(kSearchBenchWordCount)]);
}

int SearchBenchUsage() {
  std::fprintf(stderr, "usage: zv-bench-search PACKAGE \"QUERY\" | zv-bench-search --generate N PACKAGE\n");
  return 1;
}

// Groups of 50 folders of 100 photos; every fifth folder is a subfolder of the one before.
int SearchBenchGenerate(qint64 photos, const QString& package) {
  QDir(package).removeRecursively();
  if (!QDir().mkpath(package)) {
    std::fprintf(stderr, "Can't make %s\n", qPrintable(package));
    return 2;
  }
  ZPLibrary library;
  if (!library.loadNativeFile(package)) return 2;
  library.groups().clear();
  SearchBenchRandom random;
  std::shared_ptr<ZPGroup> group;
  std::shared_ptr<ZPFolder> folder;
  qint64 inFolder = 0, folders = 0;
  for (qint64 i = 0; i < photos; ++i) {
    if (!folder || inFolder == 100) {
      if (folders % 50 == 0) {
        group = std::make_shared<ZPGroup>(&library);
        group->setName(QStringLiteral("Year %1").arg(2000 + folders / 50));
        library.groups().push_back(group);
      }
      const bool sub = folder && folder->parent() == group.get() && folders % 5 == 1;
      folder = sub ? folder->makeNewFolder() : group->makeNewFolder();
      folder->setName(SearchBenchWord(random) + QStringLiteral(" %1").arg(folders));
      ++folders;
      inFolder = 0;
    }
    auto photo = std::make_shared<ZPPhoto>(&library);
    photo->setFileRef(library.fileRefForPath(QStringLiteral("/nonexistent/search-bench/%1/IMG_%2_%3.JPG")
                                                 .arg(folders)
                                                 .arg(i, 6, 10, QLatin1Char('0'))
                                                 .arg(SearchBenchWord(random))));
    QStringList caption;
    for (quint32 w = 3 + random.below(4); w > 0; --w) caption << SearchBenchWord(random);
    photo->setCaption(caption.join(QLatin1Char(' ')));
    std::vector<qint64> keywords;
    for (quint32 k = random.below(4); k > 0; --k) keywords.push_back(library.keywordIdForWord(SearchBenchWord(random)));
    photo->setKeywords(std::move(keywords));
    folder->photos().push_back(photo);
    ++inFolder;
  }
  if (!library.save()) {
    std::fprintf(stderr, "Can't save %s\n", qPrintable(package));
    return 2;
  }
  std::printf("generated %lld photos in %lld folders\n", static_cast<long long>(photos),
              static_cast<long long>(folders));
  return 0;
}

// One timed find-all; the results folder is taken out of the library again afterwards.
double SearchBenchOurs(ZPLibrary& library, const QString& query, quint64* matches) {
  ZPFindCriteria criteria;
  criteria.allWords = query;
  criteria.findAction = ZPFindCriteria::CollectResults;
  criteria.startOption = ZPFindCriteria::LibraryStart;
  criteria.valid = true;
  QElapsedTimer timer;
  timer.start();
  const std::shared_ptr<ZPFolder> store = ZPMakeSpecialGroupFolder(library, ZPGroup::SearchResults);
  ZPPhotoSearch search(library, criteria, ZPFindWordArrays::fromCriteria(criteria));
  const ZPPhotoSearch::Outcome outcome = search.run(nullptr, -1, false, store.get());
  const double seconds = double(timer.nsecsElapsed()) / 1e9;
  *matches = outcome.collectedCount;
  if (store && store->parent()) std::erase(store->parent()->folders(), store);
  return seconds;
}

double SearchBenchGrep(const QStringList& words, const QString& catalogue) {
  QStringList args{QStringLiteral("-c"), QStringLiteral("-i"), QStringLiteral("-F")};
  for (const QString& word : words) args << QStringLiteral("-e") << word;
  args << catalogue;
  QProcess grep;
  QElapsedTimer timer;
  timer.start();
  grep.start(QStringLiteral("grep"), args);
  if (!grep.waitForFinished(-1) || grep.exitStatus() != QProcess::NormalExit || grep.exitCode() > 1) return -1;
  return double(timer.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 4 && args[1] == QLatin1String("--generate")) {
    bool ok = false;
    const qint64 n = args[2].toLongLong(&ok);
    if (!ok || n < 0) return SearchBenchUsage();
    return SearchBenchGenerate(n, args[3]);
  }
  if (args.size() != 3) return SearchBenchUsage();
  const QString package = args[1];
  const QString query = args[2];
  const QStringList words = ZPFindWordArrays::fromCriteria([&] {
                              ZPFindCriteria c;
                              c.allWords = query;
                              return c;
                            }())
                                .allWords;
  if (words.isEmpty()) return SearchBenchUsage();

  // Alerts are printed, not shown.
  KXAlertHook::setHandler([](const QString& title, const QString& text, const QStringList&) {
    std::fprintf(stderr, "%s\n%s\n", qPrintable(title), qPrintable(text));
    return 0;
  });
  const QString catalogue = QDir(package).filePath(QStringLiteral("Photo.xml"));
  if (!QFileInfo(catalogue).isFile()) {
    std::fprintf(stderr, "No catalogue at %s\n", qPrintable(catalogue));
    return 2;
  }
  ZPLibrary library;
  if (!library.loadNativeFile(package)) {
    std::fprintf(stderr, "Can't open %s\n", qPrintable(package));
    return 2;
  }

  double ours = std::numeric_limits<double>::max();
  double grep = std::numeric_limits<double>::max();
  quint64 matches = 0;
  for (int run = 0; run < 3; ++run) {
    ours = std::min(ours, SearchBenchOurs(library, query, &matches));
    const double g = SearchBenchGrep(words, catalogue);
    if (g < 0) {
      std::fprintf(stderr, "grep could not be run\n");
      return 2;
    }
    grep = std::min(grep, g);
  }
  std::printf("matches: %llu\n", static_cast<unsigned long long>(matches));
  std::printf("ours_s: %.4f\n", ours);
  std::printf("grep_s: %.4f\n", grep);
  std::printf("ratio: %.2f\n", grep > 0 ? ours / grep : 0.0);
  return 0;
}
