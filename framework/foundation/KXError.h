#pragma once

#include <QString>

#include "KXErrorCodes.h"

// The error value that file and document operations fill through an out-parameter.
// `code` is one of the framework's file error codes (0 to 17, 0 when not a file failure);
// `reason` is the one-line failure reason shown in alerts below their title;
// `description` is a longer fallback used when there is no reason.
// `systemError` is the errno of a failed system call, 0 when the failure was not one.
struct KXError {
  int code = 0;
  QString reason;
  QString description;
  bool failed = false;
  int systemError = 0;

  static KXError withReason(const QString& reason, int code = 0) {
    KXError e;
    e.code = code;
    e.reason = reason;
    e.failed = true;
    return e;
  }

  // A failure whose reason is the fixed sentence of a file error code (0 to 17; others show
  // "Unknown error").
  static KXError withCode(int code) { return withReason(KXErrorDescription(code), code); }

  explicit operator bool() const { return failed; }

  // The explanation an alert shows: the reason, else the description, else empty; typographic
  // quotes are straightened so the text fits the alert's own quoting.
  QString reasonText() const {
    QString t = !reason.isEmpty() ? reason : description;
    t.replace(QChar(0x2018), QLatin1Char('\'')).replace(QChar(0x2019), QLatin1Char('\''));
    t.replace(QChar(0x201C), QLatin1Char('"')).replace(QChar(0x201D), QLatin1Char('"'));
    return t;
  }
  // reasonText as the sentence that ends an alert's explanation: with its full stop (the
  // framework's sentences for file errors and the system's own words come without one).
  QString reasonSentence() const {
    QString t = reasonText();
    if (!t.isEmpty() && !t.endsWith(QLatin1Char('.')) && !t.endsWith(QLatin1Char('?')) && !t.endsWith(QLatin1Char('!')))
      t += QLatin1Char('.');
    return t;
  }
};

// Fills an optional out-parameter; callers may pass nullptr when they don't need the reason.
inline void KXSetError(KXError* out, const KXError& e) {
  if (out) *out = e;
}
