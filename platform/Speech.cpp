#include "Speech.h"

#include "Defaults.h"

#include <QObject>

#ifdef ZV_HAVE_TEXTTOSPEECH
#include <QTextToSpeech>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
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
// Once made, the desktop's engine stays until the process ends. Its audio output lives on a
// thread of the engine's own, and tearing it down races that thread: deleting the engine, or
// having it delete its output, after it has spoken can end the program (the text would be lost
// with any unsaved work). So a stop pauses the output instead (the next text restarts it), and
// at exit the process ends (with the settings written) before the libraries' own clean-up,
// which would pull the sound server's connection from under that thread.
class QtSpeechEngine : public SpeechEngine {
 public:
  QtSpeechEngine() : m_speech(new QTextToSpeech) {}
  // Only an engine that never spoke (one found unusable at once) goes.
  ~QtSpeechEngine() override {
    if (!m_exitGuarded) delete m_speech;
  }
  bool usable() const { return m_speech->state() != QTextToSpeech::Error; }
  void say(const QString& text) override {
    if (!m_exitGuarded) {
      m_exitGuarded = true;
      ::on_exit(&QtSpeechEngine::endProcess, nullptr);
    }
    m_speech->say(text);
  }
  void stop() override {
    if (m_speech->state() == QTextToSpeech::Speaking) m_speech->pause();
  }
  bool isSpeaking() const override { return m_speech->state() == QTextToSpeech::Speaking; }

 private:
  // Runs before the exit handlers registered earlier (the sound library's among them). What
  // the settings still hold unwritten is written first.
  static void endProcess(int status, void*) {
    Defaults::standard().synchronize();
    Defaults::shared().synchronize();
    std::fflush(nullptr);
    std::_Exit(status);
  }

  QTextToSpeech* m_speech;  // never deleted (above)
  bool m_exitGuarded = false;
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
