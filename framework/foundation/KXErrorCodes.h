#pragma once

#include <QString>

// The framework's own file failures are small numbered codes (0 to 17), each with one fixed
// sentence. Code 0 means "no error" where a code is handed out, and "Unknown error" when shown.

// Operation kinds for mapping a system error number onto a code.
enum KXFileOperation : int {
  kKXFileOperationOpen = 1,
  kKXFileOperationRead = 2,
  kKXFileOperationWrite = 3,  // writes, flushing and truncation
};

inline constexpr int kKXErrorCodeCount = 18;

// The sentence of an error code; any code outside 0..17 gives the sentence of code 0.
QString KXErrorDescription(int code);

// Maps a system error number (errno) for an operation kind onto an error code.
int ConvertUnixErrorCore(int operationKind, int systemError);
