#pragma once

#include <QByteArray>

#include <memory>
#include <sys/stat.h>
#include <vector>

// An open folder's listing, taken when it is read from its start and served
// from there block by block, each entry with its attributes when the
// delegate gave them.
//
// A listing of a long folder lives while a program reads it: each entry
// keeps only what the volume's attributes say (kind and permissions, links,
// owner, size and one date for all three), a third of a whole stat, and the
// entries are kept in blocks, so the listing grows without moving (or
// holding twice) what it took so far.
class GMUserFileSystemListing {
public:
    // The block size every stat of the volume reports.
    static constexpr blksize_t BlockSize = 4096;
    // A listing this long gives the memory it took back to the system once it is let go of.
    static constexpr size_t LongListingEntries = 1000;

    // `attributes` null: the entry has none.
    void append(QByteArray name, const struct stat *attributes);
    size_t size() const { return m_size; }
    const QByteArray &nameAt(size_t i) const { return entry(i).name; }
    // Fills `st` with the entry's attributes; false when it has none.
    bool attributesAt(size_t i, struct stat *st) const;

private:
    struct Entry {
        QByteArray name;
        bool hasAttributes = false;
        mode_t mode = 0;
        uid_t uid = 0;
        gid_t gid = 0;
        nlink_t links = 0;
        off_t size = 0;
        struct timespec date {};
    };
    static constexpr size_t kBlock = 256;
    const Entry &entry(size_t i) const { return m_blocks[i / kBlock][i % kBlock]; }

    std::vector<std::unique_ptr<Entry[]>> m_blocks;
    size_t m_size = 0;
};
