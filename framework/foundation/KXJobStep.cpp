#include "KXJobStep.h"

#include "TestSeam.h"

namespace {

TestSeam<KXJobStep::Passage>& jobStepSeam() {
  static TestSeam<KXJobStep::Passage> seam;
  return seam;
}

}  // namespace

void KXJobStep::pass(const char* job, qint64 step) {
  const TestSeam<Passage>& seam = jobStepSeam();
  // The program's own path: one load, no name made.
  if (seam.isSet()) seam.pass(QString::fromLatin1(job), step);
}

void KXJobStep::setPassageForTesting(Passage passage) { jobStepSeam().set(std::move(passage)); }
