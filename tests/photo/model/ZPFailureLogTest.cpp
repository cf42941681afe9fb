#include "ZPFailureLog.h"

#include "KXLogger.h"
#include "TestEnv.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct FailureLogNote {
  ZPFailureLog::Kind kind;
  const char* file;  // below the test's home
  const char* reason;
};

// The log's lines naming the test's files, each without its date and the program's identifier.
QStringList failureLogLines(const zvtest::ScopedHome& home) {
  KXLogger::sharedInstance().shutDown();
  QStringList lines;
  for (const QString& line :
       QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath())).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const qsizetype at = line.indexOf(QLatin1String("Can't "));
    if (at >= 0 && line.contains(home.path())) lines << line.mid(at).replace(home.path() + QLatin1Char('/'), QString());
  }
  return lines;
}

}  // namespace

// A picture asked for again and again is logged once for each thing that went wrong: the same
// refusal of the same file once, and a file refused for another reason, or the same reason for
// another kind of picture or another file, logged again.
TEST(ZPFailureLog, EachFileIsLoggedOncePerKindAndReason) {
  using Kind = ZPFailureLog::Kind;
  const struct {
    const char* what;
    std::vector<FailureLogNote> notes;
    QStringList logged;
  } cases[] = {
      {"the same refusal again",
       {{Kind::Thumbnail, "a.jpg", "too large"}, {Kind::Thumbnail, "a.jpg", "too large"}},
       {"Can't make a thumbnail of a.jpg: too large"}},
      {"another reason for the same file",
       {{Kind::Display, "a.jpg", "too large"},
        {Kind::Display, "a.jpg", "not an image"},
        {Kind::Display, "a.jpg", "not an image"}},
       {"Can't show the image a.jpg: too large", "Can't show the image a.jpg: not an image"}},
      {"another kind of picture",
       {{Kind::Picture, "a.jpg", "too large"}, {Kind::Image, "a.jpg", "too large"}},
       {"Can't make a picture of a.jpg: too large", "Can't read the image a.jpg: too large"}},
      {"another file",
       {{Kind::Thumbnail, "a.jpg", "too large"}, {Kind::Thumbnail, "b.jpg", "too large"}},
       {"Can't make a thumbnail of a.jpg: too large", "Can't make a thumbnail of b.jpg: too large"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A home of its own: what an earlier case logged is not this one's.
    zvtest::ScopedHome home;
    KXLogger::sharedInstance().shutDown();
    for (const FailureLogNote& note : c.notes)
      ZPFailureLog::note(note.kind, home.file(QString::fromUtf8(note.file)), QString::fromUtf8(note.reason));
    EXPECT_EQ(failureLogLines(home), c.logged);
  }
  KXLogger::sharedInstance().shutDown();
}
