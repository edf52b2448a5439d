#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

// What a ZipArchive asks and tells its owner while unpacking. Both parts are
// optional: an empty OverWriteOperation means "overwrite", an empty
// ErrorMessage means nobody listens.
struct ZipArchiveDelegate {
    // Called with the path of an existing file; true overwrites it, false skips the entry.
    std::function<bool(const QString &path)> OverWriteOperation;
    // Told of every failure while unpacking.
    std::function<void(const QString &message)> ErrorMessage;
};

// A small wrapper over minizip: one archive open for writing and one open for
// reading at a time. Used by one thread at a time; every thread makes its own.
class ZipArchive {
public:
    ZipArchive() = default;
    ~ZipArchive();
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    // Reading.
    bool UnzipOpenFile(const QString &zipFile);
    bool UnzipOpenFilePassword(const QString &zipFile, const QString &password);
    // Extracts every entry below `path`. Entries whose names would land outside
    // `path` (absolute names, ".." components) or are not valid UTF-8 are
    // skipped and reported. True only when every entry was written (or
    // deliberately skipped because the delegate declined an overwrite).
    bool UnzipFileTo(const QString &path, bool overWrite);
    bool UnzipCloseFile();

    // Writing.
    bool CreateZipFile2(const QString &zipFile);
    // False, creating nothing, while the zip library cannot write encrypted
    // entries that can be read back (see ZipArchive.cpp).
    bool CreateZipFile2Password(const QString &zipFile, const QString &password);
    bool addFileToZip(const QString &file, const QString &newname);
    bool CloseZipFile2();

    ZipArchiveDelegate delegate() const { return m_delegate; }
    void setDelegate(const ZipArchiveDelegate &delegate) { m_delegate = delegate; }

    // 1 January 1980, local time: the earliest date a zip entry can carry.
    static QDateTime Date1980();

private:
    void OutputErrorMessage(const QString &message) const;
    bool OverWrite(const QString &file) const;
    // Copies the open entry's data into `target` and closes the entry; false
    // (reported to the delegate) when the data could not be written whole. An
    // existing target is replaced only by a complete, checked entry, and left
    // alone when it is not a file this process may write.
    bool writeCurrentEntry(const QString &target, const QString &name, const struct tm_unz_s &date);
    // The absolute path `name` unpacks to below `folder`, or a null string
    // (with the reason in `why`) when it would leave the folder.
    static QString targetPathFor(const QString &folder, const QString &name, QString *why);

    void *m_zipFile = nullptr;
    void *m_unzFile = nullptr;
    QString m_password;
    ZipArchiveDelegate m_delegate;
};
