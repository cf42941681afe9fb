// The repository's own checks and the test homes: the format check takes only the pinned
// clang-format, the check that a test run leaves the checkout unchanged sees staged changes, the
// README names the optimisation the Release build really uses, and a test's temporary folder is
// its own and left empty.

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

const QString kSource = QStringLiteral(ZV_SOURCE_DIR);

struct ProgramRun {
  int code = -1;
  QString out, err;
};

ProgramRun runProgram(const QString& program, const QStringList& arguments, const QString& folder,
                      const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.setWorkingDirectory(folder);
  process.start(program, arguments);
  ProgramRun run;
  if (!process.waitForFinished(120000)) return run;
  run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

// A folder of programs for PATH: links to the named system programs, plus `fakes` (name ->
// script body).
QString programFolder(const QString& folder, const QStringList& real, const QMap<QString, QByteArray>& fakes) {
  QDir().mkpath(folder);
  for (const QString& name : real) {
    const QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty()) QFile::link(found, folder + "/" + name);
  }
  for (auto it = fakes.begin(); it != fakes.end(); ++it) {
    zvtest::writeFile(folder + "/" + it.key(), "#!/bin/sh\n" + it.value());
    QFile::setPermissions(folder + "/" + it.key(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  return folder;
}

}  // namespace

// Other versions of clang-format wrap some lines differently: the check refuses to judge the
// tree with any but clang-format 14, even when another clang-format is at hand.
TEST(RepositoryChecks, TheFormatCheckTakesOnlyClangFormat14) {
  zvtest::ScopedHome home;
  const QString bin = programFolder(home.path() + "/bin", {"dirname", "git", "nproc", "xargs", "sed", "sort"},
                                    {{"clang-format", "echo \"$0 $*\" >> \"$HOME/called\"\nexit 0\n"}});
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("PATH", bin);
  const ProgramRun other = runProgram("/bin/bash", {kSource + "/tools/check-format.sh"}, kSource, environment);
  EXPECT_EQ(other.code, 2) << other.out.toStdString() << other.err.toStdString();
  EXPECT_TRUE(other.err.contains("clang-format 14")) << other.err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(home.file("called"))) << "another clang-format was run";

  // The pinned one is the one it runs.
  programFolder(bin, {}, {{"clang-format-14", "echo \"$0 $*\" >> \"$HOME/called\"\nexit 0\n"}});
  const ProgramRun pinned = runProgram("/bin/bash", {kSource + "/tools/check-format.sh"}, kSource, environment);
  EXPECT_EQ(pinned.code, 0) << pinned.err.toStdString();
  const QString called = QString::fromUtf8(zvtest::readFile(home.file("called")));
  EXPECT_TRUE(called.contains("clang-format-14 ")) << called.toStdString();
  EXPECT_FALSE(called.contains("/clang-format ")) << called.toStdString();
}

// A test run must leave the checkout as it found it, staged changes included: a change staged
// during the run, to a file whose status letters stay the same, is a different checkout.
TEST(RepositoryChecks, TheCheckoutStateSeesStagedChanges) {
  zvtest::ScopedHome home;
  const QString repo = home.file("repo/x");
  QDir().mkpath(QFileInfo(repo).path());
  const QString root = QFileInfo(repo).path();
  auto git = [&](const QStringList& arguments) {
    const ProgramRun run = runProgram("git", arguments, root);
    EXPECT_EQ(run.code, 0) << arguments.join(' ').toStdString() << ": " << run.err.toStdString();
  };
  git({"init", "-q"});
  git({"config", "user.email", "t@example.invalid"});
  git({"config", "user.name", "T"});
  ASSERT_TRUE(zvtest::writeFile(root + "/a.txt", "one\n"));
  git({"add", "a.txt"});
  git({"commit", "-q", "-m", "one"});
  auto state = [&] {
    const ProgramRun run = runProgram("/bin/bash", {kSource + "/tools/checkout-state.sh", root}, root);
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    return run.out;
  };
  const QString clean = state();
  EXPECT_EQ(state(), clean) << "the same checkout, the same state";

  ASSERT_TRUE(zvtest::writeFile(root + "/a.txt", "two\n"));
  git({"add", "a.txt"});
  const QString stagedTwo = state();
  EXPECT_NE(stagedTwo, clean);
  ASSERT_TRUE(zvtest::writeFile(root + "/a.txt", "three\n"));
  git({"add", "a.txt"});
  EXPECT_NE(state(), stagedTwo) << "another staged change";

  // Unstaged changes and untracked files count as well.
  ASSERT_TRUE(zvtest::writeFile(root + "/a.txt", "four\n"));
  const QString unstaged = state();
  ASSERT_TRUE(zvtest::writeFile(root + "/a.txt", "five\n"));
  EXPECT_NE(state(), unstaged);
  ASSERT_TRUE(zvtest::writeFile(root + "/new.txt", "x\n"));
  const QString untracked = state();
  ASSERT_TRUE(zvtest::writeFile(root + "/new.txt", "y\n"));
  EXPECT_NE(state(), untracked);

  // The test command compares the checkout with this script.
  EXPECT_TRUE(zvtest::readFile(kSource + "/tools/setup.sh").contains("tools/checkout-state.sh"));
}

// Every test program and every test's home is made in the tests' temporary folder and removed
// by the test: whatever is left there after the run, even under a name that is no text (which
// Qt's clean-up can't remove), changes the state, so the test command fails as for a change to
// the checkout, and shows the name.
TEST(RepositoryChecks, TheCheckoutStateSeesWhatTestsLeftInTheirTemporaryFolder) {
  zvtest::ScopedHome home;
  const QString root = QFileInfo(home.file("plain/x")).path();
  const QString testsTmp = QFileInfo(home.file("tests-tmp/x")).path();
  auto state = [&] {
    const ProgramRun run = runProgram("/bin/bash", {kSource + "/tools/checkout-state.sh", root, testsTmp}, root);
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    return run.out;
  };
  const QString clean = state();
  EXPECT_EQ(state(), clean);

  const QByteArray left = QFile::encodeName(testsTmp) + "/zvtest-AbC123";
  const QByteArray raw = left + "/raw\xff.jpg";
  ASSERT_EQ(::mkdir(left.constData(), 0700), 0);
  FILE* f = ::fopen(raw.constData(), "w");
  ASSERT_NE(f, nullptr);
  ::fclose(f);
  const QString leftover = state();
  ::unlink(raw.constData());
  ::rmdir(left.constData());
  EXPECT_NE(leftover, clean) << "a folder left by a test is not seen";
  EXPECT_TRUE(leftover.contains("zvtest-AbC123/raw")) << leftover.toStdString();
  EXPECT_EQ(state(), clean) << "nothing left, the same state";

  // The test command runs the tests in that folder and compares its listing too.
  const QByteArray setup = zvtest::readFile(kSource + "/tools/setup.sh");
  EXPECT_TRUE(setup.contains("TMPDIR=\"$tests_tmp\" ctest"));
  EXPECT_TRUE(setup.contains("tools/checkout-state.sh\" \"$root\" \"$tests_tmp\""));
}

// The README's developer notes name the optimisation level the Release build uses.
TEST(RepositoryChecks, TheReadmeNamesTheReleaseBuildsOptimisation) {
  const QString cache = QString::fromUtf8(zvtest::readFile(QStringLiteral(ZV_BINARY_DIR "/CMakeCache.txt")));
  const QRegularExpressionMatch type = QRegularExpression("\\nCMAKE_BUILD_TYPE:[A-Z]+=(\\w*)").match(cache);
  if (!type.hasMatch() || type.captured(1) != "Release") GTEST_SKIP() << "not a Release build";
  const QRegularExpressionMatch flags = QRegularExpression("\\nCMAKE_CXX_FLAGS_RELEASE:STRING=([^\\n]*)").match(cache);
  ASSERT_TRUE(flags.hasMatch());
  const QRegularExpressionMatch level = QRegularExpression("-O\\w").match(flags.captured(1));
  ASSERT_TRUE(level.hasMatch()) << flags.captured(1).toStdString();
  const QString readme = QString::fromUtf8(zvtest::readFile(kSource + "/README.md"));
  QStringList named;
  for (const QRegularExpressionMatch& m : QRegularExpression("`(-O\\w)").globalMatch(readme)) named << m.captured(1);
  ASSERT_FALSE(named.isEmpty());
  for (const QString& n : named) EXPECT_EQ(n, level.captured(0));
}

// A test's temporary folder (TMPDIR, which QDir::tempPath and QTemporaryDir follow) is inside
// its own home, for the whole test program as for a test's own home, and comes back after.
TEST(TestHome, TheTemporaryFolderIsTheTestsOwn) {
  const QString before = QDir::tempPath();
  EXPECT_EQ(before, QDir(qEnvironmentVariable("HOME")).filePath("tmp"));
  {
    zvtest::ScopedHome home;
    EXPECT_EQ(QDir::tempPath(), home.path() + "/tmp");
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    EXPECT_TRUE(scratch.path().startsWith(home.path() + "/")) << scratch.path().toStdString();
  }
  EXPECT_EQ(QDir::tempPath(), before);
}
