#include "Speech.h"

#include <QObject>

#ifdef ZV_HAVE_TEXTTOSPEECH
#include <QTextToSpeech>
#endif

namespace {

// Without a speech service nothing is said (the caller logs that).
class SilentSpeechEngine : public SpeechEngine {
 public:
  void say(const QString&) override {}
  void stop() override {}
  bool isSpeaking() const override { return false; }
  bool isAvailable() const override { return false; }
};

#ifdef ZV_HAVE_TEXTTOSPEECH
class QtSpeechEngine : public SpeechEngine {
 public:
  QtSpeechEngine() : m_speech(new QTextToSpeech) {
    QObject::connect(m_speech.get(), &QTextToSpeech::stateChanged, m_speech.get(), [this](QTextToSpeech::State s) {
      // An engine that fails (no audio device) has ended too.
      if ((s == QTextToSpeech::Ready || s == QTextToSpeech::Error) && m_speaking) {
        m_speaking = false;
        if (finished) finished();
      }
    });
  }
  bool usable() const { return m_speech->state() != QTextToSpeech::Error; }
  void say(const QString& text) override {
    m_speaking = true;
    m_speech->say(text);
  }
  void stop() override { m_speech->stop(); }
  bool isSpeaking() const override { return m_speech->state() == QTextToSpeech::Speaking; }

 private:
  std::unique_ptr<QTextToSpeech> m_speech;
  bool m_speaking = false;
};
#endif

Speech::EngineFactory& SpeechFactory() {
  static Speech::EngineFactory factory;
  return factory;
}

}  // namespace

namespace Speech {

std::unique_ptr<SpeechEngine> createEngine() {
  if (SpeechFactory()) return SpeechFactory()();
#ifdef ZV_HAVE_TEXTTOSPEECH
  auto engine = std::make_unique<QtSpeechEngine>();
  if (engine->usable()) return engine;
#endif
  return std::make_unique<SilentSpeechEngine>();
}

void setEngineFactory(EngineFactory factory) { SpeechFactory() = std::move(factory); }

}  // namespace Speech
