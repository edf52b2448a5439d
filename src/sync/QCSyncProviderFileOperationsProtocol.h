#pragma once

#include "foundation/QCError.h"
#include "sync/QCInputStream.h"
#include "sync/QCOutputStream.h"
#include "sync/QCSyncFileProtocol.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QString>
#include <QVariantMap>

#include <memory>

class QCSyncFileTransfer;
using QCSyncFileTransferPtr = QSharedPointer<QCSyncFileTransfer>;

// The file operations a provider performs on its side when a transfer writes
// to it or reads from it. Paths are relative paths of that side. The required
// operations answer false (or nothing) when they fail. The optional ones are
// offered only when optionalFileOperations() names them; a transfer picks its
// way of copying by what the two providers offer.
class QCSyncProviderFileOperationsProtocol {
public:
    enum OptionalFileOperation : unsigned {
        ContentsOfFile = 1u << 0,
        LoadContentsOfFile = 1u << 1,
        SaveDataToFileFileChangeError = 1u << 2,
        SaveDataToFileFileChangeDelegate = 1u << 3,
        InputStreamForFile = 1u << 4,
        OutputStreamForFile = 1u << 5,
        CreateSymbolicLinkAtPath = 1u << 6,
        DestinationOfSymbolicLinkAtPath = 1u << 7,
        MakeFileReadOnly = 1u << 8,
        MakeFileReadWrite = 1u << 9,
        IsFileReadOnly = 1u << 10,
        IsFileReadWrite = 1u << 11,
    };

    virtual ~QCSyncProviderFileOperationsProtocol() = default;

    virtual bool createFolderAtPath(const QString &path, const QVariantMap &attributes) = 0;
    virtual bool createFileAtPath(const QString &path, const QVariantMap &attributes) = 0;
    virtual bool removeFileAtPath(const QString &path) = 0;
    // Fails when an item is at `toPath`, unless `replaceExisting` asks to
    // replace it.
    virtual bool moveFileAtPath(const QString &path, const QString &toPath, bool replaceExisting = false) = 0;
    // The item's attributes; empty when it is missing.
    virtual QVariantMap fileAttributesForFile(const QCSyncFilePtr &file) = 0;
    virtual bool setFileAttributes(const QVariantMap &attributes, const QCSyncFilePtr &file) = 0;

    // The optional operations this provider offers (OptionalFileOperation bits).
    virtual unsigned optionalFileOperations() const { return 0; }
    bool respondsTo(OptionalFileOperation operation) const { return (optionalFileOperations() & operation) != 0; }

    // The whole content; a set `error` on failure.
    virtual QByteArray contentsOfFile(const QCSyncFilePtr &file, QCError *error);
    // Loads the content and reports through the transfer's callbacks.
    virtual void loadContentsOfFile(const QCSyncFilePtr &file, const QCSyncFileTransferPtr &delegate);
    virtual void saveDataToFileFileChangeError(const QByteArray &data, const QCSyncFilePtr &file, qint32 fileChange,
                                               QCError *error);
    // Saves and reports through the transfer's callbacks.
    virtual void saveDataToFileFileChangeDelegate(const QByteArray &data, const QCSyncFilePtr &file, qint32 fileChange,
                                                  const QCSyncFileTransferPtr &delegate);
    // Unopened streams for a stream copy; null when none can be made.
    virtual std::unique_ptr<QCInputStream> inputStreamForFile(const QCSyncFilePtr &file);
    virtual std::unique_ptr<QCOutputStream> outputStreamForFile(const QCSyncFilePtr &file, bool append);
    virtual bool createSymbolicLinkAtPath(const QString &path, const QString &destinationPath);
    // The link's destination; null on failure.
    virtual QString destinationOfSymbolicLinkAtPath(const QString &path);
    virtual bool makeFileReadOnly(const QCSyncFilePtr &file);
    virtual bool makeFileReadWrite(const QCSyncFilePtr &file);
    virtual bool isFileReadOnly(const QCSyncFilePtr &file);
    virtual bool isFileReadWrite(const QCSyncFilePtr &file);
};
