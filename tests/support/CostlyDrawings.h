#pragma once

// Drawings (SVG) that are small and cost without bound to draw, and the drawing children
// (zvphoto-draw) this process has running: what a test of the drawing bounds needs.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <unistd.h>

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
