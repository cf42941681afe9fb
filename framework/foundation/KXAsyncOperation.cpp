/*
 * Runs an operation's work under exception guards and hands the outcome to its completion hook;
 * both queue paths capture a shared_ptr in the task, so the operation lives until main has
 * returned.
 */
#include "KXAsyncOperation.h"

#include "KXLogger.h"
#include "WorkQueue.h"

#include <QRunnable>
#include <QThreadPool>

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

KXAsyncOperation::~KXAsyncOperation() = default;

QString KXAsyncOperation::operationName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  // Demangles the dynamic type's name for the log, falling back to the mangled name on failure;
  // the returned buffer is malloc'd, hence free.
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  const QString name = QString::fromUtf8(status == 0 && demangled ? demangled : mangled);
  std::free(demangled);
  return name;
}

void KXAsyncOperation::main() {
  m_working.store(true);
  bool success = false;
  try {
    success = performOperation();
  } catch (const std::exception& e) {
    LogException(e, QStringLiteral("Operation %1 failed").arg(operationName()));
    success = false;
  } catch (...) {
    LogException(QStringLiteral("unknown exception"), QStringLiteral("Operation %1 failed").arg(operationName()));
    success = false;
  }
  // Working is cleared before operationFinished runs, so isFinished already answers true inside
  // that hook.
  m_working.store(false);
  operationFinished(success);
}

void KXAsyncOperation::addToQueue(const std::shared_ptr<KXAsyncOperation>& operation, WorkQueue& queue) {
  if (!operation) return;
  queue.async([operation] { operation->main(); });
}

void KXAsyncOperation::addToQueue(const std::shared_ptr<KXAsyncOperation>& operation, QThreadPool* pool) {
  if (!operation) return;
  if (!pool) pool = QThreadPool::globalInstance();
  pool->start([operation] { operation->main(); });
}
