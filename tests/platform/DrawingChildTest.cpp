// Drawings are read and drawn by the drawing program, a child of this process held to bounds: a
// drawing that costs without bound is refused with the reason, a drawing no longer wanted has its
// child ended, and a child that misbehaves (dies, says nothing, too little, too much, or nonsense)
// is a refusal, never a picture.

#include "CostlyDrawings.h"
#include "DrawingChild.h"
#include "ImageIO.h"
#include "TestEnv.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include <sys/types.h>
#include <unistd.h>

namespace {

// A drawing that draws at once, 100 x 80.
const QByteArray kSmallDrawing =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"80\"><rect width=\"50\" height=\"40\" "
    "fill=\"blue\"/></svg>\n";

// The drawing program a test puts in place: a shell script, ended by the test. It answers the
// first drawing asked for without reading the request.
class FakeDrawingProgram {
 public:
  FakeDrawingProgram(const zvtest::ScopedHome& home, const QByteArray& script)
      : m_path(home.file(QStringLiteral("fake-draw"))) {
    QFile file(m_path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write("#!/bin/sh\n" + script) > 0);
    file.close();
    EXPECT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_before = DrawingChild::setProgramForTests(m_path);
  }
  ~FakeDrawingProgram() { DrawingChild::setProgramForTests(m_before); }
  FakeDrawingProgram(const FakeDrawingProgram&) = delete;
  FakeDrawingProgram& operator=(const FakeDrawingProgram&) = delete;

 private:
  QString m_path;
  QString m_before;
};

// Whether a process is still there (not yet reaped counts as there).
bool processThere(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

}  // namespace

// The two small drawings of unbounded cost, read as a thumbnail and a copy read them: each is
// refused, with the reason, and the thread that asked is free again; no child is left. The blur
// runs out of memory within a second or two of work here; on a machine slow or loaded enough, its
// time runs out first, which is as true a reason.
TEST(DrawingChild, CostlyDrawingsAreRefusedWithTheReason) {
  zvtest::ScopedHome home;
  DrawingChild::endIdle();
  const struct {
    const char* name;
    QByteArray drawing;
    QSize size;  // the picture asked for
    QStringList reasons;
  } cases[] = {
      {"turbulence, thumbnail", zvtest::turbulenceDrawing(), QSize(240, 240), {DrawingChild::needsMoreTime()}},
      {"blur, full size",
       zvtest::blurDrawing(),
       QSize(6000, 6000),
       {DrawingChild::needsMoreMemory(), DrawingChild::needsMoreTime()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = home.file(QStringLiteral("costly.svg"));
    ASSERT_TRUE(zvtest::writeFile(path, c.drawing));
    QString error;
    const QImage picture = ImageIO::readAtSize(path, c.size, &error);
    EXPECT_TRUE(picture.isNull());
    EXPECT_TRUE(c.reasons.contains(error)) << error.toStdString();
    EXPECT_TRUE(zvtest::drawingChildren().isEmpty());
  }
  EXPECT_EQ(QStringLiteral("I can't open this drawing: drawing it needs more memory than its picture warrants."),
            DrawingChild::needsMoreMemory());
  EXPECT_EQ(QStringLiteral("I can't open this drawing: drawing it takes more time than its picture warrants."),
            DrawingChild::needsMoreTime());
}

// A thumbnail of the endless drawing being made on a worker, no longer wanted once its child is
// seen: the child is ended at once, the read ends refused, and no child is left.
TEST(DrawingChild, ADrawingNoLongerWantedHasItsChildEnded) {
  zvtest::ScopedHome home;
  DrawingChild::endIdle();
  const QString path = home.file(QStringLiteral("turbulence.svg"));
  ASSERT_TRUE(zvtest::writeFile(path, zvtest::turbulenceDrawing()));
  std::atomic<bool> wanted{true};
  std::atomic<bool> ended{false};
  QString error;
  QImage picture;
  std::thread worker([&] {
    const ImageIO::ReadWhileWanted reading([&wanted] { return wanted.load(); });
    picture = ImageIO::readScaled(path, QSize(240, 240), &error);
    ended = true;
  });
  const bool seen = zvtest::waitUntil([] { return !zvtest::drawingChildren().isEmpty(); }, 60000);
  wanted = false;
  EXPECT_TRUE(seen) << "no drawing child was seen";
  if (!seen && !zvtest::waitUntil([&] { return ended.load(); }, 60000)) {
    worker.detach();
    FAIL() << "the drawing went on once it was no longer wanted";
  }
  worker.join();
  EXPECT_TRUE(picture.isNull());
  EXPECT_EQ(error, QStringLiteral("The drawing is no longer wanted."));
  EXPECT_TRUE(zvtest::drawingChildren().isEmpty());
}

// A child that answers well gives the picture; one that dies, says nothing, says too little or
// too much, or says what was not asked, is refused with the reason, whichever way the drawing
// is read; a child that aborts (as librsvg does out of memory) is a drawing that needs more
// memory. The small drawing asks for 100 x 80.
TEST(DrawingChild, AChildThatMisbehavesIsRefusedNeverAPicture) {
  zvtest::ScopedHome home;
  // Records in the machine's order (the tests run on little-endian machines): "ZVD1", the kind,
  // the width and the height, each four bytes; what the kind says; the end mark "ZEND".
  const QByteArray picture = "printf 'ZVD1\\002\\000\\000\\000\\144\\000\\000\\000\\120\\000\\000\\000'";
  const QByteArray end = "; printf 'ZEND'";
  const auto drawn = [&](const QByteArray& answer) -> QByteArray { return answer + "\n"; };
  const QString shortOfIt =
      QStringLiteral("I can't open this drawing: the program that draws it stopped before the picture was made.");
  const struct {
    const char* name;
    QByteArray script;
    QString reason;  // empty: the picture comes
  } cases[] = {
      {"a full answer", drawn(picture + "; head -c 32000 /dev/zero" + end), QString()},
      {"nonsense", "printf 'nonsense'\n", shortOfIt},
      {"nothing", "exit 0\n", shortOfIt},
      {"half a record", "printf 'ZVD1\\001\\000'\n", shortOfIt},
      {"no size", "printf 'ZVD1\\001\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000'" + end + "\n", shortOfIt},
      {"the picture cut short", drawn(picture + "; head -c 31999 /dev/zero" + end), shortOfIt},
      {"more than the picture", drawn(picture + "; head -c 32001 /dev/zero" + end), shortOfIt},
      {"no end mark", drawn(picture + "; head -c 32000 /dev/zero; printf 'ZENX'"), shortOfIt},
      {"a picture of another size",
       drawn("printf 'ZVD1\\002\\000\\000\\000\\145\\000\\000\\000\\120\\000\\000\\000'; head -c 32320 /dev/zero" +
             end),
       shortOfIt},
      {"a reason too long", drawn("printf 'ZVD1\\003\\000\\000\\000\\000\\040\\000\\000\\000\\000\\000\\000'"),
       shortOfIt},
      {"killed", drawn("kill -KILL $$"), shortOfIt},
      {"aborted", drawn("kill -ABRT $$"), DrawingChild::needsMoreMemory()},
      {"out of processor time", drawn("kill -XCPU $$"), DrawingChild::needsMoreTime()},
  };
  const QString path = home.file(QStringLiteral("small.svg"));
  ASSERT_TRUE(zvtest::writeFile(path, kSmallDrawing));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDrawingProgram fake(home, c.script);
    for (const bool fromMemory : {false, true}) {
      SCOPED_TRACE(fromMemory ? "from memory" : "from its file");
      QString error;
      const QImage read = fromMemory ? ImageIO::readData(kSmallDrawing, &error) : ImageIO::read(path, &error);
      if (c.reason.isEmpty()) {
        EXPECT_EQ(read.size(), QSize(100, 80));
        EXPECT_EQ(read.pixel(10, 10), 0u) << "the picture is the one the child gave";
      } else {
        EXPECT_TRUE(read.isNull());
        EXPECT_EQ(error, c.reason);
      }
    }
  }
}

// Ordinary drawings read as a copy at full size reads them: a poster of 300 shapes and captions
// under one drop shadow at its full 4000 x 3000 (what its shadow takes in memory is what counts),
// and, smaller than their own size but of the same shape, 150 softly blurred circles and a map of
// 24,000 labels, which take seconds. Each is drawn, also on a machine of many processors:
// librsvg's filters start a thread for each unless told otherwise (RAYON_NUM_THREADS, which the
// program's environment may carry), and each thread's stack counts in the child's memory.
TEST(DrawingChild, OrdinaryDrawingsAreDrawnAtFullSizeOnAnyMachine) {
  zvtest::ScopedHome home;
  const struct {
    const char* name;
    const char* processors;  // RAYON_NUM_THREADS in the program's environment, if any
    QByteArray drawing;
    QSize size;
    QPoint inside;  // a point the drawing paints
  } cases[] = {
      {"poster", "", zvtest::posterDrawing(), QSize(4000, 3000), QPoint(100, 100)},
      {"blurred circles", "", zvtest::blurredCirclesDrawing(1500, 1000), QSize(1500, 1000), QPoint(5, 5)},
      {"map of labels", "", zvtest::labelMapDrawing(24000, 1000, 750), QSize(1000, 750), QPoint(5, 5)},
      {"small poster, 96 processors", "96", zvtest::posterDrawing(400, 300), QSize(400, 300), QPoint(10, 10)},
      {"poster, 96 processors", "96", zvtest::posterDrawing(), QSize(4000, 3000), QPoint(100, 100)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const zvtest::DrawingProcessors processors(c.processors);
    QString error;
    QImage picture;
    {
      DrawingChild::FullSize fullSize;
      picture = ImageIO::readData(c.drawing, &error);
    }
    EXPECT_EQ(picture.size(), c.size) << error.toStdString();
    if (!picture.isNull()) {
      EXPECT_EQ(qAlpha(picture.pixel(c.inside)), 255);
    }
  }
}

// Starting the drawing program is paid once for many drawings: the child that drew one waits for
// the next and draws it. One whose drawing is refused is ended, and a fresh one draws the next.
TEST(DrawingChild, AChildDrawsDrawingAfterDrawingUntilOneIsRefused) {
  zvtest::ScopedHome home;
  DrawingChild::endIdle();
  QString error;
  ASSERT_EQ(ImageIO::readData(kSmallDrawing, &error).size(), QSize(100, 80)) << error.toStdString();
  const QList<qint64> first = zvtest::drawingChildren();
  ASSERT_EQ(first.size(), 1);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ImageIO::readData(kSmallDrawing, &error).size(), QSize(100, 80));
  EXPECT_EQ(zvtest::drawingChildren(), first) << "each drawing started a child of its own";

  // The endless drawing, its deadline made short by the test.
  DrawingChild::setDeadlineForTests(300);
  EXPECT_TRUE(ImageIO::readData(zvtest::turbulenceDrawing(), &error).isNull());
  DrawingChild::setDeadlineForTests(0);
  EXPECT_EQ(error, DrawingChild::needsMoreTime());
  EXPECT_TRUE(zvtest::drawingChildren().isEmpty()) << "the child that drew the refused drawing was kept";

  ASSERT_EQ(ImageIO::readData(kSmallDrawing, &error).size(), QSize(100, 80)) << error.toStdString();
  const QList<qint64> fresh = zvtest::drawingChildren();
  ASSERT_EQ(fresh.size(), 1);
  EXPECT_NE(fresh, first);
  DrawingChild::endIdle();
  EXPECT_TRUE(zvtest::drawingChildren().isEmpty());
}

// A drawing program that hangs without using its processor (one that sleeps) is ended at the
// drawing's wall-clock deadline, made short here by the test: the drawing is refused for time
// long before the child would wake, and the child is gone.
TEST(DrawingChild, AChildThatHangsIsEndedAtItsDeadline) {
  zvtest::ScopedHome home;
  const QString pidFile = home.file(QStringLiteral("child.pid"));
  FakeDrawingProgram fake(home, "echo $$ > '" + QFile::encodeName(pidFile) + "'\nexec sleep 600\n");
  DrawingChild::setDeadlineForTests(300);
  std::atomic<bool> ended{false};
  QString error;
  QImage picture;
  std::thread worker([&] {
    picture = ImageIO::readData(kSmallDrawing, &error);
    ended = true;
  });
  qint64 pid = 0;
  const auto childPid = [&] {
    pid = zvtest::readFile(pidFile).trimmed().toLongLong();
    return pid > 0;
  };
  EXPECT_TRUE(zvtest::waitUntil(childPid, 30000)) << "the child never started";
  const bool done = zvtest::waitUntil([&] { return ended.load(); }, 30000);
  // Lets the worker go should the child have outlived its deadline.
  if (!done && pid > 0) ::kill(pid_t(pid), SIGKILL);
  worker.join();
  DrawingChild::setDeadlineForTests(0);
  EXPECT_TRUE(done) << "the sleeping child outlived its deadline";
  EXPECT_TRUE(picture.isNull());
  EXPECT_EQ(error, DrawingChild::needsMoreTime());
  EXPECT_FALSE(processThere(pid)) << "the child is still there";
}

// A drawing refused for what it costs is not drawn again to be refused again: asked for once
// more for the same picture, it is refused at once with the same reason and no child is started.
// A changed drawing, a smaller picture of it, or a larger one (which is given a larger bound), is
// tried afresh; a refusal for another reason (a child that died) is never kept. The fake drawing
// program leaves a mark each time it starts (a child that refused a drawing is never asked again).
TEST(DrawingChild, ARefusalForCostIsRememberedUntilTheDrawingChanges) {
  zvtest::ScopedHome home;
  const QString starts = home.file(QStringLiteral("starts"));
  const auto script = [&](const QByteArray& answer) -> QByteArray {
    return "echo x >> '" + starts.toUtf8() + "'\n" + answer + "\n";
  };
  const QByteArray memory = "printf 'ZVD1\\004\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000'; printf 'ZEND'";
  const auto started = [&] { return zvtest::readFile(starts).count('x'); };
  const QByteArray other = QByteArray(kSmallDrawing).replace("blue", "red");

  FakeDrawingProgram fake(home, script(memory));
  const struct {
    const char* name;
    QByteArray drawing;
    QSize size;
    int starts;  // how many times the program has started once it was asked
  } cases[] = {
      {"first asked", kSmallDrawing, QSize(400, 300), 1},
      {"asked again", kSmallDrawing, QSize(400, 300), 1},
      {"asked smaller", kSmallDrawing, QSize(200, 150), 2},
      {"the smaller again", kSmallDrawing, QSize(200, 150), 2},
      {"asked larger, with the larger bound its picture warrants", kSmallDrawing, QSize(800, 600), 3},
      {"changed", other, QSize(800, 600), 4},
      {"the changed one again", other, QSize(800, 600), 4},
      {"the first one again", kSmallDrawing, QSize(400, 300), 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QString error;
    EXPECT_TRUE(DrawingChild::draw(c.drawing, {2, 0}, c.size, &error).isNull());
    EXPECT_EQ(error, DrawingChild::needsMoreMemory());
    EXPECT_EQ(started(), c.starts);
  }

  // A child that died says nothing of the drawing: it is tried again each time.
  FakeDrawingProgram dies(home, script("kill -KILL $$"));
  QFile::remove(starts);
  for (int i = 1; i <= 2; ++i) {
    QString error;
    EXPECT_TRUE(DrawingChild::draw(kSmallDrawing, {2, 0}, QSize(400, 300), &error).isNull());
    EXPECT_NE(error, DrawingChild::needsMoreMemory());
    EXPECT_EQ(started(), i);
  }
}
