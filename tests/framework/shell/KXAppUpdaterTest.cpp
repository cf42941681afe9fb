/*
 * Tests the update checker and package downloader against a local test server and a throwaway
 * signing key pair. SetUp fixes the running version at 3.1.5, points the site and public-key
 * settings at the server and the test key, records packages handed to the opener instead of
 * opening them, and finds the downloads folder inside the scoped home; TearDown resets the shared
 * updater, the hooks, the version and the settings. The worker thread is tested alone for page
 * parsing, address rules, redirects, limits and signed packages that take their names only when
 * complete; then come the dialog's panes, the stored last-check time and the calendar of automatic
 * checks.
 */
#include "KXAppUpdater.h"

#include "Defaults.h"
#include "KXFileOps.h"
#include "KXKernel.h"
#include "KXLogger.h"
#include "KXPaths.h"
#include "KXUpdateTestServer.h"
#include "TestEnv.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using zvtest::UpdateTestServer;

// A fresh libsodium signing key pair per fixture, so only packages signed in the test verify.
struct KeyPair {
  QByteArray publicKey = QByteArray(crypto_sign_PUBLICKEYBYTES, 0);
  QByteArray secretKey = QByteArray(crypto_sign_SECRETKEYBYTES, 0);
  KeyPair() {
    // sodium_init returns 0, or 1 when already done, and a negative value only on failure.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                        reinterpret_cast<unsigned char*>(secretKey.data()));
  }
  // A detached signature of crypto_sign_BYTES over the message; tests serve it raw or base64 with
  // a newline, and both verify.
  QByteArray sign(const QByteArray& message) const {
    QByteArray signature(crypto_sign_BYTES, 0);
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.constData()), quint64(message.size()),
                         reinterpret_cast<const unsigned char*>(secretKey.constData()));
    return signature;
  }
};

// A minimal listing with an upper-case A HREF per name, whose link text is the name itself.
QByteArray pageListing(const QStringList& links) {
  QByteArray page = "<html><body><h1>Downloads</h1>\n";
  for (const QString& link : links) page += "<p><A HREF=\"" + link.toUtf8() + "\">" + link.toUtf8() + "</A></p>\n";
  return page + "</body></html>\n";
}

// Hidden files are listed too, so a leftover .part or dot-named file shows up; names are sorted,
// which fixes the order tests compare.
QStringList folderEntries(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

class KXAppUpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KXLogger::sharedInstance().shutDown();
    // The global version is saved here and put back in TearDown, since tests change it.
    m_savedVersion = g_appVersionString;
    g_appVersionString = QStringLiteral("3.1.5");
    // Settings are reset before the site and key are stored, so nothing from another test leaks
    // in.
    Defaults::resetForTesting();
    Defaults::standard().setValue(QStringLiteral("zv.kx.updateSite"), server.base());
    Defaults::standard().setValue(QStringLiteral("zv.kx.updatePublicKey"),
                                  QString::fromLatin1(keys.publicKey.toBase64()));
    KXAppUpdater::setPackageOpener([this](const QString& path) { opened.push_back(path); });
    // An empty clock means the updater's own time until a test sets one.
    KXAppUpdater::setClock({});
    downloads = PathForUserFolder(kKXFolderDownloads);
    ASSERT_FALSE(downloads.isEmpty());
    // The folder must lie inside the scoped home, so downloads never touch real files.
    ASSERT_TRUE(downloads.startsWith(home.path()));
  }
  void TearDown() override {
    // A fresh shared instance per test, which rereads the settings.
    KXAppUpdater::resetSharedInstance();
    KXAppUpdater::setPackageOpener({});
    KXAppUpdater::setClock({});
    g_appVersionString = m_savedVersion;
    Defaults::resetForTesting();
    KXLogger::sharedInstance().shutDown();
  }

  // Runs one worker to its end; false when it never finished.
  bool run(KXAppUpdaterThread& worker) {
    bool done = false;
    QObject::connect(&worker, &KXAppUpdaterThread::finished, [&done] { done = true; });
    worker.start();
    return zvtest::waitUntil([&] { return done; }, 15000);
  }
  // Checks time out after 5 s here instead of the 30 s default, so a failing test ends sooner.
  KXUpdateJob checkJob(const QString& path = QStringLiteral("/downloads")) {
    KXUpdateJob job = KXAppUpdater::makeJob(KXUpdateJob::Kind::kCheck, QUrl(server.base() + path));
    job.timeoutMs = 5000;
    return job;
  }
  KXUpdateJob packageJob(const QString& name = QStringLiteral("photo_320.dmg")) {
    KXUpdateJob job =
        KXAppUpdater::makeJob(KXUpdateJob::Kind::kPackage, QUrl(server.base() + QStringLiteral("/downloads/") + name));
    job.timeoutMs = 5000;
    return job;
  }
  // A package and its signature, at the package's name plus .sig.
  void servePackage(const QByteArray& bytes, const QByteArray& signature,
                    const QString& name = QStringLiteral("photo_320.dmg")) {
    server.route(QStringLiteral("/downloads/") + name, bytes);
    server.route(QStringLiteral("/downloads/") + name + QStringLiteral(".sig"), signature);
  }
  // The wanted pane must be up and no download running; on failure the object name of the pane
  // shown is printed.
  void waitForPane(KXAppUpdater* updater, QWidget* pane) {
    ASSERT_TRUE(zvtest::waitUntil([&] { return updater->currentPane() == pane && !updater->currentDownload(); }))
        << "pane " << (updater->currentPane() ? updater->currentPane()->objectName().toStdString() : "none");
  }

  zvtest::ScopedHome home;
  UpdateTestServer server;
  KeyPair keys;
  QString downloads;
  std::vector<QString> opened;
  QString m_savedVersion;
};

// ---- Reading the downloads page

TEST_F(KXAppUpdaterTest, DownloadsPageCandidatesAndVersions) {
  const QUrl pageURL(QStringLiteral("https://www.zarvosoft.com/downloads"));
  struct Case {
    const char* name;
    QStringList links;
    QString running;
    bool ok;
    std::array<int, 3> version;
    // The offered address is the page address, a slash, then this name.
    QString newer;  // the file name offered, empty when none
  };
  const QStringList usual{QStringLiteral("photo_315.dmg"), QStringLiteral("photo_320.zip")};
  // Versions come from the digits after the product word: 320 is 3.2.0, 3112 is 3.1.12 and 9912 is
  // 9.9.12, which beats 999 (9.9.9) and the running 9.9.10; five digits or two are refused, and
  // equal versions keep the first listed.
  const std::vector<Case> cases = {
      {"newer by minor", usual, "3.1.5", true, {3, 2, 0}, "photo_320.zip"},
      {"same version", usual, "3.2", true, {3, 2, 0}, ""},
      {"running is newer", usual, "3.3.1", true, {3, 2, 0}, ""},
      {"four-digit patch", {"photo_3112.zip", "photo_319.dmg"}, "3.1.5", true, {3, 1, 12}, "photo_3112.zip"},
      {"patch beats nine", {"photo_999.dmg", "photo_9912.dmg"}, "9.9.10", true, {9, 9, 12}, "photo_9912.dmg"},
      {"first of equals", {"photo_320.dmg", "photo_320.zip"}, "3.1", true, {3, 2, 0}, "photo_320.dmg"},
      {"product word any case", {"Photo_320.dmg"}, "3.1", true, {3, 2, 0}, "Photo_320.dmg"},
      {"lower-case tag", {}, "3.1", true, {3, 2, 0}, "photo_320.dmg"},
      {"running with more than three parts", usual, "3.1.5.1", false, {0, 0, 0}, ""},
      {"running part not digits", usual, "3.1b", false, {0, 0, 0}, ""},
      {"running part empty", usual, "3..1", false, {0, 0, 0}, ""},
      {"path before the name", {"/files/photo_320.dmg", "files/photo_321.dmg"}, "3.1", false, {0, 0, 0}, ""},
      {"another product", {"movie_320.dmg", "photos_320.dmg"}, "3.1", false, {0, 0, 0}, ""},
      {"letters as version digits", {"photo_ab5.zip", "photo_3a5.zip"}, "1.0", false, {0, 0, 0}, ""},
      {"five-digit patch", {"photo_3110000.zip", "photo_3199999.dmg"}, "3.1", false, {0, 0, 0}, ""},
      {"too few digits", {"photo_32.dmg", "photo_.dmg"}, "1.0", false, {0, 0, 0}, ""},
      {"query, escape, climb",
       {"photo_320.dmg?x=1", "photo_3%2F0.dmg", "../photo_320.dmg", "photo_320.dmg/.."},
       "1.0",
       false,
       {0, 0, 0},
       ""},
      {"other extension", {"photo_320.pkg", "photo_320.dmg.exe", "photo_320.DMG"}, "1.0", false, {0, 0, 0}, ""},
      {"non-ASCII digits", {QString::fromUtf8("photo_\u0663\u0662\u0660.dmg")}, "1.0", false, {0, 0, 0}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray page = pageListing(c.links);
    // This case uses one lower-case a tag whose text is not the file name.
    if (QByteArray(c.name) == "lower-case tag") page = "<a href=\"photo_320.dmg\">new</a>";
    const KXVersionCheck check =
        KXAppUpdaterThread::checkForNewVersion(page, QStringLiteral("photo"), c.running, pageURL);
    EXPECT_EQ(check.ok, c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(check.version, c.version);
    // newerURL stays empty when the running version is not older than the best found.
    EXPECT_EQ(check.newerURL, c.newer.isEmpty() ? QString() : pageURL.toString() + QLatin1Char('/') + c.newer);
  }
  // A page that is not UTF-8 is no answer, whatever it lists.
  EXPECT_FALSE(KXAppUpdaterThread::checkForNewVersion("\xff\xfe" + pageListing(usual), QStringLiteral("photo"),
                                                      QStringLiteral("1.0"), pageURL)
                   .ok);
  // Without a product word nothing is a candidate.
  EXPECT_FALSE(
      KXAppUpdaterThread::checkForNewVersion(pageListing(usual), QString(), QStringLiteral("1.0"), pageURL).ok);
  // An unclosed link ends the scan without reading past the page.
  EXPECT_FALSE(KXAppUpdaterThread::checkForNewVersion("<a href=\"photo_320.dmg", QStringLiteral("photo"),
                                                      QStringLiteral("1.0"), pageURL)
                   .ok);
}

TEST_F(KXAppUpdaterTest, ProductWordVersionTextAndAddresses) {
  // The word is the second word of a name with several, lower-cased; a one-word name has none.
  EXPECT_EQ(KXAppUpdaterThread::productWordForName(QStringLiteral("Zarvo Photo")), QStringLiteral("photo"));
  EXPECT_EQ(KXAppUpdaterThread::productWordForName(QStringLiteral("Zarvo Photo Pro")), QStringLiteral("photo"));
  EXPECT_EQ(KXAppUpdaterThread::productWordForName(QStringLiteral("zvphoto")), QString());
  // A zero patch is left out of the text.
  EXPECT_EQ(KXAppUpdater::versionString({3, 2, 0}), QStringLiteral("3.2"));
  EXPECT_EQ(KXAppUpdater::versionString({3, 1, 12}), QStringLiteral("3.1.12"));
  // 1572864 bytes is 1.5 × 1048576, shown with two decimals as 1.50 MB; a total of 0 leaves out
  // the "of" part, and 3145728 is 3.00 MB.
  EXPECT_EQ(KXAppUpdater::amountText(1572864, 0), QStringLiteral("1.50 MB"));
  EXPECT_EQ(KXAppUpdater::amountText(1572864, 3145728), QStringLiteral("1.50 MB of 3.00 MB"));
  // Pages give up after 30 s of silence, packages after 600 s.
  EXPECT_EQ(KXAppUpdater::makeJob(KXUpdateJob::Kind::kCheck, QUrl()).timeoutMs, 30000);
  EXPECT_EQ(KXAppUpdater::makeJob(KXUpdateJob::Kind::kNews, QUrl()).timeoutMs, 30000);
  EXPECT_EQ(KXAppUpdater::makeJob(KXUpdateJob::Kind::kPackage, QUrl()).timeoutMs, 600000);
  // Pages may be at most 4 × 1024 × 1024 bytes, which the 5 MiB padding of the huge route exceeds.
  EXPECT_EQ(KXAppUpdater::makeJob(KXUpdateJob::Kind::kCheck, QUrl()).pageLimit, 4 * 1024 * 1024);

  const struct {
    const char* url;
    bool allowed;
  } addresses[] = {{"https://www.zarvosoft.com/downloads", true},
                   {"http://www.zarvosoft.com/downloads", false},
                   {"http://127.0.0.1:8080/downloads", true},
                   {"http://[::1]:8080/downloads", true},
                   {"http://localhost/downloads", false},
                   {"http://10.0.0.1/downloads", false},
                   {"ftp://www.zarvosoft.com/downloads", false},
                   {"file:///etc/passwd", false},
                   {"https:///downloads", false}};
  for (const auto& a : addresses)
    EXPECT_EQ(KXAppUpdaterThread::isAllowedURL(QUrl(QString::fromLatin1(a.url))), a.allowed) << a.url;

  // The site is a setting; its pages hang below it.
  Defaults::standard().setValue(QStringLiteral("zv.kx.updateSite"), QStringLiteral("https://example.org/"));
  EXPECT_EQ(KXAppUpdater::downloadsPageURL().toString(), QStringLiteral("https://example.org/downloads"));
  EXPECT_EQ(KXAppUpdater::newsPageURL().toString(), QStringLiteral("https://example.org/news/index.html"));
  // With the setting removed the built-in site is used.
  Defaults::standard().remove(QStringLiteral("zv.kx.updateSite"));
  EXPECT_EQ(KXAppUpdater::downloadsPageURL().toString(), QStringLiteral("https://www.zarvosoft.com/downloads"));
}

// ---- Checks over HTTP

TEST_F(KXAppUpdaterTest, CheckAnswersOverHttp) {
  const QByteArray usual = pageListing({QStringLiteral("photo_315.dmg"), QStringLiteral("photo_320.zip")});
  UpdateTestServer::Response huge;
  // Padding past the page limit must fail even though a valid listing comes first.
  huge.body = usual + QByteArray(5 * 1024 * 1024, 'x');
  UpdateTestServer::Response sameOrigin;
  sameOrigin.status = 302;
  // A redirect to another path on the same host and port.
  sameOrigin.headers = {{"Location", (server.base() + QStringLiteral("/moved")).toLatin1()}};
  UpdateTestServer::Response otherOrigin;
  otherOrigin.status = 302;
  // Same port, but the host is the name localhost, a different origin, so the redirect is refused.
  otherOrigin.headers = {{"Location", QStringLiteral("http://localhost:%1/moved").arg(server.port()).toLatin1()}};
  UpdateTestServer::Response silent;
  // A silent route never answers, so only the timeout ends the request.
  silent.silent = true;
  UpdateTestServer::Response latin1;
  // The single byte in the text makes the page invalid UTF-8.
  latin1.body = "<p>Caf\xe9</p>" + usual;
  server.route(QStringLiteral("/newer"), usual);
  server.route(QStringLiteral("/same"), pageListing({QStringLiteral("photo_315.dmg")}));
  server.route(QStringLiteral("/older"), pageListing({QStringLiteral("photo_300.dmg")}));
  server.route(QStringLiteral("/malformed"),
               pageListing({QStringLiteral("photo_ab5.zip"), QStringLiteral("photo_3.dmg")}));
  server.route(QStringLiteral("/huge"), huge);
  server.route(QStringLiteral("/moved"), usual);
  server.route(QStringLiteral("/redirect"), sameOrigin);
  server.route(QStringLiteral("/elsewhere"), otherOrigin);
  server.route(QStringLiteral("/silent"), silent);
  server.route(QStringLiteral("/latin1"), latin1);

  const struct {
    const char* path;
    bool success;
    const char* offered;  // the newer package's address below the page, or ""
  } cases[] = {
      {"/newer", true, "/newer/photo_320.zip"},
      {"/same", true, ""},
      {"/older", true, ""},
      {"/malformed", false, ""},
      {"/huge", false, ""},
      {"/redirect", true, "/redirect/photo_320.zip"},
      {"/elsewhere", false, ""},
      {"/missing", false, ""},
      {"/silent", false, ""},
      {"/latin1", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    KXUpdateJob job = checkJob(QString::fromLatin1(c.path));
    // Half a second for the silent route keeps the test short.
    job.timeoutMs = QByteArray(c.path) == "/silent" ? 500 : 5000;
    KXAppUpdaterThread worker(job);
    ASSERT_TRUE(run(worker));
    EXPECT_EQ(worker.wasSuccessful(), c.success);
    EXPECT_TRUE(worker.isFinished());
    const QString offered = QString::fromLatin1(c.offered);
    EXPECT_EQ(worker.downloadPath(), offered.isEmpty() ? QString() : server.base() + offered);
    if (c.success && !offered.isEmpty()) {
      // A successful check that offers a package also reports its version, 3.2.0 here.
      EXPECT_EQ(worker.versionPath(), (std::array<int, 3>{3, 2, 0}));
    }
  }
  // The same-origin redirect was followed; the other one never reached its target's host name.
  EXPECT_EQ(server.count(QStringLiteral("/moved")), 1);

  // Plain http away from this machine is refused before any connection.
  KXUpdateJob insecure = checkJob();
  // Plain http to a remote host fails before any connection is made.
  insecure.url = QUrl(QStringLiteral("http://www.zarvosoft.com/downloads"));
  KXAppUpdaterThread worker(insecure);
  ASSERT_TRUE(run(worker));
  EXPECT_FALSE(worker.wasSuccessful());
}

// ---- Package downloads

TEST_F(KXAppUpdaterTest, PackageIsNamedOnlyAfterItsSignatureHolds) {
  const QByteArray package = QByteArray("package bytes ") + QByteArray(200000, 'p');
  // A file already holding the package's name must survive untouched.
  ASSERT_TRUE(zvtest::writeFile(downloads + QStringLiteral("/photo_320.dmg"), "someone else's file"));
  UpdateTestServer::Response hostile;
  hostile.body = package;
  // The header suggests a name that climbs out of the folder; the file is named from the link
  // instead.
  hostile.headers = {{"Content-Disposition", "attachment; filename=\"../../.bashrc\""},
                     {"Content-Type", "application/octet-stream"}};
  server.route(QStringLiteral("/downloads/photo_320.dmg"), hostile);
  // The signature is served as base64 with a trailing newline.
  server.route(QStringLiteral("/downloads/photo_320.dmg.sig"), keys.sign(package).toBase64() + "\n");

  KXAppUpdaterThread worker(packageJob());
  ASSERT_TRUE(run(worker));
  ASSERT_TRUE(worker.wasSuccessful());
  // The link's own name, made unique: the file already there is kept as it was.
  EXPECT_EQ(worker.downloadPath(), downloads + QStringLiteral("/photo_320-1.dmg"));
  EXPECT_EQ(zvtest::readFile(worker.downloadPath()), package);
  EXPECT_EQ(zvtest::readFile(downloads + QStringLiteral("/photo_320.dmg")), QByteArray("someone else's file"));
  // Only the two named files remain: no temporary file is left behind.
  EXPECT_EQ(folderEntries(downloads),
            (QStringList{QStringLiteral("photo_320-1.dmg"), QStringLiteral("photo_320.dmg")}));
  EXPECT_FALSE(QFile::exists(home.path() + QStringLiteral("/.bashrc")));
  // Total and done lengths both equal the package's size once it is complete.
  EXPECT_EQ(worker.totalLength(), quint64(package.size()));
  EXPECT_EQ(worker.doneLength(), quint64(package.size()));
}

// A verified package is on the disk before it takes its name, and the name after it: a crash
// never leaves a package's name on part of it. A flush that fails names nothing and leaves nothing.
TEST_F(KXAppUpdaterTest, AVerifiedPackageReachesTheDiskBeforeItIsNamed) {
  const QByteArray package(120000, 'd');
  servePackage(package, keys.sign(package));
  std::mutex lock;
  QStringList flushed;
  // The observer runs on the worker thread, so the list is guarded by a mutex.
  KXFileOps::setSyncObserverForTesting([&](const QString& path) {
    std::lock_guard<std::mutex> guard(lock);
    flushed << path;
  });
  {
    KXAppUpdaterThread worker(packageJob());
    ASSERT_TRUE(run(worker));
    ASSERT_TRUE(worker.wasSuccessful());
    EXPECT_EQ(zvtest::readFile(worker.downloadPath()), package);
    std::lock_guard<std::mutex> guard(lock);
    // Exactly two flushes: first the hidden temporary file named after the package, then the
    // folder that receives the final name.
    ASSERT_EQ(flushed.size(), 2) << flushed.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QFileInfo(flushed[0]).fileName().startsWith(QStringLiteral(".photo_320.dmg.")))
        << flushed[0].toStdString();
    EXPECT_EQ(flushed[1], QFileInfo(worker.downloadPath()).absolutePath());
  }
  KXFileOps::setSyncObserverForTesting({});

  // Flushing the .part file now fails with EIO; the worker fails and the folder keeps only the
  // package from the first run.
  KXFileOps::setFaultInjectorForTesting([](KXFileOps::Op op, const QString& path, const QString&) {
    return op == KXFileOps::Op::Sync && path.endsWith(QStringLiteral(".part")) ? EIO : 0;
  });
  KXAppUpdaterThread failing(packageJob());
  ASSERT_TRUE(run(failing));
  KXFileOps::setFaultInjectorForTesting({});
  EXPECT_FALSE(failing.wasSuccessful());
  EXPECT_TRUE(failing.downloadPath().isEmpty());
  EXPECT_EQ(folderEntries(downloads), QStringList{QStringLiteral("photo_320.dmg")});
}

// A file that takes the package's name while the verified package is put in place (another
// download, the user) is never replaced: the package takes the next free name.
TEST_F(KXAppUpdaterTest, ANameTakenWhileThePackageIsPutInPlaceIsKept) {
  const QByteArray package(120000, 'd');
  servePackage(package, keys.sign(package));
  const QString taken = downloads + QStringLiteral("/photo_320.dmg");
  std::atomic<bool> appeared{false};
  // On the first flush of the .part file another file takes the package's name; exchange makes
  // that happen once, and the flush itself goes ahead.
  KXFileOps::setFaultInjectorForTesting([&](KXFileOps::Op op, const QString& path, const QString&) {
    if (op == KXFileOps::Op::Sync && path.endsWith(QStringLiteral(".part")) && !appeared.exchange(true))
      zvtest::writeFile(taken, "someone else's file");
    return 0;
  });
  KXAppUpdaterThread worker(packageJob());
  ASSERT_TRUE(run(worker));
  KXFileOps::setFaultInjectorForTesting({});
  ASSERT_TRUE(appeared.load());
  ASSERT_TRUE(worker.wasSuccessful());
  // The package takes the next free name and the new file is kept.
  EXPECT_EQ(worker.downloadPath(), downloads + QStringLiteral("/photo_320-1.dmg"));
  EXPECT_EQ(zvtest::readFile(worker.downloadPath()), package);
  EXPECT_EQ(zvtest::readFile(taken), QByteArray("someone else's file"));
  EXPECT_EQ(folderEntries(downloads),
            (QStringList{QStringLiteral("photo_320-1.dmg"), QStringLiteral("photo_320.dmg")}));
}

TEST_F(KXAppUpdaterTest, UnverifiedOrBrokenPackagesLeaveNothing) {
  const QByteArray package(300000, 'q');
  KeyPair otherKeys;
  struct Case {
    const char* name;
    std::function<void(KXUpdateJob&)> setUp;
  };
  // Each case spoils one thing: signing key, signed bytes, signature text, signature route, public
  // key, length, size ceiling with and without a declared length, timeout, query or hidden name.
  const std::vector<Case> cases = {
      {"bad signature", [&](KXUpdateJob&) { servePackage(package, otherKeys.sign(package)); }},
      {"signature of other bytes", [&](KXUpdateJob&) { servePackage(package, keys.sign(package + "x")); }},
      {"signature damaged", [&](KXUpdateJob&) { servePackage(package, "not a signature"); }},
      {"missing signature",
       [&](KXUpdateJob&) {
         server.route(QStringLiteral("/downloads/photo_320.dmg"), package);
         // Status 404 with an empty body and no headers.
         server.route(QStringLiteral("/downloads/photo_320.dmg.sig"), UpdateTestServer::Response{404, "", {}});
       }},
      {"no key",
       [&](KXUpdateJob& job) {
         servePackage(package, keys.sign(package));
         job.publicKey.clear();
       }},
      {"truncated",
       [&](KXUpdateJob&) {
         UpdateTestServer::Response cut;
         cut.body = package.left(1000);
         // The declared length promises the whole package while only 1000 bytes are sent.
         cut.declaredLength = package.size();
         server.route(QStringLiteral("/downloads/photo_320.dmg"), cut);
         server.route(QStringLiteral("/downloads/photo_320.dmg.sig"), keys.sign(package));
       }},
      {"over the ceiling",
       [&](KXUpdateJob& job) {
         servePackage(package, keys.sign(package));
         job.packageCeiling = 4096;
       }},
      {"over the ceiling without a length",
       [&](KXUpdateJob& job) {
         UpdateTestServer::Response open;
         open.body = package;
         // Without a declared length the ceiling can only be enforced while reading.
         open.omitContentLength = true;
         server.route(QStringLiteral("/downloads/photo_320.dmg"), open);
         server.route(QStringLiteral("/downloads/photo_320.dmg.sig"), keys.sign(package));
         job.packageCeiling = 4096;
       }},
      {"silent server",
       [&](KXUpdateJob& job) {
         UpdateTestServer::Response silent;
         silent.silent = true;
         server.route(QStringLiteral("/downloads/photo_320.dmg"), silent);
         job.timeoutMs = 300;
       }},
      {"address with a query",
       [&](KXUpdateJob& job) {
         servePackage(package, keys.sign(package));
         job.url = QUrl(server.base() + QStringLiteral("/downloads/photo_320.dmg?x=../../.bashrc"));
       }},
      {"hidden name", [&](KXUpdateJob& job) { job.url = QUrl(server.base() + QStringLiteral("/downloads/.bashrc")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KXUpdateJob job = packageJob();
    c.setUp(job);
    KXAppUpdaterThread worker(job);
    ASSERT_TRUE(run(worker));
    EXPECT_FALSE(worker.wasSuccessful());
    EXPECT_TRUE(worker.downloadPath().isEmpty());
    // After every case the folder is empty and no path is reported.
    EXPECT_EQ(folderEntries(downloads), QStringList());
  }
  // Nothing was written outside the downloads folder either.
  EXPECT_FALSE(QFile::exists(home.path() + QStringLiteral("/.bashrc")));
}

TEST_F(KXAppUpdaterTest, CancelRemovesThePartialFile) {
  UpdateTestServer::Response slow;
  // The silent route keeps the download waiting, so cancel comes mid-transfer.
  slow.silent = true;
  server.route(QStringLiteral("/downloads/photo_320.dmg"), slow);
  auto worker = std::make_unique<KXAppUpdaterThread>(packageJob());
  bool finished = false;
  QObject::connect(worker.get(), &KXAppUpdaterThread::finished, [&finished] { finished = true; });
  worker->start();
  // Waiting until the server saw the request makes sure the worker has started the download.
  ASSERT_TRUE(zvtest::waitUntil([&] { return server.count(QStringLiteral("/downloads/photo_320.dmg")) == 1; }));
  // At most the private, hidden .part file (none to see where the file system keeps it unnamed).
  const QStringList during = folderEntries(downloads);
  // At most one entry may exist, and only a hidden .part file.
  EXPECT_LE(during.size(), 1);
  for (const QString& name : during)
    EXPECT_TRUE(name.startsWith(QLatin1Char('.')) && name.endsWith(QStringLiteral(".part"))) << name.toStdString();
  // cancel returns with the thread finished, unsuccessful, and the partial file gone.
  worker->cancel();
  EXPECT_TRUE(worker->isFinished());
  EXPECT_FALSE(worker->wasSuccessful());
  EXPECT_EQ(folderEntries(downloads), QStringList());
  // With the worker destroyed and events processed for 100 ms, the finished slot has still not
  // run.
  worker.reset();
  zvtest::waitUntil([] { return false; }, 100);
  EXPECT_FALSE(finished);
}

// ---- The dialog

TEST_F(KXAppUpdaterTest, ManualCheckOffersTheNewerVersionAndDownloadsIt) {
  const QByteArray package(100000, 'z');
  server.route(QStringLiteral("/downloads"),
               pageListing({QStringLiteral("photo_315.dmg"), QStringLiteral("photo_320.zip")}));
  servePackage(package, keys.sign(package), QStringLiteral("photo_320.zip"));
  // A fixed clock makes the stored check time known.
  const QDateTime clock(QDate(2026, 3, 4), QTime(10, 20, 30));
  KXAppUpdater::setClock([clock] { return clock; });

  KXAppUpdater* updater = KXAppUpdater::sharedInstance();
  ASSERT_NE(updater, nullptr);
  // The dialog opens modal on its first pane; proceed moves it to checking and then to the
  // available pane.
  updater->displayUpdateDialog();
  ASSERT_TRUE(updater->window()->isVisible());
  EXPECT_TRUE(updater->window()->isModal());
  EXPECT_EQ(updater->currentPane(), updater->mainPane());
  updater->proceed();
  EXPECT_EQ(updater->currentPane(), updater->checkingPane());
  waitForPane(updater, updater->availablePane());
  EXPECT_EQ(updater->availableField()->text(),
            QStringLiteral("Version 3.2 of Zarvo Photo is available. Would you like to download it now?"));
  EXPECT_EQ(updater->updatePath(), server.base() + QStringLiteral("/downloads/photo_320.zip"));
  // The check time is stored as seconds since the epoch, written as decimal text.
  EXPECT_EQ(Defaults::standard().stringValue(KXAppUpdater::lastUpdateCheckKey()),
            QString::number(clock.toSecsSinceEpoch()));

  // What a person sees: the pane's text, drawn.
  const QImage shot = updater->window()->grab().toImage();
  EXPECT_GT(shot.height(), 60);
  // No label keeps a ### placeholder after the text is filled in.
  EXPECT_FALSE(updater->availablePane()->findChild<QLabel*>()->text().contains(QStringLiteral("###")));

  // Proceeding from the available pane starts the download; the verified file goes to the opener
  // and the dialog hides.
  updater->proceed();
  EXPECT_EQ(updater->currentPane(), updater->downloadPane());
  ASSERT_TRUE(zvtest::waitUntil([&] { return !opened.empty(); }));
  EXPECT_EQ(opened, std::vector<QString>{downloads + QStringLiteral("/photo_320.zip")});
  EXPECT_EQ(zvtest::readFile(opened.front()), package);
  EXPECT_TRUE(zvtest::waitUntil([&] { return !updater->window()->isVisible(); }));
  // 100000 bytes is about 0.095 × 1048576, shown rounded as 0.10 MB of 0.10 MB.
  EXPECT_EQ(updater->downloadAmountField()->text(), QStringLiteral("0.10 MB of 0.10 MB"));
}

TEST_F(KXAppUpdaterTest, BadSignatureShowsDownloadFailedAndOpensNothing) {
  const QByteArray package(50000, 'b');
  KeyPair otherKeys;
  server.route(QStringLiteral("/downloads"), pageListing({QStringLiteral("photo_320.dmg")}));
  servePackage(package, otherKeys.sign(package));
  KXAppUpdater* updater = KXAppUpdater::sharedInstance();
  updater->displayUpdateDialog();
  updater->proceed();
  waitForPane(updater, updater->availablePane());
  // A package signed by another key ends on the download-failed pane, with nothing opened or left
  // in the folder.
  updater->proceed();
  waitForPane(updater, updater->downloadFailPane());
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(folderEntries(downloads), QStringList());
  updater->proceed();  // OK ends the dialog
  EXPECT_FALSE(updater->window()->isVisible());
}

TEST_F(KXAppUpdaterTest, UpToDateAndFailedChecksManualAndAutomatic) {
  server.route(QStringLiteral("/downloads"),
               pageListing({QStringLiteral("photo_315.dmg"), QStringLiteral("photo_320.zip")}));
  // The running 3.2 equals the newest listed package, so the answer is up to date.
  g_appVersionString = QStringLiteral("3.2");
  const QDateTime clock(QDate(2026, 5, 6), QTime(8, 0));
  KXAppUpdater::setClock([clock] { return clock; });
  KXAppUpdater* updater = KXAppUpdater::sharedInstance();

  // Manual, up to date: the pane says so and the time is stored.
  updater->displayUpdateDialog();
  updater->proceed();
  waitForPane(updater, updater->upToDatePane());
  EXPECT_EQ(Defaults::standard().stringValue(KXAppUpdater::lastUpdateCheckKey()),
            QString::number(clock.toSecsSinceEpoch()));
  updater->proceed();
  EXPECT_FALSE(updater->window()->isVisible());

  // Automatic, up to date: nothing shows, the time is stored.
  Defaults::standard().remove(KXAppUpdater::lastUpdateCheckKey());
  // An automatic check shows nothing when it finds no newer version, but still stores the time.
  updater->startCheck(false);
  ASSERT_TRUE(zvtest::waitUntil([&] { return !updater->currentDownload(); }));
  EXPECT_FALSE(updater->window()->isVisible());
  EXPECT_EQ(Defaults::standard().stringValue(KXAppUpdater::lastUpdateCheckKey()),
            QString::number(clock.toSecsSinceEpoch()));

  // Failures: the manual check shows its pane, the automatic one is silent; neither stores a time.
  Defaults::standard().remove(KXAppUpdater::lastUpdateCheckKey());
  // A status 500 page counts as a failed check.
  server.route(QStringLiteral("/downloads"), UpdateTestServer::Response{500, "oops", {}});
  updater->startCheck(false);
  ASSERT_TRUE(zvtest::waitUntil([&] { return !updater->currentDownload(); }));
  EXPECT_FALSE(updater->window()->isVisible());
  updater->displayUpdateDialog();
  updater->proceed();
  waitForPane(updater, updater->checkFailPane());
  EXPECT_FALSE(Defaults::standard().contains(KXAppUpdater::lastUpdateCheckKey()));
  updater->cancel();

  // An automatic check that finds a newer version opens the dialog on its own.
  g_appVersionString = QStringLiteral("3.1");
  // With 3.1 running, the automatic check finds 3.2 and opens the dialog on the available pane;
  // cancelling clears the offered path.
  server.route(QStringLiteral("/downloads"), pageListing({QStringLiteral("photo_320.zip")}));
  updater->startCheck(false);
  ASSERT_TRUE(zvtest::waitUntil([&] { return updater->window()->isVisible(); }));
  EXPECT_EQ(updater->currentPane(), updater->availablePane());
  updater->cancel();
  EXPECT_FALSE(updater->window()->isVisible());
  EXPECT_TRUE(updater->updatePath().isEmpty());

  // Asked for while an automatic check runs: that check's answer is shown.
  g_appVersionString = QStringLiteral("3.2");
  // The dialog joins the automatic check already running: proceed shows the checking pane until
  // that check's answer arrives.
  updater->startCheck(false);
  updater->displayUpdateDialog();
  updater->proceed();
  EXPECT_EQ(updater->currentPane(), updater->checkingPane());
  waitForPane(updater, updater->upToDatePane());
  updater->cancel();
}

TEST_F(KXAppUpdaterTest, AutomaticChecksFollowTheCalendar) {
  server.route(QStringLiteral("/downloads"), pageListing({QStringLiteral("photo_315.dmg")}));
  QDateTime clock;
  KXAppUpdater::setClock([&clock] { return clock; });
  auto setLast = [](const QDateTime& last) {
    Defaults::standard().setValue(KXAppUpdater::lastUpdateCheckKey(), QString::number(last.toSecsSinceEpoch()));
  };
  // Whether a timer tick at `now` starts a check.
  auto tickChecks = [&](bool monthly, const QDateTime& last, const QDateTime& now) {
    KXAppUpdater::resetSharedInstance();
    setLast(last);
    clock = now;
    KXAppUpdater* updater = KXAppUpdater::sharedInstance();
    updater->setCheckMonthly(monthly);
    const int before = server.count(QStringLiteral("/downloads"));
    updater->autoCheckTimerFired();
    const bool started = updater->currentDownload() != nullptr;
    zvtest::waitUntil([&] { return !updater->currentDownload(); });
    EXPECT_EQ(server.count(QStringLiteral("/downloads")), before + (started ? 1 : 0));
    return started;
  };
  // A monthly check after the 31st comes due from midnight of the last day of the next month, day
  // 28 or, in a leap year, day 29; a weekly check comes due from midnight seven days after the
  // last check's day, whatever its hour.
  const QDateTime jan31(QDate(2023, 1, 31), QTime(22, 0));
  EXPECT_FALSE(tickChecks(true, jan31, QDateTime(QDate(2023, 2, 27), QTime(23, 59))));
  EXPECT_TRUE(tickChecks(true, jan31, QDateTime(QDate(2023, 2, 28), QTime(0, 1))));
  EXPECT_FALSE(
      tickChecks(true, QDateTime(QDate(2024, 1, 31), QTime(9, 0)), QDateTime(QDate(2024, 2, 28), QTime(23, 0))));
  EXPECT_TRUE(tickChecks(true, QDateTime(QDate(2024, 1, 31), QTime(9, 0)), QDateTime(QDate(2024, 2, 29), QTime(0, 0))));
  const QDateTime mar1(QDate(2024, 3, 1), QTime(18, 0));
  EXPECT_FALSE(tickChecks(false, mar1, QDateTime(QDate(2024, 3, 7), QTime(23, 0))));
  EXPECT_TRUE(tickChecks(false, mar1, QDateTime(QDate(2024, 3, 8), QTime(0, 5))));
  EXPECT_FALSE(tickChecks(true, mar1, QDateTime(QDate(2024, 3, 8), QTime(0, 5))));

  // Damaged stored times count as no check at all: the tick checks at once.
  const QDateTime now(QDate(2024, 6, 1), QTime(12, 0));
  // Trailing letters, a negative number, an overlarge number, zero, an exponent and 200 digits are
  // all read as no stored time, so the tick checks at once.
  for (const QString& damaged : {QStringLiteral("12abc"), QStringLiteral("-5"), QStringLiteral("99999999999"),
                                 QStringLiteral("0"), QStringLiteral("1e9"), QString(200, QLatin1Char('9'))}) {
    SCOPED_TRACE(damaged.left(20).toStdString());
    KXAppUpdater::resetSharedInstance();
    Defaults::standard().setValue(KXAppUpdater::lastUpdateCheckKey(), damaged);
    clock = now;
    KXAppUpdater* updater = KXAppUpdater::sharedInstance();
    EXPECT_FALSE(updater->lastCheckDate().isValid());
    updater->autoCheckTimerFired();
    EXPECT_NE(updater->currentDownload(), nullptr);
    zvtest::waitUntil([&] { return !updater->currentDownload(); });
  }
}

TEST_F(KXAppUpdaterTest, DialogStoresTheAutomaticSettingsAndRunsTheTimer) {
  server.route(QStringLiteral("/downloads"), pageListing({QStringLiteral("photo_315.dmg")}));
  KXAppUpdater* updater = KXAppUpdater::sharedInstance();
  // Automatic checks are off by default, and starting them then makes no timer.
  EXPECT_FALSE(updater->autoCheck());
  updater->startAutoCheck();
  EXPECT_EQ(updater->autoCheckTimer(), nullptr);

  updater->displayUpdateDialog();
  updater->autoCheckBox()->setChecked(true);
  updater->monthlyCheckBox()->setChecked(true);
  // Cancel still stores both boxes' states.
  updater->cancel();
  EXPECT_TRUE(Defaults::shared().boolValue(KXAppUpdater::autoUpdateKey(), false));
  EXPECT_TRUE(Defaults::shared().boolValue(KXAppUpdater::autoUpdateMonthlyKey(), false));
  // Turned on: a daily timer, and a first check at once.
  ASSERT_NE(updater->autoCheckTimer(), nullptr);
  // The timer fires every 86400 × 1000 ms, one day, and a first check runs at once.
  EXPECT_EQ(updater->autoCheckTimer()->interval(), 86400 * 1000);
  ASSERT_TRUE(zvtest::waitUntil(
      [&] { return server.count(QStringLiteral("/downloads")) == 1 && !updater->currentDownload(); }));
  // The listed version equals the running one, so the check shows no window.
  EXPECT_FALSE(updater->window()->isVisible());

  // A new instance reads the stored choice.
  KXAppUpdater::resetSharedInstance();
  updater = KXAppUpdater::sharedInstance();
  EXPECT_TRUE(updater->autoCheck());
  EXPECT_TRUE(updater->checkMonthly());

  updater->displayUpdateDialog();
  // Turning the box off and cancelling stores false and removes the timer.
  updater->autoCheckBox()->setChecked(false);
  updater->cancel();
  EXPECT_FALSE(Defaults::shared().boolValue(KXAppUpdater::autoUpdateKey(), true));
  EXPECT_EQ(updater->autoCheckTimer(), nullptr);
}

TEST_F(KXAppUpdaterTest, PanesNameTheProgram) {
  KXAppUpdater* updater = KXAppUpdater::sharedInstance();
  for (QWidget* pane : {updater->mainPane(), updater->checkingPane(), updater->availablePane(), updater->downloadPane(),
                        updater->upToDatePane(), updater->checkFailPane(), updater->downloadFailPane()}) {
    SCOPED_TRACE(pane->objectName().toStdString());
    // No label of any pane keeps a *** placeholder.
    for (QLabel* label : pane->findChildren<QLabel*>()) EXPECT_FALSE(label->text().contains(QStringLiteral("***")));
  }
  // The up-to-date text begins with the program's name.
  EXPECT_TRUE(updater->upToDatePane()->findChild<QLabel*>()->text().startsWith(QStringLiteral("Zarvo Photo ")));
  EXPECT_EQ(updater->window()->objectName(), QStringLiteral("KXCheckUpdates"));
}

}  // namespace
