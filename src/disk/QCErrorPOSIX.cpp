/*
 * Builds each named error from one errno constant through errorWithPOSIXCode(), which fixes the
 * domain, so a named error carries a number and no description.
 */
#include "disk/QCErrorPOSIX.h"

#include <cerrno>

QCError QCErrorPOSIX::errorWithPOSIXCode(int code)
{
    return QCError(NSPOSIXErrorDomain, code);
}

QCError QCErrorPOSIX::errorWithPOSIXCode(int code, const QString &description)
{
    // The description travels in the user info, beside the code; the number stays the same as
    // without it.
    return QCError(NSPOSIXErrorDomain, code, {{NSLocalizedDescriptionKey, description}});
}

QCError QCErrorPOSIX::posixErrorReadOnlyFileSystem() { return errorWithPOSIXCode(EROFS); }
QCError QCErrorPOSIX::posixErrorNoSpace() { return errorWithPOSIXCode(ENOSPC); }
QCError QCErrorPOSIX::posixErrorFileTooLarge() { return errorWithPOSIXCode(EFBIG); }
// EMFILE is the limit of one process; ENFILE would say that the whole system ran out.
QCError QCErrorPOSIX::posixErrorTooManyOpenFiles() { return errorWithPOSIXCode(EMFILE); }
QCError QCErrorPOSIX::posixErrorInvalidArgument() { return errorWithPOSIXCode(EINVAL); }
QCError QCErrorPOSIX::posixErrorIsDirectory() { return errorWithPOSIXCode(EISDIR); }
QCError QCErrorPOSIX::posixErrorNotDirectory() { return errorWithPOSIXCode(ENOTDIR); }
// ENODEV would read "No such device" here; the refusal is "not supported".
QCError QCErrorPOSIX::posixErrorOperationNotSupported() { return errorWithPOSIXCode(ENOTSUP); }
QCError QCErrorPOSIX::posixErrorFileExists() { return errorWithPOSIXCode(EEXIST); }
QCError QCErrorPOSIX::posixErrorPermissionDenied() { return errorWithPOSIXCode(EACCES); }
QCError QCErrorPOSIX::posixErrorInputOutputError() { return errorWithPOSIXCode(EIO); }
QCError QCErrorPOSIX::posixErrorNoSuchFileOrDirectory() { return errorWithPOSIXCode(ENOENT); }
// EPERM refuses the operation itself, while EACCES above refuses access through the file's
// permissions.
QCError QCErrorPOSIX::posixErrorOperationNotPermitted() { return errorWithPOSIXCode(EPERM); }
