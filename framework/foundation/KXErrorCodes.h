#pragma once

#include <QString>

// The framework's own file failures are small numbered codes (0 to 17), each with one fixed
// sentence. Code 0 means "no error" where a code is handed out, and "Unknown error" when shown.
// The numbers are stored and logged, so they never change; the comment gives each sentence.
enum KXErrorCode : int {
  kKXErrorNone = 0,              // "Unknown error"
  kKXErrorFileTooBig = 1,        // "The file is too big"
  kKXErrorFileBusy = 2,          // "The file is being used by another app"
  kKXErrorDiskFull = 3,          // "The disk is full"
  kKXErrorExistence = 4,         // "A new file already exists, or an old file doesn't exist"
  kKXErrorFileDamaged = 5,       // "The file format is incorrect, or the file has been damaged"
  kKXErrorUnidentifiedItem = 6,  // "An item can't be identified"
  kKXErrorInternal = 7,          // "An internal error occurred"
  kKXErrorOutOfMemory = 8,       // "Not enough memory"
  kKXErrorCantOpen = 9,          // "The file can't be opened"
  kKXErrorNotFound = 10,         // "The file can't be found"
  kKXErrorNoPermission = 11,     // "You don't have permission to access the file or the folder it's in"
  kKXErrorCantAccess = 12,       // "The file can't be accessed"
  kKXErrorCantRead = 13,         // "The file can't be read"
  kKXErrorCantEncodeText = 14,   // "Text can't be encoded"
  kKXErrorNewerVersion = 15,     // "The file was created by a newer version of the app than the one you're using"
  kKXErrorCantWrite = 16,        // "The file can't be written"
  kKXErrorCantEncodeItem = 17,   // "An item can't be encoded"
};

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
KXErrorCode ConvertUnixErrorCore(int operationKind, int systemError);
