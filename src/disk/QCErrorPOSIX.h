#pragma once

#include "foundation/QCError.h"

// The errors the volume answers with: POSIX-domain errors, which reach the
// calling program as their error number. Each factory names the meaning, the
// number is this system's own for it.
class QCErrorPOSIX {
public:
    static QCError errorWithPOSIXCode(int code);
    // The same with a description for logs and messages.
    static QCError errorWithPOSIXCode(int code, const QString &description);

    static QCError posixErrorReadOnlyFileSystem();
    static QCError posixErrorNoSpace();
    static QCError posixErrorFileTooLarge();
    static QCError posixErrorTooManyOpenFiles();
    static QCError posixErrorInvalidArgument();
    static QCError posixErrorIsDirectory();
    static QCError posixErrorNotDirectory();
    // What the volume answers for everything it refuses to do (links, files
    // where nothing may be created, moves a group does not take).
    static QCError posixErrorOperationNotSupported();
    static QCError posixErrorFileExists();
    static QCError posixErrorPermissionDenied();
    static QCError posixErrorInputOutputError();
    static QCError posixErrorNoSuchFileOrDirectory();
    static QCError posixErrorOperationNotPermitted();
};
