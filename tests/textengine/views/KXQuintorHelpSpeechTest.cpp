// Speech with the desktop's own engine and voice, played into a sound server's null output:
// Start Speaking and Stop Speaking chosen from the help window's Edit > Speech menu again and
// again leave the program running, one engine serves every round, and the voice is heard. A stand-in engine can't
// show this: the fault lay in the real engine's audio output, torn down on a thread of its own.

#include "HelpWindowFixture.h"
#include "KXSpeechManager.h"
#include "NullSoundServer.h"
#include "QNDocument.h"
#include "Speech.h"
#include "TestEnv.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The loudest sample of what the null output played, above which it is sound, not silence.
constexpr int kHeard = 1000;

class HelpSpeechTest : public helptest::HelpWindowFixture {
 protected:
  void SetUp() override {
    HelpWindowFixture::SetUp();
    Speech::setEngineFactory({});
    KXSpeechManager::sharedInstance().setSpeaker(nullptr);
  }
  void TearDown() override {
    // The engine stays alive (stopped) to the end of the process; the next test makes its own.
    KXSpeechManager::sharedInstance().setSpeaker(nullptr);
    HelpWindowFixture::TearDown();
  }

  // Opens the menus along path (titles without their mnemonic marks) as a person does, and
  // chooses the last item when its menu offers it; answers whether it was offered.
  static bool choose(KXQuintorHelpWC* wc, const QStringList& path) {
    QList<QAction*> actions = wc->window()->menuBar()->actions();
    QList<QMenu*> opened;
    bool offered = false;
    for (qsizetype i = 0; i < path.size(); ++i) {
      QAction* found = nullptr;
      for (QAction* a : actions)
        if (QString(a->text()).remove(QLatin1Char('&')) == path[i]) found = a;
      if (!found) break;
      if (i + 1 == path.size()) {
        offered = found->isEnabled();
        if (offered) found->trigger();
        break;
      }
      if (!found->menu()) break;
      Q_EMIT found->menu()->aboutToShow();
      opened.prepend(found->menu());
      actions = found->menu()->actions();
    }
    for (QMenu* menu : opened) Q_EMIT menu->aboutToHide();
    return offered;
  }
};

TEST_F(HelpSpeechTest, StartAndStopSpeakingAgainAndAgainWithTheDesktopsVoice) {
  zvtest::NullSoundServer server;
  ASSERT_TRUE(server.running()) << server.error().toStdString();
  // What the voice plays is heard at the null output's monitor: an engine that says it speaks
  // while no sound comes out fails.
  ASSERT_TRUE(server.startRecording()) << server.error().toStdString();
  // The last topic, "Using this help", begins with text only.
  KXQuintorHelpWC* wc = openHelp(27);
  ASSERT_NE(wc, nullptr);
  // A sentence or so: the voice starts once the words are made into sound.
  QuintorDoc* qd = wc->quintorDoc();
  const uint32_t topic = ChapterCp(qd, 27);
  const qsizetype at = RawTextString(qd, topic, ChapterCp(qd, 28)).indexOf(QStringLiteral("The list of topics"));
  ASSERT_GE(at, 0);
  wc->doc()->setSelection(QNRange{topic + uint32_t(at), 60});
  KXSpeechManager& speech = KXSpeechManager::sharedInstance();

  SpeechEngine* engine = nullptr;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(choose(wc, {"Edit", "Speech", "Start Speaking"}));
    if (!engine) {
      engine = speech.speaker();
      ASSERT_NE(engine, nullptr);
      ASSERT_TRUE(engine->isAvailable()) << "the desktop's speech engine";
      // Once it has spoken, the engine ends the process from its own exit handler.
      zvtest::removeProcessHomeAtExitFromHere();
    }
    EXPECT_EQ(speech.speaker(), engine) << "one engine for every speech";
    ASSERT_TRUE(zvtest::waitUntil([&] { return speech.isSpeaking(); }, 15000))
        << "the voice speaks into the sound server\n"
        << server.log().right(2000).toStdString();
    if (round == 0) {
      // Sound, not silence: a voice's samples reach far above the lowest bits.
      ASSERT_TRUE(zvtest::waitUntil([&] { return server.recordedPeak() > kHeard; }, 15000))
          << "the voice is heard at the null output; loudest sample " << server.recordedPeak()
          << (server.recording() ? "" : " (the recorder stopped)");
    }
    // Started again while it speaks: the speech begins anew.
    if (round == 2) {
      ASSERT_TRUE(choose(wc, {"Edit", "Speech", "Start Speaking"}));
      ASSERT_TRUE(zvtest::waitUntil([&] { return speech.isSpeaking(); }, 15000));
    }
    ASSERT_TRUE(choose(wc, {"Edit", "Speech", "Stop Speaking"})) << "offered while it speaks";
    ASSERT_TRUE(zvtest::waitUntil([&] { return !speech.isSpeaking(); }, 5000));
    EXPECT_FALSE(choose(wc, {"Edit", "Speech", "Stop Speaking"})) << "nothing to stop";
  }
  EXPECT_EQ(speech.speaker(), engine);
  // A while for anything the engine's threads still had to do after the last stop.
  zvtest::waitUntil([] { return false; }, 500);
  EXPECT_TRUE(server.running());
}

}  // namespace
