/*
 * Turns file error codes into their fixed sentences, and maps a system error number plus the kind
 * of operation that failed onto one of those codes. The sentence look-up indexes a table by code.
 * The mapping first matches error numbers whose meaning doesn't depend on the operation, then
 * falls back on the operation kind.
 */
#include "KXErrorCodes.h"

#include <cerrno>

// Indexed by code, so each sentence must sit at its code's number in KXErrorCode; reordering the
// rows would show the wrong sentence for stored codes.
static const char* const errorDescriptions[kKXErrorCodeCount] = {
    "Unknown error",
    "The file is too big",
    "The file is being used by another app",
    "The disk is full",
    "A new file already exists, or an old file doesn't exist",
    "The file format is incorrect, or the file has been damaged",
    "An item can't be identified",
    "An internal error occurred",
    "Not enough memory",
    "The file can't be opened",
    "The file can't be found",
    "You don't have permission to access the file or the folder it's in",
    "The file can't be accessed",
    "The file can't be read",
    "Text can't be encoded",
    "The file was created by a newer version of the app than the one you're using",
    "The file can't be written",
    "An item can't be encoded",
};

QString KXErrorDescription(int code) {
  // Codes from newer callers or damaged records must never index past the table.
  if (code < 0 || code >= kKXErrorCodeCount) code = 0;
  return QString::fromLatin1(errorDescriptions[code]);
}

KXErrorCode ConvertUnixErrorCore(int operationKind, int systemError) {
  switch (systemError) {
    case 0:
      return kKXErrorNone;
    case EPERM:
    case EACCES:
    case EROFS:
#ifdef ENOLINK
    case ENOLINK:
#endif
      return kKXErrorNoPermission;
    // A missing name means something different for each operation: opening gives kKXErrorExistence
    // (4), reading kKXErrorCantRead (13), writing kKXErrorDiskFull (3), and any other kind
    // kKXErrorNotFound (10).
    case ENOENT:
      switch (operationKind) {
        case kKXFileOperationOpen:
          return kKXErrorExistence;
        case kKXFileOperationRead:
          return kKXErrorCantRead;
        case kKXFileOperationWrite:
          return kKXErrorDiskFull;
        default:
          return kKXErrorNotFound;
      }
    case EINTR:
    case EBUSY:
    case EAGAIN:
      return kKXErrorFileBusy;
    case EEXIST:
      return kKXErrorExistence;
    case ENOTDIR:
    case EISDIR:
    case ELOOP:
    case ENAMETOOLONG:
#ifdef EMULTIHOP
    case EMULTIHOP:
#endif
      return kKXErrorNotFound;
    case EFBIG:
      return kKXErrorFileTooBig;
    case ENOSPC:
      return kKXErrorDiskFull;
    case ERANGE:
      return kKXErrorCantAccess;
    default:
      break;
  }
  // Any error number not listed above falls back on the operation; for example EIO on a write
  // gives kKXErrorCantWrite (16) and on an open kKXErrorCantOpen (9).
  switch (operationKind) {
    case kKXFileOperationRead:
      return kKXErrorCantRead;
    case kKXFileOperationWrite:
      return kKXErrorCantWrite;
    default:
      return kKXErrorCantOpen;
  }
}
