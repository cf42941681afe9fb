#pragma once

#include <QString>

#include <functional>
#include <memory>

// Speaking text aloud. The engine is the desktop's text-to-speech service where one is installed
// (through Qt's speech module); without one, speaking is a logged no-op. The desktop's engine,
// once it has spoken, is kept until the process ends (Speech.cpp says why). Tests install a
// fake engine through the factory where the text matters, and the real one into a sound
// server's null output where the engine's own behaviour does.
class SpeechEngine {
 public:
  virtual ~SpeechEngine() = default;
  virtual void say(const QString& text) = 0;
  virtual void stop() = 0;
  virtual bool isSpeaking() const = 0;
  // False for the stand-in used where no speech service is installed.
  virtual bool isAvailable() const { return true; }
};

namespace Speech {

using EngineFactory = std::function<std::unique_ptr<SpeechEngine>()>;
// A new engine from the factory (by default the desktop's engine, or a no-op one).
std::unique_ptr<SpeechEngine> createEngine();
// Replaces the factory; an empty one restores the default.
void setEngineFactory(EngineFactory factory);

}  // namespace Speech
