#pragma once

#include <QtGlobal>

// The process-wide ISAAC-32 generator behind the photo window's shuffle. It is seeded on first use
// from the system generator (srandom with the seconds since 1 January 2001). No lock: main thread
// only.
class KXRandom {
 public:
  // A number below n (0 when n is 0 or 1).
  static quint32 numberBelow(quint32 n);
  // The next 32-bit result, running a generation when all 256 are used.
  static quint32 nextResult();

  // ISAAC's own initialisation from 256 seed words, then one generation (also marks the generator
  // as initialised, so drawing does not reseed).
  static void seedWithWords(const quint32 words[256]);
  // One generation of 256 results; the next result handed out is result 0.
  static void generateNumbers();
  static void mixVector(quint32 v[8]);
  static quint32 resultAt(int index);  // the current generation's results (tests)
};
