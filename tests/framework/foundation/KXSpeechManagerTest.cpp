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
  void end() { speaking = false; }
};

class KXSpeechManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeSpeech::made = 0;
    Speech::setEngineFactory([] { return std::make_unique<FakeSpeech>(); });
    KXSpeechManager::sharedInstance().setSpeaker(nullptr);
  }
  void TearDown() override {
    KXSpeechManager::sharedInstance().setSpeaker(nullptr);
    Speech::setEngineFactory({});
  }
  KXSpeechManager& manager = KXSpeechManager::sharedInstance();
};

// One engine, made on demand, serves every speech and is never deleted: not when a speech ends,
// not when it is stopped (the desktop's engine still tears its audio output down then), not
// when another takes its place. An empty text only stops.
TEST_F(KXSpeechManagerTest, OneEngineServesEverySpeechAndIsNeverDeleted) {
  EXPECT_FALSE(manager.isSpeaking());
  manager.speakString(QString());
  EXPECT_EQ(FakeSpeech::made, 0);
  const int aliveBefore = FakeSpeech::alive;
  manager.speakString(QStringLiteral("Hello"));
  auto* engine = static_cast<FakeSpeech*>(manager.speaker());
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->said, QStringList{QStringLiteral("Hello")});
  EXPECT_TRUE(manager.isSpeaking());
  manager.speakString(QString());  // stops, says nothing
  EXPECT_EQ(engine->stops, 1);
  EXPECT_EQ(engine->said.size(), 1);
  EXPECT_FALSE(manager.isSpeaking());

  manager.speakString(QStringLiteral("Two"));
  engine->end();  // the speech ended by itself
  zvtest::waitUntil([] { return false; }, 50);
  EXPECT_EQ(manager.speaker(), engine);
  EXPECT_FALSE(manager.isSpeaking());

  manager.speakString(QStringLiteral("Three"));
  EXPECT_TRUE(manager.isSpeaking());
  manager.stopSpeaking();
  zvtest::waitUntil([] { return false; }, 50);
  EXPECT_EQ(manager.speaker(), engine);
  EXPECT_FALSE(manager.isSpeaking());
  EXPECT_EQ(engine->said, (QStringList{"Hello", "Two", "Three"}));
  EXPECT_EQ(FakeSpeech::made, 1);
  EXPECT_EQ(FakeSpeech::alive, aliveBefore + 1);

  // Another engine put in place: the old one is stopped and kept.
  manager.speakString(QStringLiteral("Four"));
  manager.setSpeaker(nullptr);
  EXPECT_FALSE(engine->speaking);
  EXPECT_EQ(manager.speaker(), nullptr);
  zvtest::waitUntil([] { return false; }, 50);
  EXPECT_EQ(FakeSpeech::alive, aliveBefore + 1);
  manager.speakString(QStringLiteral("Five"));
  EXPECT_NE(manager.speaker(), engine);
  EXPECT_EQ(FakeSpeech::made, 2);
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
