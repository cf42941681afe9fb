// Links followed from the help: web and mail addresses go to the desktop, file addresses are only
// shown in the file manager, and everything else is refused with a beep and a log line. The help
// font gives the default char props of the help document's styles.

#include "KXLogger.h"
#include "KXQuintorHelpViewHooks.h"
#include "QNEngine.h"
#include "QNProps.h"
#include "TestEnv.h"

#include <QDir>
#include <QFont>
#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Replaces the help desktop handlers with recorders: each opened URL and revealed path is pushed
// onto a vector, and each beep is counted, so tests can see exactly what following a link asked
// the desktop to do.
class HelpLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KXLogger::sharedInstance().shutDown();
    SetHelpDesktopHandlers({[this](const QUrl& url) {
                              opened.push_back(url);
                              // The open handler answers with openAnswer, read at each call, so a
                              // test can make opening fail after SetUp has run.
                              return openAnswer;
                            },
                            [this](const QString& path) {
                              revealed.push_back(path);
                              return true;
                            },
                            [this] { ++beeps; }});
  }
  void TearDown() override {
    // The recorders capture this fixture, so the handlers are cleared before the fixture goes
    // away.
    SetHelpDesktopHandlers({});
    KXLogger::sharedInstance().shutDown();
  }
  QString logText() const { return QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath())); }

  zvtest::ScopedHome home;
  std::vector<QUrl> opened;
  std::vector<QString> revealed;
  int beeps = 0;
  bool openAnswer = true;
};

TEST_F(HelpLinkTest, AddressesAreOpenedShownOrRefusedByScheme) {
  ASSERT_TRUE(zvtest::writeFile(home.file(QStringLiteral("Pictures/trip one/a.jpg")), "x"));
  const QString homePath = QDir::homePath();
  enum Outcome { kOpened, kRevealed, kRefused };
  const struct {
    const char* address;
    Outcome outcome;
    // For refused cases, logged is a fragment that must appear in the log; it is null for opened
    // and revealed cases.
    QString target;  // the URL opened or the path revealed
    const char* logged;
  } cases[] = {
      {"https://www.zarvosoft.com/help", kOpened, QStringLiteral("https://www.zarvosoft.com/help"), nullptr},
      {"http://example.org/a?b=c", kOpened, QStringLiteral("http://example.org/a?b=c"), nullptr},
      {"  mailto:support@zarvosoft.com ", kOpened, QStringLiteral("mailto:support@zarvosoft.com"), nullptr},
      {"HTTPS://Example.org/", kOpened, QStringLiteral("https://example.org/"), nullptr},
      {"file:~/Pictures/trip%20one/a.jpg", kRevealed, homePath + QStringLiteral("/Pictures/trip one/a.jpg"), nullptr},
      {"file:~/Pictures/trip one/", kRevealed, homePath + QStringLiteral("/Pictures/trip one"), nullptr},
      {nullptr, kRevealed, homePath + QStringLiteral("/Pictures/trip one/a.jpg"), nullptr},  // file:///… below
      {"file://localhost/tmp", kRevealed, QStringLiteral("/tmp"), nullptr},
      {"file:~/Pictures/missing.jpg", kRefused, QString(), "missing file"},
      {"file://fileserver/share/a.jpg", kRefused, QString(), "host \"fileserver\""},
      {"file:relative/a.jpg", kRefused, QString(), "without a full path"},
      {"javascript:alert(1)", kRefused, QString(), "scheme \"javascript\""},
      {"ftp://ftp.example.org/pub", kRefused, QString(), "scheme \"ftp\""},
      {"smb://server/share", kRefused, QString(), "scheme \"smb\""},
      {"zvphoto-custom:open?x", kRefused, QString(), "scheme \"zvphoto-custom\""},
      {"data:text/html,<b>x</b>", kRefused, QString(), "scheme \"data\""},
      {"http:", kRefused, QString(), "incomplete http"},
      {"mailto:", kRefused, QString(), "incomplete mailto"},
      {"just some words", kRefused, QString(), "not an address"},
      {"", kRefused, QString(), "not an address"},
      {"%%%://", kRefused, QString(), "not an address"},
  };
  for (const auto& c : cases) {
    const QString address = c.address
                                ? QString::fromUtf8(c.address)
                                : QUrl::fromLocalFile(homePath + QStringLiteral("/Pictures/trip one/a.jpg")).toString();
    SCOPED_TRACE(address.toStdString());
    opened.clear();
    revealed.clear();
    beeps = 0;
    // Each address is followed twice, with the open-files switch off and then on, and beeps is not
    // reset in between: a refused address counts 1, then 2, and opened or revealed collect two
    // entries, as the size checks below expect.
    for (const bool openFiles : {false, true}) {
      const bool followed = FollowHyperLink(address, openFiles);
      EXPECT_EQ(followed, c.outcome != kRefused);
      EXPECT_EQ(beeps, c.outcome == kRefused ? (openFiles ? 2 : 1) : 0);
    }
    if (c.outcome == kOpened) {
      ASSERT_EQ(opened.size(), 2u);
      EXPECT_EQ(opened[0], QUrl(c.target));
      EXPECT_TRUE(revealed.empty());
    } else if (c.outcome == kRevealed) {
      // Shown, never opened, whatever the open-files switch says.
      EXPECT_TRUE(opened.empty());
      ASSERT_EQ(revealed.size(), 2u);
      // The revealed path is a decoded local path: "%20" becomes a space, and the trailing slash
      // of the folder case is gone.
      EXPECT_EQ(revealed[0], c.target);
    } else {
      EXPECT_TRUE(opened.empty());
      EXPECT_TRUE(revealed.empty());
      // The log is not cleared between cases, so only the presence of this case's fragment is
      // checked.
      EXPECT_TRUE(logText().contains(QString::fromUtf8(c.logged))) << logText().toStdString();
    }
  }
}

TEST_F(HelpLinkTest, AFailedOpenOrRevealBeeps) {
  // With the open handler answering false, the link is still handed over once but counts as not
  // followed and beeps once.
  openAnswer = false;
  EXPECT_FALSE(FollowHyperLink(QStringLiteral("https://example.org/"), false));
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_EQ(beeps, 1);
  // The open handler is left empty, since a file address only goes to reveal; a failing reveal
  // raises beeps to 2.
  SetHelpDesktopHandlers({{}, [](const QString&) { return false; }, [this] { ++beeps; }});
  EXPECT_FALSE(FollowHyperLink(QStringLiteral("file:///tmp"), false));
  EXPECT_EQ(beeps, 2);
}

TEST(HelpFontTest, TheHelpFontGivesTheDefaultFontFields) {
  ASSERT_TRUE(StartQuintorEngine());
  // Appending the family makes it a listed font whose index is the last position in g_fontNames.
  g_fontNames->append(QStringLiteral("Zarvo Sans Test"));
  const qsizetype listed = g_fontNames->size() - 1;
  QFont listedFont(QStringLiteral("Zarvo Sans Test"));
  listedFont.setPointSizeF(13.5);
  QFont unlisted(QStringLiteral("No Such Family 123"));
  unlisted.setPointSizeF(10);
  QFont huge(QStringLiteral("No Such Family 123"));
  huge.setPointSizeF(20000);
  QFont pixels(QStringLiteral("No Such Family 123"));
  pixels.setPixelSize(14);  // no point size: the default size stays
  const struct {
    const QFont* font;
    uint16_t index;
    uint16_t size;
  } cases[] = {
      {nullptr, 0, 48}, {&listedFont, uint16_t(listed), 54}, {&unlisted, 0, 40}, {&huge, 0, 65535}, {&pixels, 0, 48},
  };
  for (const auto& c : cases) {
    CharProps props{};
    // Both fields start at 7 so each case shows HelpFontFields writing them, even for a null font.
    props.font = 7;
    props.size = 7;
    HelpFontFields(c.font, &props);
    EXPECT_EQ(props.font, c.index);
    EXPECT_EQ(props.size, c.size);
  }
  StopQuintorEngine();
}

}  // namespace
