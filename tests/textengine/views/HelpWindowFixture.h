#pragma once

// The real help window in a test: an isolated home, the engine started, the help read from the
// source tree and beeps counted; afterwards the window is closed and everything put back.

#include "Defaults.h"
#include "KXQuintorHelpViewHooks.h"
#include "KXQuintorHelpWC.h"
#include "QNEngine.h"
#include "TestEnv.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <gtest/gtest.h>

namespace helptest {

inline const QString kHelpSource = QStringLiteral(ZV_SOURCE_DIR "/resources/Help.ZVwrite");

class HelpWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Defaults::resetForTesting();
    ASSERT_TRUE(StartQuintorEngine());
    KXQuintorHelpWC::resetOpenTopicsForTesting();
    KXQuintorHelpWC::setHelpPathForTesting(kHelpSource);
    SetHelpDesktopHandlers({{}, {}, [this] { ++beeps; }});
  }
  void TearDown() override {
    closeHelp();
    KXQuintorHelpWC::setHelpPathForTesting(QString());
    SetHelpDesktopHandlers({});
    StopQuintorEngine();
    Defaults::resetForTesting();
  }

  // Closes the open help window and waits until its controller is gone.
  static void closeHelp() {
    if (QPointer<KXQuintorHelpWC> wc = KXQuintorHelpWC::applicationHelpController()) {
      wc->window()->close();
      EXPECT_TRUE(zvtest::waitUntil([&] { return wc.isNull(); }, 3000));
    }
  }

  zvtest::ScopedHome home;
  int beeps = 0;
};

}  // namespace helptest
