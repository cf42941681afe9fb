#pragma once

// Drawings (SVG) that are small and cost without bound to draw, and the drawing children
// (zvphoto-draw) this process has running: what a test of the drawing bounds needs.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <unistd.h>

#include "DrawingChild.h"

namespace zvtest {

// A drawing of side x side filled through the filter primitives given.
inline QByteArray filteredDrawing(int side, const QByteArray& primitives) {
  const QByteArray s = QByteArray::number(side);
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + s + "\" height=\"" + s +
         "\"><filter id=\"f\" x=\"0\" y=\"0\" width=\"1\" height=\"1\">" + primitives + "</filter><rect width=\"" + s +
         "\" height=\"" + s + "\" fill=\"teal\" filter=\"url(#f)\"/></svg>\n";
}

// 2000 x 2000 through a turbulence of a million octaves: a few hundred bytes, endless to draw.
inline QByteArray turbulenceDrawing() {
  return filteredDrawing(2000, "<feTurbulence baseFrequency=\"0.01\" numOctaves=\"1000000\"/>");
}

// 6000 x 6000 through fifty chained blurs of a standard deviation of 500: a few kilobytes,
// gigabytes to draw at its size.
inline QByteArray blurDrawing() {
  return filteredDrawing(6000, QByteArray("<feGaussianBlur stdDeviation=\"500\"/>").repeated(50));
}

// Ordinary drawings that take some memory and some seconds to draw at full size, as people
// make them: each is drawn over `width` x `height` pixels of its own proportions (its view box
// stays), so a smaller one has the same shape and costs less.

// The opening of such a drawing, drawn over width x height, of the view box "0 0 `box`".
inline QByteArray ordinaryDrawingOpening(int width, int height, const QByteArray& box) {
  return R"svg(<svg xmlns="http://www.w3.org/2000/svg" width=")svg" + QByteArray::number(width) +
         R"svg(" height=")svg" + QByteArray::number(height) + R"svg(" viewBox="0 0 )svg" + box + R"svg(">)svg";
}

// Numbers below a bound, the same every run.
class DrawingNumbers {
 public:
  explicit DrawingNumbers(quint32 seed) : m_seed(seed) {}
  int below(quint32 bound) {
    m_seed = m_seed * 1664525u + 1013904223u;
    return int((m_seed >> 8) % bound);
  }
  QByteArray text(quint32 bound, int plus = 0) { return QByteArray::number(below(bound) + plus); }

 private:
  quint32 m_seed;
};

// A poster: 300 shapes with captions, all under one drop shadow, 4000 x 3000.
inline QByteArray posterDrawing(int width = 4000, int height = 3000) {
  QByteArray svg =
      ordinaryDrawingOpening(width, height, "4000 3000") +
      R"svg(<defs><filter id="shadow" x="-5%" y="-5%" width="110%" height="110%">)svg"
      R"svg(<feGaussianBlur in="SourceAlpha" stdDeviation="8"/><feOffset dx="8" dy="8" result="shade"/>)svg"
      R"svg(<feMerge><feMergeNode in="shade"/><feMergeNode in="SourceGraphic"/></feMerge></filter></defs>)svg"
      R"svg(<rect width="4000" height="3000" fill="#f3ede2"/>)svg"
      R"svg(<g filter="url(#shadow)" font-family="sans-serif" font-size="24">)svg";
  for (int i = 0; i < 300; ++i) {
    const int x = 40 + (i % 20) * 196;
    const int y = 40 + (i / 20) * 196;
    const QByteArray fill = "#" + QByteArray::number(0x204060 + (i * 0x0a1f37) % 0xbfbfbf, 16).rightJustified(6, '0');
    if (i % 2)
      svg += R"svg(<circle cx=")svg" + QByteArray::number(x + 70) + R"svg(" cy=")svg" + QByteArray::number(y + 60) +
             R"svg(" r="55" fill=")svg" + fill + R"svg("/>)svg";
    else
      svg += R"svg(<rect x=")svg" + QByteArray::number(x) + R"svg(" y=")svg" + QByteArray::number(y) +
             R"svg(" width="140" height="120" rx="12" fill=")svg" + fill + R"svg("/>)svg";
    svg += R"svg(<text x=")svg" + QByteArray::number(x) + R"svg(" y=")svg" + QByteArray::number(y + 150) +
           R"svg(">Item )svg" + QByteArray::number(i + 1) + "</text>";
  }
  return svg + "</g></svg>\n";
}

// 150 softly blurred circles on 3000 x 2000.
inline QByteArray blurredCirclesDrawing(int width = 3000, int height = 2000) {
  QByteArray svg = ordinaryDrawingOpening(width, height, "3000 2000") +
                   R"svg(<defs><filter id="soft"><feGaussianBlur stdDeviation="12"/></filter></defs>)svg"
                   R"svg(<rect width="3000" height="2000" fill="#101830"/>)svg";
  DrawingNumbers next(12345);
  for (int i = 0; i < 150; ++i)
    svg += R"svg(<circle cx=")svg" + next.text(3000) + R"svg(" cy=")svg" + next.text(2000) + R"svg(" r=")svg" +
           next.text(200, 40) + R"svg(" fill="hsl()svg" + next.text(360) +
           R"svg(,70%,60%)" fill-opacity="0.6" filter="url(#soft)"/>)svg";
  return svg + "</svg>\n";
}

// A map of `labels` place names over roads, 4000 x 3000.
inline QByteArray labelMapDrawing(int labels = 24000, int width = 4000, int height = 3000) {
  QByteArray svg = ordinaryDrawingOpening(width, height, "4000 3000") +
                   R"svg(<rect width="4000" height="3000" fill="#eef2e6"/>)svg"
                   R"svg(<g stroke="#c8a060" stroke-width="3" fill="none">)svg";
  DrawingNumbers next(777);
  for (int i = 0; i < 200; ++i)
    svg += R"svg(<path d="M)svg" + next.text(4000) + " " + next.text(3000) + " L" + next.text(4000) + " " +
           next.text(3000) + R"svg("/>)svg";
  svg += R"svg(</g><g font-family="sans-serif" font-size="9" fill="#333">)svg";
  static const char* const names[] = {"Ashford", "Bramley", "Colwick", "Dunmore", "Elsworth", "Fairlie", "Glenrow"};
  for (int i = 0; i < labels; ++i)
    svg += R"svg(<text x=")svg" + next.text(3960) + R"svg(" y=")svg" + next.text(2985, 10) + R"svg(">)svg" +
           names[i % 7] + " " + QByteArray::number(i) + "</text>";
  return svg + "</g></svg>\n";
}

// RAYON_NUM_THREADS as the program's environment carries it on a machine of `processors`
// processors (empty: not at all), while one stands: the drawing children started from then on
// have it.
class DrawingProcessors {
 public:
  explicit DrawingProcessors(const QByteArray& processors)
      : m_had(qEnvironmentVariableIsSet("RAYON_NUM_THREADS")), m_before(qgetenv("RAYON_NUM_THREADS")) {
    set(!processors.isEmpty(), processors);
  }
  ~DrawingProcessors() { set(m_had, m_before); }
  DrawingProcessors(const DrawingProcessors&) = delete;
  DrawingProcessors& operator=(const DrawingProcessors&) = delete;

 private:
  static void set(bool present, const QByteArray& value) {
    if (present)
      qputenv("RAYON_NUM_THREADS", value);
    else
      qunsetenv("RAYON_NUM_THREADS");
    DrawingChild::endIdle();
  }
  bool m_had;
  QByteArray m_before;
};

// The processes of the drawing program the process `parent` (this one by default) has started and
// not yet reaped.
inline QList<qint64> drawingChildren(qint64 parent = ::getpid()) {
  QList<qint64> found;
  const QString self = QString::number(parent);
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool number = false;
    const qint64 pid = entry.toLongLong(&number);
    if (!number) continue;
    QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = stat.readAll();
    // pid (name) state ppid ...: the name may hold spaces, so the fields after it are found from
    // its closing parenthesis.
    const qsizetype open = line.indexOf('(');
    const qsizetype close = line.lastIndexOf(')');
    if (open < 0 || close < open) continue;
    const QList<QByteArray> after = line.mid(close + 2).split(' ');
    if (line.mid(open + 1, close - open - 1) == "zvphoto-draw" && after.size() > 1 && after[1] == self.toLatin1())
      found << pid;
  }
  return found;
}

}  // namespace zvtest
