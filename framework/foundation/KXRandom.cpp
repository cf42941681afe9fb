/*
 * Keeps one process-wide generator state and fills it in batches of 256 32-bit results. nextResult
 * seeds on first use through randomEnsureSeeded, hands out randomNumbers in order, and calls
 * generateNumbers once all 256 are used. seedWithWords resets the counters and spreads the seed
 * words through intermediates with mixVector before the first batch. The state is a function-local
 * static shared by every caller.
 */
#include "KXRandom.h"

#include <QDateTime>

#include <cstdlib>

namespace {
struct KXRandomState {
  quint32 randomNumbers[256];
  quint32 intermediates[256];
  quint32 carrySeed1 = 0;       // a
  quint32 carrySeed2 = 0;       // b
  quint32 generationCount = 0;  // c
  // 256 marks the batch as used up, so a draw regenerates before reading.
  quint32 resultIndex = 256;
  bool initialized = false;
};
}  // namespace

static KXRandomState& randomState() {
  static KXRandomState state;
  return state;
}

void KXRandom::mixVector(quint32 v[8]) {
  quint32 &a = v[0], &b = v[1], &c = v[2], &d = v[3], &e = v[4], &f = v[5], &g = v[6], &h = v[7];
  a ^= b << 11;
  d += a;
  b += c;
  b ^= c >> 2;
  e += b;
  c += d;
  c ^= d << 8;
  f += c;
  d += e;
  d ^= e >> 16;
  g += d;
  e += f;
  e ^= f << 10;
  h += e;
  f += g;
  f ^= g >> 4;
  a += f;
  g += h;
  g ^= h << 8;
  b += g;
  h += a;
  h ^= a >> 9;
  c += h;
  a += b;
}

void KXRandom::generateNumbers() {
  KXRandomState& s = randomState();
  quint32* mm = s.intermediates;
  quint32 a = s.carrySeed1;
  // The counter is incremented before use, so each batch, including the first, mixes a different
  // value into b.
  quint32 b = s.carrySeed2 + (++s.generationCount);
  for (int i = 0; i < 256; ++i) {
    switch (i & 3) {
      case 0:
        a ^= a << 13;
        break;
      case 1:
        a ^= a >> 6;
        break;
      case 2:
        a ^= a << 2;
        break;
      default:
        a ^= a >> 16;
        break;
    }
    const quint32 x = mm[i];
    a = a + mm[(i + 128) & 255];
    const quint32 y = mm[(x >> 2) & 255] + a + b;
    mm[i] = y;
    b = mm[(y >> 10) & 255] + x;
    s.randomNumbers[i] = b;
  }
  s.carrySeed1 = a;
  s.carrySeed2 = b;
  s.resultIndex = 0;
}

void KXRandom::seedWithWords(const quint32 words[256]) {
  KXRandomState& s = randomState();
  s.initialized = true;
  s.carrySeed1 = s.carrySeed2 = s.generationCount = 0;
  for (int i = 0; i < 256; ++i) s.randomNumbers[i] = words[i];
  quint32 v[8];
  for (quint32& w : v) w = 0x9E3779B9u;  // the golden ratio
  for (int i = 0; i < 4; ++i) mixVector(v);
  // The second pass feeds the state left by the first pass back through, so earlier blocks also
  // pick up the words of later ones.
  for (const quint32* source : {s.randomNumbers, s.intermediates}) {
    for (int i = 0; i < 256; i += 8) {
      for (int k = 0; k < 8; ++k) v[k] += source[i + k];
      mixVector(v);
      for (int k = 0; k < 8; ++k) s.intermediates[i + k] = v[k];
    }
  }
  generateNumbers();
}

static void randomEnsureSeeded() {
  KXRandomState& s = randomState();
  if (s.initialized) return;
  const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
  // The seed is whole seconds since the reference date, so two processes started in the same
  // second draw the same sequence.
  srandom(static_cast<unsigned>(reference.secsTo(QDateTime::currentDateTimeUtc())));
  quint32 words[256];
  for (quint32& w : words) {
    const quint32 first = quint32(random()) & 0xFFFFFF;
    const quint32 second = quint32(random()) & 0xF0FFF;
    w = first * second;
  }
  KXRandom::seedWithWords(words);
}

quint32 KXRandom::nextResult() {
  randomEnsureSeeded();
  KXRandomState& s = randomState();
  if (s.resultIndex >= 256) generateNumbers();
  return s.randomNumbers[s.resultIndex++];
}

quint32 KXRandom::numberBelow(quint32 n) {
  // A result is drawn even when n is 0 or 1, so every call advances the sequence by one.
  const quint32 r = nextResult();
  if (n <= 1) return 0;
  // The result is scaled rather than reduced modulo n. For n = 10, r = 4294967295 gives exactly
  // 10, which the clamp below turns into 9.
  const quint32 v = static_cast<quint32>(double(r) / (4294967295.0 / double(n)));
  return v >= n ? n - 1 : v;
}

// index & 255 wraps any index into the batch, so -1 reads result 255.
quint32 KXRandom::resultAt(int index) { return randomState().randomNumbers[index & 255]; }
