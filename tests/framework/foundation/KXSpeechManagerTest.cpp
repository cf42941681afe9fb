#include "KXSpeechManager.h"

#include "TestEnv.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

struct FakeSpeech : SpeechEngine {
  static inline int made = 0;
  static inline int alive = 0;
  QStringList said;
  int stops = 0;
  bool speaking = false;
  FakeSpeech() {
    ++made;
    ++alive;
  }
  ~FakeSpeech() override { --alive; }
  void say(const QString& text) override {
    said << text;
    speaking = true;
  }
  void stop() override {
    ++stops;
    speaking = false;
  }
  bool isSpeaking() const override { return speaking; }
  void end() {
    speaking = false;
    if (finished) finished();
  }
};

class KXSpeechManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeSpeech::made = 0;
    Speech::setEngineFactory([] { return std::make_unique<FakeSpeech>(); });
  }
  void TearDown() override {
    KXSpeechManager::sharedInstance().setKeepSpeaker(false);
    KXSpeechManager::sharedInstance().setSpeaker(nullptr);
    Speech::setEngineFactory({});
  }
  KXSpeechManager& manager = KXSpeechManager::sharedInstance();
};

// The speaker exists while it speaks: made on demand, let go after the end was reported (once
// that report has returned); an empty text only stops.
TEST_F(KXSpeechManagerTest, SpeaksThroughAnEngineThatLivesWhileItSpeaks) {
  EXPECT_FALSE(manager.isSpeaking());
  manager.speakString(QString());
  EXPECT_EQ(FakeSpeech::made, 0);
  manager.speakString(QStringLiteral("Hello"));
  auto* engine = static_cast<FakeSpeech*>(manager.speaker());
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->said, QStringList{QStringLiteral("Hello")});
  EXPECT_TRUE(manager.isSpeaking());
  manager.speakString(QString());  // stops, says nothing
  EXPECT_EQ(engine->stops, 1);
  EXPECT_EQ(engine->said.size(), 1);
  const int alive = FakeSpeech::alive;
  engine->end();
  EXPECT_EQ(manager.speaker(), nullptr);
  EXPECT_FALSE(manager.isSpeaking());
  EXPECT_EQ(FakeSpeech::alive, alive);  // still there inside its own report
  ASSERT_TRUE(zvtest::waitUntil([&] { return FakeSpeech::alive == alive - 1; }));
}

TEST_F(KXSpeechManagerTest, AKeptSpeakerAnswersForItself) {
  manager.setKeepSpeaker(true);
  manager.speakString(QStringLiteral("One"));
  auto* engine = static_cast<FakeSpeech*>(manager.speaker());
  ASSERT_NE(engine, nullptr);
  engine->end();
  EXPECT_EQ(manager.speaker(), engine);
  EXPECT_FALSE(manager.isSpeaking());
  manager.speakString(QStringLiteral("Two"));
  EXPECT_TRUE(manager.isSpeaking());
  manager.stopSpeaking();
  EXPECT_EQ(manager.speaker(), engine);
  EXPECT_FALSE(manager.isSpeaking());
  EXPECT_EQ(FakeSpeech::made, 1);
}

// An engine that can't play (no audio device) takes the text and never reports an end: the
// manager answers from the engine's state instead of waiting for that report.
TEST_F(KXSpeechManagerTest, AnEngineThatCantPlayIsNotSpeaking) {
  struct Mute : FakeSpeech {
    void say(const QString& text) override { said << text; }
  };
  Speech::setEngineFactory([] { return std::make_unique<Mute>(); });
  manager.speakString(QStringLiteral("Hello"));
  ASSERT_NE(manager.speaker(), nullptr);
  EXPECT_FALSE(manager.isSpeaking());
  manager.speakString(QStringLiteral("Again"));
  EXPECT_FALSE(manager.isSpeaking());
}

}  // namespace
