/*
 * Prints a solid sRGB picture through the program's shared print setup into a PDF file and checks
 * that the PDF declares an output intent with a destination profile, then releases that print
 * setup.
 */
#include "TestEnv.h"
#include "ZPAppSettings.h"

#include <QColorSpace>
#include <QImage>
#include <QPainter>
#include <QPrinter>

#include <gtest/gtest.h>

TEST(ZPAppSettingsPrint, PrintJobsSayTheirColoursAreSRgb) {
  zvtest::ScopedHome home;
  ZPAppSettings::loadPrintInfo();
  ASSERT_TRUE(ZPAppSettings::printInfo());
  // Printing to a file is the same print job a printer gets.
  ZPAppSettings::printInfo()->setOutputFormat(QPrinter::PdfFormat);
  ZPAppSettings::printInfo()->setOutputFileName(home.file(QStringLiteral("printed.pdf")));
  QImage photo(60, 40, QImage::Format_RGB32);
  photo.fill(qRgb(77, 201, 67));
  photo.setColorSpace(QColorSpace(QColorSpace::SRgb));
  QPainter painter;
  // Painting on the printer starts the print job, and end() finishes it and writes the PDF file
  // read back below.
  ASSERT_TRUE(painter.begin(ZPAppSettings::printInfo()));
  painter.drawImage(QPointF(0, 0), photo);
  ASSERT_TRUE(painter.end());
  const QByteArray pdf = zvtest::readFile(home.file(QStringLiteral("printed.pdf")));
  EXPECT_TRUE(pdf.startsWith("%PDF"));
  EXPECT_TRUE(pdf.contains("/OutputIntents"));
  EXPECT_TRUE(pdf.contains("/DestOutputProfile"));
  ZPAppSettings::releasePrintInfo();
}
