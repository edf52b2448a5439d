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
    // `path` (absolute names, ".." components) or are not valid UTF-8, and
    // entries that are symbolic links (a Unix link mode in the entry's external
    // attributes), are never written: they are skipped and reported. True only when every entry was written (or
    // deliberately skipped because the delegate declined an overwrite).
    //
    // One unpack writes at most the bytes and holds at most the entries the
    // unzip limits allow. Bytes are counted as they are decompressed, whatever
    // sizes the archive announces; every entry of the archive counts (skipped
    // ones too), and so does every folder created for an entry that does not
    // name it. The moment either limit is passed the unpack stops and undoes
    // itself: the files and folders it created are removed and the files it
    // replaced get their earlier contents back, so the folder is as it was
    // before; the answer is false and the reported error names the limit.
    // Other failures keep what was written before them.
    bool UnzipFileTo(const QString &path, bool overWrite);
    bool UnzipCloseFile();

    static constexpr qint64 DefaultMaximumUnzipBytes = qint64(1) << 30;
    static constexpr int DefaultMaximumUnzipEntries = 10000;
    // The most bytes one UnzipFileTo may write and the most files and folders
    // it may hold (see there). Negative values count as zero.
    void setUnzipLimits(qint64 maximumBytes, int maximumEntries);
    qint64 maximumUnzipBytes() const { return m_maximumUnzipBytes; }
    int maximumUnzipEntries() const { return m_maximumUnzipEntries; }

    // The last failure the latest UnzipFileTo reported (also told to the
    // delegate), or an empty string when it reported none.
    QString lastError() const { return m_lastError; }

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
    // What one unpack changed on disk, so it can be undone (see ZipArchive.cpp).
    class UnzipJournal;
    enum class EntryWrite { Written, Failed, OverByteLimit };

    void OutputErrorMessage(const QString &message);
    bool OverWrite(const QString &file) const;
    // Copies the open entry's data into `target` and closes the entry; Failed
    // (reported to the delegate) when the data could not be written whole, and
    // OverByteLimit (not reported) when `*written` bytes plus this entry's would
    // pass the byte limit. `*written` grows by the bytes written. An existing
    // target is replaced only by a complete, checked entry, and left alone when
    // it is not a file this process may write; `journal` learns what changed.
    EntryWrite writeCurrentEntry(const QString &target, const QString &name, const struct tm_unz_s &date,
                                 qint64 *written, UnzipJournal &journal);
    // The absolute path `name` unpacks to below `folder`, or a null string
    // (with the reason in `why`) when it would leave the folder.
    static QString targetPathFor(const QString &folder, const QString &name, QString *why);

    void *m_zipFile = nullptr;
    void *m_unzFile = nullptr;
    QString m_password;
    ZipArchiveDelegate m_delegate;
    qint64 m_maximumUnzipBytes = DefaultMaximumUnzipBytes;
    int m_maximumUnzipEntries = DefaultMaximumUnzipEntries;
    QString m_lastError;
};
