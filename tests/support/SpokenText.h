#pragma once

// What would have been said aloud: installs a speech engine that only records, for as long as
// the object lives, and restores the desktop's engine afterwards. The program's speaker keeps its
// engine, so it is given a recording one now and let go of it at the end.

#include "KXSpeechManager.h"
#include "Speech.h"

#include <QStringList>

#include <memory>

namespace zvtest {

class SpokenText {
 public:
  SpokenText() {
    Speech::setEngineFactory([this] { return std::make_unique<Recorder>(&said); });
    KXSpeechManager::sharedInstance().setSpeaker(nullptr);
  }
  ~SpokenText() {
    KXSpeechManager::sharedInstance().setSpeaker(nullptr);
    Speech::setEngineFactory({});
  }
  SpokenText(const SpokenText&) = delete;
  SpokenText& operator=(const SpokenText&) = delete;

  QStringList said;

 private:
  struct Recorder : SpeechEngine {
    QStringList* said;
    explicit Recorder(QStringList* list) : said(list) {}
    void say(const QString& text) override { said->append(text); }
    void stop() override {}
    bool isSpeaking() const override { return false; }
  };
};

}  // namespace zvtest
