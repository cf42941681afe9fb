#include "DrawingLinks.h"
#include "FifoGuard.h"
#include "ImageIO.h"
#include "ImageSignature.h"
#include "OpenWatch.h"
#include "SvgDrawing.h"
#include "TestEnv.h"

#include <QFile>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

namespace {

// Every way a drawing is read: by its path whole, fitted, at a size, from memory, and its size
// alone. Each answers the picture (null when refused) and what was said.
struct DrawingRead {
  const char* way;
  std::function<QImage(const QString& path, QString* error)> read;
  QSize size;  // of the picture when it is drawn
};

const std::vector<DrawingRead>& drawingReads() {
  static const std::vector<DrawingRead> reads = {
      {"whole", [](const QString& path, QString* error) { return ImageIO::read(path, error); }, {64, 48}},
      {"fitted",
       [](const QString& path, QString* error) {
         return ImageIO::readScaled(path, {32, 32}, error);
       },
       {32, 24}},
      {"at a size",
       [](const QString& path, QString* error) {
         return ImageIO::readAtSize(path, {48, 36}, error);
       },
       {48, 36}},
      {"from memory",
       [](const QString& path, QString* error) { return ImageIO::readData(zvtest::readFile(path), error); },
       {64, 48}},
      {"its size",
       [](const QString& path, QString* error) {
         QSize size;
         if (!ImageIO::readSize(path, &size, error)) return QImage();
         // Stands for the picture: a size read is a picture of that size.
         QImage stand(size, QImage::Format_RGB32);
         stand.fill(QColor(0, 0, 255));
         return stand;
       },
       {64, 48}},
  };
  return reads;
}

// What a read of a drawing naming another file must give: the drawing without the file, or a
// refusal with a reason.
void expectDrawnAlone(const zvtest::DrawingLink& link, const DrawingRead& read, const QImage& image,
                      const QString& error) {
  if (link.refused) {
    EXPECT_TRUE(image.isNull());
    EXPECT_FALSE(error.isEmpty());
    return;
  }
  ASSERT_EQ(image.size(), read.size) << error.toStdString();
  EXPECT_EQ(zvtest::linkedRedPixels(image), 0);
  const QRgb corner = image.pixel(image.width() - 2, image.height() - 2);
  EXPECT_TRUE(zvtest::isDrawingBlue(corner)) << std::hex << corner;
}

}  // namespace

// A drawing that names a picture of the user's, in any of the ways a drawing can name a file, is
// drawn without it, whichever way it is read: the picture is never opened, and none of its
// colour shows. (A drawing that pulls in an outside entity is refused, with a reason.)
TEST(ImageIODrawing, APictureADrawingNamesIsNeverOpenedNorShown) {
  zvtest::ScopedHome home;
  const QString picture = home.file(QStringLiteral("drawings/red.png"));
  ASSERT_TRUE(zvtest::writeFile(picture, zvtest::linkedPicture()));
  zvtest::OpenWatch watch;
  ASSERT_TRUE(watch.watch(picture, QStringLiteral("the picture")));
  for (const zvtest::DrawingLink& link : zvtest::drawingLinks()) {
    SCOPED_TRACE(link.name);
    const QString path = home.file(QStringLiteral("drawings/linked.svg"));
    ASSERT_TRUE(zvtest::writeFile(path, zvtest::drawingNaming(picture, link)));
    for (const DrawingRead& read : drawingReads()) {
      SCOPED_TRACE(read.way);
      QString error;
      const QImage image = read.read(path, &error);
      expectDrawnAlone(link, read, image, error);
      EXPECT_TRUE(watch.opened().isEmpty());
    }
  }
}

// A drawing that names a named pipe never opens it, let alone waits for a writer: every read
// comes back on its own, and the pipe never had a reader. (Should a read wait on it, the guard
// lets it go after a while so that the test fails instead of hanging.)
TEST(ImageIODrawing, APipeADrawingNamesIsNeverOpened) {
  zvtest::ScopedHome home;
  const QString pipePath = home.file(QStringLiteral("drawings/pipe.png"));
  const QString path = home.file(QStringLiteral("drawings/piped.svg"));
  for (const zvtest::DrawingLink& link : zvtest::drawingLinks()) {
    SCOPED_TRACE(link.name);
    ASSERT_TRUE(zvtest::writeFile(path, zvtest::drawingNaming(pipePath, link)));
    for (const DrawingRead& read : drawingReads()) {
      SCOPED_TRACE(read.way);
      zvtest::FifoGuard pipe(pipePath, std::chrono::seconds(10));
      ASSERT_TRUE(pipe.made());
      zvtest::OpenWatch watch;
      ASSERT_TRUE(watch.watch(pipePath, QStringLiteral("the pipe")));
      QString error;
      const QImage image = read.read(path, &error);
      pipe.free();
      EXPECT_FALSE(pipe.readerWasHeld());
      EXPECT_TRUE(watch.opened().isEmpty());
      expectDrawnAlone(link, read, image, error);
    }
  }
}

// A drawing that names itself is read once, as it is, and drawn without itself: it never reads
// itself again and again until the stack runs out.
TEST(ImageIODrawing, ADrawingThatNamesItselfIsDrawnOnce) {
  zvtest::ScopedHome home;
  const QString path = home.file(QStringLiteral("drawings/self.svg"));
  for (const zvtest::DrawingLink& link : zvtest::drawingLinks()) {
    SCOPED_TRACE(link.name);
    ASSERT_TRUE(zvtest::writeFile(path, zvtest::drawingNaming(path, link)));
    for (const DrawingRead& read : drawingReads()) {
      SCOPED_TRACE(read.way);
      QString error;
      const QImage image = read.read(path, &error);
      expectDrawnAlone(link, read, image, error);
    }
  }
}

// Drawings that name nothing are drawn as before: plain and compressed, sized by their width and
// height or by their view box alone, and a picture held in the drawing's own bytes shows.
TEST(ImageIODrawing, DrawingsAndThePicturesTheyHoldAreDrawn) {
  zvtest::ScopedHome home;
  const struct {
    const char* name;
    const char* file;
    QByteArray bytes;
    QSize size;
    QPoint blue;  // a pixel the drawing's blue covers
  } drawings[] = {
      {"plain", "plain.svg", zvtest::plainDrawing(), {64, 48}, {32, 24}},
      {"compressed", "plain.svgz", zvtest::gzipped(zvtest::plainDrawing()), {64, 48}, {32, 24}},
      {"by its view box",
       "box.svg",
       QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 80 40\">"
                         "<rect width=\"80\" height=\"40\" fill=\"#0000ff\"/></svg>"),
       {80, 40},
       {40, 20}},
      {"by its view box, in parts of the page",
       "half.svg",
       QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"50%\" height=\"100%\" "
                         "viewBox=\"0 0 80 40\"><rect width=\"80\" height=\"40\" fill=\"#0000ff\"/></svg>"),
       {40, 40},
       {20, 20}},
      {"as far as it draws",
       "bare.svg",
       QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\">"
                         "<rect x=\"10\" y=\"5\" width=\"30\" height=\"20\" fill=\"#0000ff\"/></svg>"),
       {30, 20},
       {1, 1}},
      {"in parts of a pixel (dropped)",
       "parts.svg",
       QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20.2\" height=\"10.5\">"
                         "<rect width=\"30\" height=\"30\" fill=\"#0000ff\"/></svg>"),
       {20, 10},
       {10, 5}},
  };
  for (const auto& drawing : drawings) {
    SCOPED_TRACE(drawing.name);
    const QString path = home.file(QString::fromLatin1(drawing.file));
    ASSERT_TRUE(zvtest::writeFile(path, drawing.bytes));
    QSize size;
    QString error;
    ASSERT_TRUE(ImageIO::readSize(path, &size, &error)) << error.toStdString();
    EXPECT_EQ(size, drawing.size);
    const QImage image = ImageIO::read(path, &error);
    ASSERT_EQ(image.size(), drawing.size) << error.toStdString();
    EXPECT_TRUE(zvtest::isDrawingBlue(image.pixel(drawing.blue))) << std::hex << image.pixel(drawing.blue);
    const QImage fitted = ImageIO::readScaled(path, {16, 16}, &error);
    EXPECT_EQ(fitted.size(), drawing.size.scaled(16, 16, Qt::KeepAspectRatio)) << error.toStdString();
  }

  const QString holding = home.file(QStringLiteral("holding.svg"));
  ASSERT_TRUE(zvtest::writeFile(holding, zvtest::drawingHoldingAPicture()));
  const QImage image = ImageIO::read(holding);
  ASSERT_EQ(image.size(), QSize(64, 48));
  const QRgb held = image.pixel(10, 10);
  EXPECT_TRUE(qGreen(held) > 200 && qRed(held) < 60 && qBlue(held) < 60) << std::hex << held;
  EXPECT_TRUE(zvtest::isDrawingBlue(image.pixel(50, 40)));
}

// A damaged drawing, or one that says nothing of its size, is refused with the reason, whether
// read from a file or from memory.
TEST(ImageIODrawing, DamagedDrawingsAreRefusedWithAReason) {
  zvtest::ScopedHome home;
  const QByteArray compressed = zvtest::gzipped(zvtest::plainDrawing());
  const QString plain = QString::fromUtf8(zvtest::plainDrawing());
  const QByteArray utf16(reinterpret_cast<const char*>(plain.utf16()), plain.size() * 2);
  const struct {
    const char* name;
    QByteArray bytes;
    const char* reason;  // its start
  } drawings[] = {
      {"cut short", zvtest::plainDrawing().left(60), "The drawing can't be read: "},
      {"compressed and cut short", compressed.left(compressed.size() - 12),
       "The drawing can't be read: its compressed data is damaged."},
      {"compressed twice", zvtest::gzipped(compressed), "The drawing can't be read: it is compressed twice."},
      {"drawing nothing at no size", QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"),
       "The drawing doesn't say how large it is."},
      {"in an encoding nobody knows", "<?xml version=\"1.0\" encoding=\"X-NOBODY-7\"?>\n" + zvtest::plainDrawing(),
       "The drawing can't be read: its encoding, X-NOBODY-7, is not one I know."},
      {"in UTF-16 cut inside a character", QByteArray("\xff\xfe") + utf16.chopped(1),
       "The drawing can't be read: its text ends inside a character."},
      {"with a declaration that never closes", "<?xml version=\"1.0\" encoding=\"UTF-8\"\n" + zvtest::plainDrawing(),
       "The drawing can't be read: its XML declaration is damaged."},
  };
  for (const auto& drawing : drawings) {
    SCOPED_TRACE(drawing.name);
    const QString path = home.file(QStringLiteral("damaged.svg"));
    ASSERT_TRUE(zvtest::writeFile(path, drawing.bytes));
    QString error;
    EXPECT_TRUE(ImageIO::read(path, &error).isNull());
    EXPECT_TRUE(error.startsWith(QString::fromUtf8(drawing.reason))) << error.toStdString();
    error.clear();
    QSize size;
    EXPECT_FALSE(ImageIO::readSize(path, &size, &error));
    EXPECT_TRUE(error.startsWith(QString::fromUtf8(drawing.reason))) << error.toStdString();
    error.clear();
    EXPECT_TRUE(ImageIO::readData(drawing.bytes, &error).isNull());
    EXPECT_TRUE(error.startsWith(QString::fromUtf8(drawing.reason))) << error.toStdString();
  }
}

// What a drawing costs is bounded: one that declares an enormous size is refused like any other
// picture that does (its size is still read), a compressed one that inflates past the bound is
// refused before it is parsed, and so is a file past the bound.
TEST(ImageIODrawing, EnormousDrawingsAreRefusedWithAReason) {
  zvtest::ScopedHome home;
  const QString huge = home.file(QStringLiteral("huge.svg"));
  ASSERT_TRUE(zvtest::writeFile(
      huge, QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100000\" height=\"100000\">"
                              "<rect width=\"100000\" height=\"100000\" fill=\"#0000ff\"/></svg>")));
  QString error;
  EXPECT_TRUE(ImageIO::read(huge, &error).isNull());
  EXPECT_EQ(error.toStdString(), "The image is too big to open: 100000 × 100000 pixels (the limit is 268 megapixels).");
  error.clear();
  EXPECT_TRUE(ImageIO::readScaled(huge, {240, 240}, &error).isNull());
  EXPECT_TRUE(error.startsWith(QStringLiteral("The image is too big to open"))) << error.toStdString();
  QSize size;
  ASSERT_TRUE(ImageIO::readSize(huge, &size));
  EXPECT_EQ(size, QSize(100000, 100000));

  // A few hundred kilobytes that inflate to more than the bound: white space inside the drawing.
  const QByteArray head = QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">");
  qint64 spaces = SvgDrawing::kMaxBytes;
  const QByteArray block(1 << 20, ' ');
  int part = 0;
  const QByteArray inflating = zvtest::gzipped([&](QByteArray* piece) {
    if (part++ == 0) {
      *piece = head;
      return true;
    }
    if (spaces > 0) {
      *piece = block;
      spaces -= block.size();
      return true;
    }
    *piece = QByteArrayLiteral("</svg>");
    return false;
  });
  ASSERT_LT(inflating.size(), 1 << 20);
  const QString bomb = home.file(QStringLiteral("bomb.svgz"));
  ASSERT_TRUE(zvtest::writeFile(bomb, inflating));
  const QString tooLarge = QStringLiteral("The drawing is too large to open (more than 64 MB of text).");
  error.clear();
  EXPECT_TRUE(ImageIO::read(bomb, &error).isNull());
  EXPECT_EQ(error, tooLarge);
  error.clear();
  EXPECT_FALSE(ImageIO::readSize(bomb, &size, &error));
  EXPECT_EQ(error, tooLarge);

  // A file past the bound, mostly a hole on the disk.
  const QString large = home.file(QStringLiteral("large.svg"));
  {
    QFile file(large);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(zvtest::plainDrawing());
    ASSERT_TRUE(file.resize(SvgDrawing::kMaxBytes + 1));
  }
  error.clear();
  EXPECT_TRUE(ImageIO::read(large, &error).isNull());
  EXPECT_EQ(error, tooLarge);
}

namespace {

// A drawing of 64 × 48 holding `elements` elements beside its root: empty groups, the smallest
// element there is (so the drawing stays small), after the blue that fills it.
QByteArray drawingOfElements(qint64 elements) {
  QByteArray text = zvtest::plainDrawing();
  text.chop(qsizetype(sizeof "</svg>\n") - 1);
  text.append(QByteArray("<g/>").repeated(qsizetype(elements - 1)));
  return text + "</svg>\n";
}

}  // namespace

// A drawing's size is read from its opening alone (its root element's width, height and view
// box), in every unit a drawing gives it, and agrees with the size the drawing is drawn at: a
// drawing whose rest is damaged still tells its size, as a photo whose pixels are damaged does.
// An opening whose size depends on the rest of the drawing (a size in its font's units, one its
// style sets) is measured on the drawing.
TEST(ImageIODrawing, TheSizeIsReadFromTheOpeningAndAgreesWithTheDrawing) {
  zvtest::ScopedHome home;
  const struct {
    const char* name;
    const char* opening;  // before the root element's attributes, and those
    bool fromOpening;     // the size is read there
  } drawings[] = {
      {"in pixels", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"48\"", true},
      {"in px", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64px\" height=\"48PX\"", true},
      {"in points", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64pt\" height=\"48pt\"", true},
      {"in millimetres", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"210mm\" height=\"297mm\"", true},
      {"in centimetres", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"6.4cm\" height=\"4.8cm\"", true},
      {"in inches and picas", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2in\" height=\"3pc\"", true},
      {"with an exponent and spaces", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\" 6.45e1 \" height=\"4.8E+1\"",
       true},
      {"in parts of the page with a view box",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"50%\" height=\"100%\" viewBox=\"0 0 80 40\"", true},
      {"by its view box alone", "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"10,10, 80.5,40.7\"", true},
      {"sized automatically by its view box",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"auto\" height=\"auto\" viewBox=\"0 0 80 40\"", true},
      {"a width and a part of the page",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"25%\" viewBox=\"0 0 80 40\"", true},
      {"after a declaration, a document type and a comment",
       "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
       "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
       "<!-- Drawn by hand -->\n<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"72pt\" "
       "height=\"36pt\"",
       true},
      {"through an entity",
       "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY w \"70\">]>"
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"&w;\" height=\"35\"",
       true},
      {"in its font's units", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10em\" height=\"5ex\"", false},
      {"set by its style", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"48\" style=\"width: 30px\"",
       false},
  };
  const QByteArray body = ">\n<rect width=\"100%\" height=\"100%\" fill=\"#0000ff\"/>\n</svg>\n";
  // Cut off after the opening, in the middle of an element.
  const QByteArray damaged = ">\n<rect width=\"100%\" height=\"100%\" fill=\"#0000ff\"></g>\n";
  for (const auto& drawing : drawings) {
    SCOPED_TRACE(drawing.name);
    for (const bool compressed : {false, true}) {
      SCOPED_TRACE(compressed ? "compressed" : "plain");
      const auto bytes = [&](const QByteArray& rest) {
        const QByteArray text = QByteArray(drawing.opening) + rest;
        return compressed ? zvtest::gzipped(text) : text;
      };
      const QString path = home.file(compressed ? QStringLiteral("sized.svgz") : QStringLiteral("sized.svg"));
      ASSERT_TRUE(zvtest::writeFile(path, bytes(body)));
      QString error;
      const QImage drawn = ImageIO::read(path, &error);
      ASSERT_FALSE(drawn.isNull()) << error.toStdString();
      EXPECT_TRUE(zvtest::isDrawingBlue(drawn.pixel(drawn.width() / 2, drawn.height() / 2)));
      QSize size;
      ASSERT_TRUE(ImageIO::readSize(path, &size, &error)) << error.toStdString();
      EXPECT_EQ(size, drawn.size());

      ASSERT_TRUE(zvtest::writeFile(path, bytes(damaged)));
      EXPECT_TRUE(ImageIO::read(path, &error).isNull());
      QSize damagedSize;
      EXPECT_EQ(ImageIO::readSize(path, &damagedSize, &error), drawing.fromOpening) << error.toStdString();
      if (drawing.fromOpening) {
        EXPECT_EQ(damagedSize, drawn.size());
      }
    }
  }
}

// A hostile opening is refused as soon as it shows, with the reason, before anything is built of
// the drawing: entities that expand a billion times, an attribute longer than any opening needs,
// text with no root element at all.
TEST(ImageIODrawing, AHostileOpeningIsRefusedAsSoonAsItShows) {
  zvtest::ScopedHome home;
  QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY lol0 \"lol\">\n";
  for (int i = 1; i < 10; ++i)
    laughs += QStringLiteral("<!ENTITY lol%1 \"%2\">\n")
                  .arg(i)
                  .arg(QStringLiteral("&lol%1;").arg(i - 1).repeated(10))
                  .toUtf8();
  laughs += "]>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"48\" id=\"&lol9;\"/>\n";
  const QByteArray huge = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"48\" title=\"" +
                          QByteArray(40 << 20, 'x') + "\"/>";
  const QByteArray endless = "<?xml version=\"1.0\"?>\n<!--" + QByteArray(40 << 20, '-').replace("--", "- ") + "-->";
  const QByteArray doctype = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [" +
                             QByteArray("<!ENTITY a \"b\">\n").repeated(1 << 17) +
                             "]>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"48\"/>";
  const struct {
    const char* name;
    QByteArray bytes;
    const char* reason;  // a part of it
  } openings[] = {
      {"entities expanding a billion times", laughs, "entit"},
      {"an attribute of 40 MB", huge, "more than 1024 KB of it come before its first element has opened"},
      {"a document type of 2 MB", doctype, "more than 1024 KB of it come before its first element has opened"},
      {"a comment of 40 MB and no root element", endless, "it has no <svg> element"},
      {"no root element", "<?xml version=\"1.0\"?>\n<!-- nothing -->\n", "it has no <svg> element"},
      {"cut short inside its root's tag", zvtest::plainDrawing().left(60),
       "The drawing can't be read: it is cut short before its first element has opened."},
      {"cut short inside a comment", "<?xml version=\"1.0\"?>\n<!-- never ends",
       "The drawing can't be read: it is cut short before its first element has opened."},
      {"not XML", "<svg is not a drawing & never was", "The drawing can't be read: "},
  };
  for (const auto& opening : openings) {
    SCOPED_TRACE(opening.name);
    for (const bool compressed : {false, true}) {
      SCOPED_TRACE(compressed ? "compressed" : "plain");
      const QString path = home.file(compressed ? QStringLiteral("hostile.svgz") : QStringLiteral("hostile.svg"));
      ASSERT_TRUE(zvtest::writeFile(path, compressed ? zvtest::gzipped(opening.bytes) : opening.bytes));
      QSize size;
      QString error;
      EXPECT_FALSE(ImageIO::readSize(path, &size, &error));
      EXPECT_TRUE(error.contains(QString::fromUtf8(opening.reason), Qt::CaseInsensitive)) << error.toStdString();
    }
  }
}

// A drawing of more elements than the bound is refused before librsvg builds it, with the reason,
// however it is read, whether its elements are written out, compressed, or brought in by an
// entity used many times in a small file; its size still reads from its opening. Elements in a
// comment are no elements: such a drawing is drawn.
TEST(ImageIODrawing, ADrawingOfTooManyElementsIsRefusedWithTheReason) {
  zvtest::ScopedHome home;
  const QByteArray many = drawingOfElements(SvgDrawing::kMaxElements + 1);
  const QByteArray hundred = QByteArray("<g/>").repeated(100);
  QByteArray entity =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [<!ENTITY parts \"" + hundred + "\">]>\n" +
      zvtest::plainDrawing().replace("</svg>", QByteArray(QByteArray("&parts;").repeated(1001) + "</svg>"));
  QByteArray commented = zvtest::plainDrawing().replace(
      "</svg>",
      QByteArray("<!-- " + QByteArray("<g/>").repeated(qsizetype(SvgDrawing::kMaxElements + 1)) + " --></svg>"));
  const QString reason = QStringLiteral(
      "I can't open this drawing: it has more than 100,000 elements, and drawing that many would take far more "
      "memory than its picture.");
  const struct {
    const char* name;
    QByteArray bytes;
    bool refused;
  } drawings[] = {
      {"written out", many, true},
      {"compressed", zvtest::gzipped(many), true},
      {"brought in by an entity", entity, true},
      {"in a comment", commented, false},
  };
  for (const auto& drawing : drawings) {
    SCOPED_TRACE(drawing.name);
    const QString path = home.file(QStringLiteral("many.svg"));
    ASSERT_TRUE(zvtest::writeFile(path, drawing.bytes));
    QSize size;
    QString error;
    ASSERT_TRUE(ImageIO::readSize(path, &size, &error)) << error.toStdString();
    EXPECT_EQ(size, QSize(64, 48));
    for (const DrawingRead& read : drawingReads()) {
      if (QByteArray(read.way) == "its size") continue;
      SCOPED_TRACE(read.way);
      error.clear();
      const QImage image = read.read(path, &error);
      if (drawing.refused) {
        EXPECT_TRUE(image.isNull());
        EXPECT_EQ(error, reason);
      } else {
        EXPECT_EQ(image.size(), read.size) << error.toStdString();
      }
    }
  }
}

namespace {

// A drawing's text in a single-byte code page.
QByteArray windows1252(const QString& text) {
  QByteArray out;
  for (const QChar c : text) out.append(c == QChar(0x20ac) ? '\x80' : char(c.toLatin1()));
  return out;
}

}  // namespace

// A drawing is read in whatever encoding it starts with or declares: its elements are counted, its
// size read from its opening, its kind told by its first bytes and its picture drawn alike, in
// UTF-8, UTF-16 and UTF-32 of either byte order with a byte-order mark or without, in a code page
// its declaration names, and after a megabyte of comments and instructions; sized in pixels or in
// its font's units (which only building it tells). One element past the bound is refused however
// it is written.
TEST(ImageIODrawing, EveryEncodingIsCountedSizedAndDrawnAlike) {
  zvtest::ScopedHome home;
  const QString declaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n");
  const QString comments = QStringLiteral("<!-- %1 -->\n").arg(QString(200, QLatin1Char('c'))).repeated(3000) +
                           QStringLiteral("<?note %1?>\n").arg(QString(300 << 10, QLatin1Char('p'))) +
                           QStringLiteral("<!-- %1 -->\n").arg(QString(600 << 10, QLatin1Char('m')));
  using E = QStringConverter;
  const struct {
    const char* name;
    QString opening;  // before the root
    std::function<QByteArray(const QString&)> encode;
  } encodings[] = {
      {"UTF-8", QString(), [](const QString& t) { return t.toUtf8(); }},
      {"UTF-8 with a mark", declaration.arg(QStringLiteral("UTF-8")),
       [](const QString& t) { return zvtest::encodedText(t, E::Utf8, true); }},
      {"UTF-16LE with a mark", declaration.arg(QStringLiteral("UTF-16")),
       [](const QString& t) { return zvtest::encodedText(t, E::Utf16LE, true); }},
      {"UTF-16BE with a mark", QString(), [](const QString& t) { return zvtest::encodedText(t, E::Utf16BE, true); }},
      {"UTF-16LE without a mark", declaration.arg(QStringLiteral("UTF-16LE")),
       [](const QString& t) { return zvtest::encodedText(t, E::Utf16LE, false); }},
      {"UTF-16BE without a mark", QString(),
       [](const QString& t) { return zvtest::encodedText(t, E::Utf16BE, false); }},
      {"UTF-32LE with a mark", declaration.arg(QStringLiteral("UTF-32")),
       [](const QString& t) { return zvtest::encodedText(t, E::Utf32LE, true); }},
      {"UTF-32BE without a mark", QString(),
       [](const QString& t) { return zvtest::encodedText(t, E::Utf32BE, false); }},
      {"windows-1252 as declared", declaration.arg(QStringLiteral("windows-1252")) + QStringLiteral("<!-- 5 € -->\n"),
       windows1252},
      {"a megabyte of comments first", declaration.arg(QStringLiteral("UTF-8")) + comments,
       [](const QString& t) { return t.toUtf8(); }},
      {"a megabyte of comments first, in UTF-16LE", comments,
       [](const QString& t) { return zvtest::encodedText(t, E::Utf16LE, true); }},
  };
  const QString root = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\">\n");
  const QString body = QStringLiteral("<rect width=\"100%\" height=\"100%\" fill=\"#0000ff\"/>");
  const QString reason = QStringLiteral(
      "I can't open this drawing: it has more than 100,000 elements, and drawing that many would take far more "
      "memory than its picture.");
  const struct {
    const char* name;
    QString width, height;
    bool fromOpening;
  } sizings[] = {{"in pixels", QStringLiteral("64"), QStringLiteral("48"), true},
                 {"in its font's units", QStringLiteral("4em"), QStringLiteral("3em"), false}};
  for (const auto& sizing : sizings) {
    SCOPED_TRACE(sizing.name);
    // The size the drawing has in UTF-8, which every other encoding must give.
    QSize expected;
    for (const auto& encoding : encodings) {
      SCOPED_TRACE(encoding.name);
      const QString opening = encoding.opening + root.arg(sizing.width, sizing.height);
      const QString path = home.file(QStringLiteral("encoded.svg"));
      ASSERT_TRUE(zvtest::writeFile(path, encoding.encode(opening + body + QStringLiteral("</svg>\n"))));
      EXPECT_TRUE(ImageSignature::fileIsPicture(path));
      QString error;
      const QImage drawn = ImageIO::read(path, &error);
      ASSERT_FALSE(drawn.isNull()) << error.toStdString();
      if (expected.isEmpty()) expected = drawn.size();
      EXPECT_EQ(drawn.size(), expected);
      EXPECT_TRUE(zvtest::isDrawingBlue(drawn.pixel(drawn.width() / 2, drawn.height() / 2)));
      QSize size;
      ASSERT_TRUE(ImageIO::readSize(path, &size, &error)) << error.toStdString();
      EXPECT_EQ(size, expected);

      const QString many = opening + body + QStringLiteral("<g/>").repeated(qsizetype(SvgDrawing::kMaxElements)) +
                           QStringLiteral("</svg>\n");
      ASSERT_TRUE(zvtest::writeFile(path, encoding.encode(many)));
      error.clear();
      EXPECT_TRUE(ImageIO::read(path, &error).isNull());
      EXPECT_EQ(error, reason);
      error.clear();
      EXPECT_TRUE(ImageIO::readScaled(path, {16, 16}, &error).isNull());
      EXPECT_EQ(error, reason);
      error.clear();
      size = QSize();
      EXPECT_EQ(ImageIO::readSize(path, &size, &error), sizing.fromOpening);
      if (sizing.fromOpening)
        EXPECT_EQ(size, expected);
      else
        EXPECT_EQ(error, reason);
    }
  }
}
