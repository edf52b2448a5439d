/*
 * Copies each appended entry into fixed blocks of kBlock and rebuilds a struct stat from that copy
 * when asked, so the caller's stat need not outlive append().
 */
#include "disk/GMUserFileSystemListing.h"

#include <cstring>

void GMUserFileSystemListing::append(QByteArray name, const struct stat *attributes)
{
    // A full last block opens the next: entry 256 gives 256 % 256 == 0 and takes slot 0 of the
    // second block.
    if (m_size % kBlock == 0)
        m_blocks.push_back(std::make_unique<Entry[]>(kBlock));
    Entry &added = m_blocks.back()[m_size % kBlock];
    added.name = std::move(name);
    added.hasAttributes = attributes != nullptr;
    if (attributes) {
        added.mode = attributes->st_mode;
        added.uid = attributes->st_uid;
        added.gid = attributes->st_gid;
        added.links = attributes->st_nlink;
        added.size = attributes->st_size;
        added.date = attributes->st_mtim;
    }
    ++m_size;
}

bool GMUserFileSystemListing::attributesAt(size_t i, struct stat *st) const
{
    const Entry &listed = entry(i);
    if (!listed.hasAttributes)
        return false;
    std::memset(st, 0, sizeof(*st));
    st->st_mode = listed.mode;
    st->st_uid = listed.uid;
    st->st_gid = listed.gid;
    st->st_nlink = listed.links;
    st->st_size = listed.size;
    st->st_blksize = BlockSize;
    // 512-byte units rounded up, whatever BlockSize says: 1025 bytes give 3.
    st->st_blocks = static_cast<blkcnt_t>((listed.size + 511) / 512);
    st->st_mtim = st->st_ctim = st->st_atim = listed.date;
    return true;
}
