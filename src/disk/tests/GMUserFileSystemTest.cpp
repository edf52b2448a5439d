// The FUSE layer against real mounts: each case mounts an in-memory volume at
// a fresh folder of its temporary home and makes system calls on it.
#include "disk/GMUserFileSystem.h"
#include "disk/tests/InMemoryFileSystemDelegate.h"
#include "platform/MountTable.h"
#include "platform/tests/EventLoopWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QProcess>
#include <QStandardPaths>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace {

using Op = InMemoryFileSystemDelegate::Operation;

// The fsname shows up as the source in the mount table and the subtype as the end of the type,
// "fuse.cordwyn"; TearDown finds a leftover mount by that source. With default_permissions the
// kernel checks access itself from the mode and owner that the volume reports.
const QStringList kOptions {QStringLiteral("fsname=Tarndisk,subtype=cordwyn"), QStringLiteral("hard_remove"),
                            QStringLiteral("default_permissions")};

// The mount at `folder` in this process's mount table (the top one), if any.
std::optional<MountEntry> mountAt(const QString &folder)
{
    // Mounts can be stacked on one folder. An empty list has to be answered before last(), which
    // needs an element.
    const QList<MountEntry> mounts = MountTable::entriesAt(folder);
    return mounts.isEmpty() ? std::nullopt : std::optional<MountEntry>(mounts.last());
}

// A descriptor closed when it goes out of scope, so a failing case leaves
// nothing open on the volume.
struct Fd {
    // -1 stands for no descriptor, the same value a failed open returns, so a failed open can be
    // wrapped directly and is not closed.
    int fd = -1;
    explicit Fd(int value) : fd(value) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same number twice, and by the second time the number may belong to
    // another open file.
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    // Closes early, for cases that check what follows the last close. Setting -1 afterwards keeps
    // the destructor from closing the number again.
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// 0 for a call that succeeded, else its errno.
int errnoOfResult(long result)
{
    // A count is a success too: a read of 5 bytes gives 0. Since errno is only read for a negative
    // result, the call has to be made directly in the argument, with nothing in between that could
    // change errno.
    return result < 0 ? errno : 0;
}

// Fixture for the cases that mount. A case fills m_delegate, calls mount(), makes system calls on
// paths from at(), and then checks both their results and the calls the delegate recorded.
// Notifications are collected in m_posted and m_userInfo while the event loop is spun. TearDown
// takes the volume down even when the case stopped half way.
class GMUserFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here leaves out the test body but not TearDown, which therefore has to cope with
        // a null m_fs and an empty m_mountPoint.
        if (!QFileInfo::exists(QStringLiteral("/dev/fuse")))
            GTEST_SKIP() << "FUSE is not available here: /dev/fuse is missing";
        if (QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty())
            GTEST_SKIP() << "FUSE is not available here: fusermount3 is not installed";
        QDir().mkpath(QDir::homePath() + QStringLiteral("/Tarndisk"));
        // The mount table holds resolved paths, so the folder is resolved before it is compared
        // with them. This has to follow mkpath: canonicalFilePath() is empty for a folder that
        // does not exist.
        m_mountPoint = QFileInfo(QDir::homePath() + QStringLiteral("/Tarndisk")).canonicalFilePath();
    }

    void TearDown() override
    {
        // Null when the case was skipped, never mounted, or destroyed the file system itself.
        if (m_fs) {
            m_fs->unmount();
            // Only an expectation, so that a volume that hangs is reported and the cleanup below
            // still runs.
            EXPECT_TRUE(m_fs->waitUntilUnmounted(30000)) << "the volume was still serving after the unmount";
        }
        // Last resort for a mount left behind, so that it does not outlive the test. The source is
        // compared so that another file system at this folder is left alone, and -z detaches the
        // volume even while it is in use.
        if (!m_mountPoint.isEmpty() && mountAt(m_mountPoint) && mountAt(m_mountPoint)->source == QLatin1String("Tarndisk"))
            QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-z"), m_mountPoint});
        m_fs.reset();
    }

    // Mounts the volume and waits for did-mount (or mount-failed).
    bool mount(bool threadSafe = true, const QStringList &options = kOptions, const QString &folder = QString())
    {
        // The file system keeps working on m_delegate, so what a case changes in the delegate
        // after mounting takes effect on the mounted volume.
        m_fs = std::make_unique<GMUserFileSystem>(&m_delegate, threadSafe);
        // The observers are registered before mountAtPath() so that no early notification is
        // missed. The user info is kept by name, so a second post of the same name replaces the
        // first.
        for (const QString &name : {kGMUserFileSystemDidMount, kGMUserFileSystemDidUnmount, kGMUserFileSystemMountFailed}) {
            NotificationCenter::defaultCenter().addObserver(nullptr, name, m_fs.get(), [this](const Notification &note) {
                m_posted.append(note.name);
                m_userInfo[note.name] = note.userInfo;
            });
        }
        // Tests for null, not empty: leaving the argument out means the usual mount point.
        m_fs->mountAtPath(folder.isNull() ? m_mountPoint : folder, options);
        // Waiting for either outcome lets a failed mount return at once instead of using up the 30
        // seconds.
        testwait::waitFor([this] { return posted(kGMUserFileSystemDidMount) || posted(kGMUserFileSystemMountFailed); }, 30000);
        // False covers a failed mount and a timeout alike; a case that expects the failure also
        // checks that mount-failed was posted.
        return posted(kGMUserFileSystemDidMount);
    }

    // True from the first post on, until m_posted is cleared. A case that waits for a second post
    // of the same name has to clear the list first, or the wait ends at once.
    bool posted(const QString &name) const { return m_posted.contains(name); }
    bool waitForPost(const QString &name) { return testwait::waitFor([&] { return posted(name); }, 30000); }

    // The two parts are simply joined, so volumePath has to begin with a slash: "/a" gives the
    // mount point followed by "/a".
    QByteArray at(const QString &volumePath) const { return QFile::encodeName(m_mountPoint + volumePath); }

    // Declared before m_fs and so destroyed after it: the file system holds a pointer to the
    // delegate.
    InMemoryFileSystemDelegate m_delegate;
    std::unique_ptr<GMUserFileSystem> m_fs;
    QString m_mountPoint;
    QStringList m_posted;
    QMap<QString, QVariantMap> m_userInfo;
};

// --- The error rule --------------------------------------------------------

TEST(GMUserFileSystemErrnoTest, FailuresNeverAnswerSuccess)
{
    // FUSE handlers answer 0 for success and a negative errno for failure, so a failure must never
    // come out as 0 or above. A null error takes the fallback, and a fallback of 0 becomes -EIO. A
    // positive POSIX code is negated, while 0 or -13 becomes -EIO. Codes of other domains are not
    // errno values: Cocoa's 4 passed on would read as EINTR.
    const struct {
        QCError error;
        int fallback;
        int expected;
    } cases[] = {
        {QCError(), -ENOENT, -ENOENT},
        {QCError(), -EIO, -EIO},
        {QCError(), 0, -EIO},
        {QCError(NSPOSIXErrorDomain, EACCES), -ENOENT, -EACCES},
        {QCError(NSPOSIXErrorDomain, ENOSPC), -EIO, -ENOSPC},
        {QCError(NSPOSIXErrorDomain, 0), -ENOENT, -EIO},
        {QCError(NSPOSIXErrorDomain, -13), -ENOENT, -EIO},
        {QCError(NSCocoaErrorDomain, 4), -ENOENT, -EIO},
        {QCError(NSURLErrorDomain, QCURLErrorTimedOut), -ENODATA, -EIO},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GMUserFileSystem::errnoForError(c.error, c.fallback), c.expected) << c.error.domain().toStdString() << " " << c.error.code();
}

// --- Operations: one mount per case ---------------------------------------

struct OperationCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters and digits.
    const char *name;
    // Runs before the mount. Null when an empty volume will do.
    std::function<void(InMemoryFileSystemDelegate &)> setup;
    // Makes the calls on the mounted volume (`root` is its folder, with a
    // trailing slash) and answers the errno of the one under test (0: success).
    std::function<int(const QByteArray &root)> call;
    // A positive errno as the calling program sees it, not the negative value a FUSE handler
    // returns.
    int expected;
    // Checks what the delegate saw.
    std::function<void(const InMemoryFileSystemDelegate &)> check;
};

// Found by GoogleTest through the argument's type. Without it a failing case would be printed as
// the raw bytes of the struct.
void PrintTo(const OperationCase &c, std::ostream *os)
{
    *os << c.name;
}

// Has a number that is neither ENOENT nor EIO, so a case that expects EACCES cannot pass on a
// fallback.
const QCError kAccessDenied(NSPOSIXErrorDomain, EACCES);

// The table behind the one-mount-per-case tests. Several cases fail an operation without an error
// to pin down its fallback: ENOENT for listing and opening, EIO for reading, making a folder and
// the volume's sizes. The vector is a function-local static, built on first use, so the reference
// stays valid.
const std::vector<OperationCase> &operationCases()
{
    static const std::vector<OperationCase> cases = {
        {"StatMissing", nullptr, [](const QByteArray &root) { struct stat st {}; return errnoOfResult(::stat(root + "missing", &st)); }, ENOENT,
         nullptr},
        {"StatFile",
         [](InMemoryFileSystemDelegate &d) {
             d.addFile(QStringLiteral("/a"), "hello", 0640);
             // A fixed time far from now, so the current time filled in by default could not pass
             // for it.
             d.setModificationDate(QStringLiteral("/a"), QDateTime::fromSecsSinceEpoch(1300000000, QTimeZone::utc()));
         },
         [](const QByteArray &root) {
             struct stat st {};
             const int result = errnoOfResult(::stat(root + "a", &st));
             EXPECT_EQ(st.st_size, 5);
             EXPECT_EQ(st.st_mode, mode_t(S_IFREG | 0640));
             EXPECT_EQ(st.st_mtim.tv_sec, 1300000000);
             EXPECT_EQ(st.st_uid, getuid());
             // st_blocks counts units of 512 bytes: 5 bytes round up to 1, not down to 0.
             EXPECT_EQ(st.st_blocks, 1);
             return result;
         },
         0, nullptr},
        {"StatFolderWithOnlyItsType",
         [](InMemoryFileSystemDelegate &d) {
             d.addFolder(QStringLiteral("/f"));
             // The delegate names the type and nothing else, so the mode, link count and group
             // checked below are defaults filled in by the file system.
             d.setAttributesOverride(QStringLiteral("/f"), QVariantMap {{NSFileType, NSFileTypeDirectory}});
         },
         [](const QByteArray &root) {
             struct stat st {};
             const int result = errnoOfResult(::stat(root + "f", &st));
             // A folder without permissions gets 0755; the regular file in the next case gets
             // 0644.
             EXPECT_EQ(st.st_mode, mode_t(S_IFDIR | 0755));
             EXPECT_EQ(st.st_nlink, 2u);
             EXPECT_EQ(st.st_gid, getgid());
             return result;
         },
         0, nullptr},
        {"StatWithNoAttributesIsAnEmptyFile",
         [](InMemoryFileSystemDelegate &d) {
             d.addFile(QStringLiteral("/e"), "");
             // Not even a type is given, and that is no failure: the path counts as a regular file
             // of size 0.
             d.setAttributesOverride(QStringLiteral("/e"), QVariantMap());
         },
         [](const QByteArray &root) {
             struct stat st {};
             const int result = errnoOfResult(::stat(root + "e", &st));
             EXPECT_EQ(st.st_mode, mode_t(S_IFREG | 0644));
             EXPECT_EQ(st.st_size, 0);
             return result;
         },
         0, nullptr},
        {"StatDelegateErrorPassesItsNumber",
         [](InMemoryFileSystemDelegate &d) {
             d.addFile(QStringLiteral("/a"), "x");
             // Limited to "/a", so the attributes of the root, which the kernel may ask for on the
             // way, are still answered.
             d.failOperation(Op::Attributes, kAccessDenied, QStringLiteral("/a"));
         },
         [](const QByteArray &root) { struct stat st {}; return errnoOfResult(::stat(root + "a", &st)); }, EACCES, nullptr},
        {"StatOtherDomainIsEIO",
         [](InMemoryFileSystemDelegate &d) {
             d.addFile(QStringLiteral("/a"), "x");
             // Code 4 of another domain would be EINTR if its number were passed on.
             d.failOperation(Op::Attributes, QCError(NSCocoaErrorDomain, 4), QStringLiteral("/a"));
         },
         [](const QByteArray &root) { struct stat st {}; return errnoOfResult(::stat(root + "a", &st)); }, EIO, nullptr},
        {"NameNotInUtf8IsRefused", nullptr,
         [](const QByteArray &root) { return errnoOfResult(::open(root + "bad\xff\xfe", O_CREAT | O_WRONLY, 0644)); }, EILSEQ,
         [](const InMemoryFileSystemDelegate &d) { EXPECT_TRUE(d.callsOf(Op::Create).empty()); }},
        {"ReaddirListsDotsAndNames",
         [](InMemoryFileSystemDelegate &d) {
             d.addFolder(QStringLiteral("/d"));
             d.addFile(QStringLiteral("/d/x"), "1");
             d.addFolder(QStringLiteral("/d/y"));
         },
         [](const QByteArray &root) {
             DIR *dir = ::opendir(root + "d");
             if (!dir)
                 return errno;
             QStringList names;
             while (const dirent *entry = ::readdir(dir))
                 names.append(QString::fromUtf8(entry->d_name));
             ::closedir(dir);
             // The order in which a folder is listed is not part of the rule being checked.
             names.sort();
             // The dots are expected although setup added only x and y.
             EXPECT_EQ(names, QStringList({".", "..", "x", "y"}));
             return 0;
         },
         0, nullptr},
        {"ReaddirFailureWithoutErrorIsENOENT",
         [](InMemoryFileSystemDelegate &d) {
             d.addFolder(QStringLiteral("/d"));
             // A null error: the listing fails and gives no reason, so the fallback decides.
             d.failOperation(Op::Contents, QCError(), QStringLiteral("/d"));
         },
         [](const QByteArray &root) {
             // The system call itself: the C library reads ENOENT from it as the end of the listing.
             Fd fd(::open(root + "d", O_RDONLY | O_DIRECTORY));
             if (fd.fd < 0)
                 return errno;
             char buffer[4096];
             return errnoOfResult(::syscall(SYS_getdents64, fd.fd, buffer, sizeof(buffer)));
         },
         ENOENT, nullptr},
        {"CreateWriteReadBack", nullptr,
         [](const QByteArray &root) {
             Fd fd(::open(root + "new", O_CREAT | O_RDWR, 0600));
             if (fd.fd < 0)
                 return errno;
             EXPECT_EQ(::pwrite(fd.fd, "hello world", 11, 0), 11);
             char buffer[16] = {};
             // Reading 16 bytes from offset 6 of an 11-byte file gives the 5 that are left. The
             // buffer starts out zeroed, so "world" ends in a zero for the string comparison.
             EXPECT_EQ(::pread(fd.fd, buffer, sizeof(buffer), 6), 5);
             EXPECT_STREQ(buffer, "world");
             return 0;
         },
         0,
         [](const InMemoryFileSystemDelegate &d) {
             EXPECT_EQ(d.contents(QStringLiteral("/new")), QByteArray("hello world"));
             // The mode given to open() has to reach the delegate. A usual umask of 022 takes
             // nothing away from 0600.
             EXPECT_EQ(d.permissions(QStringLiteral("/new")), 0600);
             // The kernel sends the release after close() has returned.
             EXPECT_TRUE(testwait::waitFor([&d] { return d.callsOf(Op::Release).size() == 1; }, 30000));
         }},
        {"TruncatingOpenSetsTheSize",
         [](InMemoryFileSystemDelegate &d) { d.addFile(QStringLiteral("/t"), "old contents"); },
         [](const QByteArray &root) {
             // Nothing is written here: O_TRUNC alone has to empty the file.
             Fd fd(::open(root + "t", O_WRONLY | O_TRUNC));
             return fd.fd < 0 ? errno : 0;
         },
         0,
         [](const InMemoryFileSystemDelegate &d) {
             EXPECT_TRUE(d.contents(QStringLiteral("/t")).isEmpty());
             // Emptying the file reaches the delegate as a change of attributes with a size of 0,
             // the same way truncate() does.
             const auto calls = d.callsOf(Op::SetAttributes);
             ASSERT_FALSE(calls.empty());
             EXPECT_EQ(calls.front().attributes.value(NSFileSize).toLongLong(), 0);
         }},
        {"OpenFailureWithoutErrorIsENOENT",
         [](InMemoryFileSystemDelegate &d) {
             d.addFile(QStringLiteral("/a"), "x");
             d.failOperation(Op::Open);
         },
         [](const QByteArray &root) { return errnoOfResult(::open(root + "a", O_RDONLY)); }, ENOENT, nullptr},
        {"ReadFailureWithoutErrorIsEIO",
         [](InMemoryFileSystemDelegate &d) {
             d.addFile(QStringLiteral("/a"), "abc");
             // Also without an error, but reading falls back to EIO where opening falls back to
             // ENOENT.
             d.failOperation(Op::Read);
         },
         [](const QByteArray &root) {
             Fd fd(::open(root + "a", O_RDONLY));
             char buffer[4];
             return errnoOfResult(::read(fd.fd, buffer, sizeof(buffer)));
         },
         EIO, nullptr},
        {"ReadFailureWithCodeZeroIsEIO",
         [](InMemoryFileSystemDelegate &d) {
             d.addFile(QStringLiteral("/a"), "abc");
             // An error with code 0 would turn into an answer of 0, which a reader takes for the
             // end of the file, so the failure would look like an empty file.
             d.failOperation(Op::Read, QCError(NSPOSIXErrorDomain, 0));
         },
         [](const QByteArray &root) {
             Fd fd(::open(root + "a", O_RDONLY));
             char buffer[4];
             return errnoOfResult(::read(fd.fd, buffer, sizeof(buffer)));
         },
         EIO, nullptr},
        {"WriteFailurePassesItsNumber",
         [](InMemoryFileSystemDelegate &d) {
             d.addFile(QStringLiteral("/a"), "abc");
             d.failOperation(Op::Write, QCError(NSPOSIXErrorDomain, ENOSPC));
         },
         [](const QByteArray &root) {
             Fd fd(::open(root + "a", O_WRONLY));
             // The failure has to come from write() itself, not later from a close whose result
             // programs often ignore.
             return errnoOfResult(::write(fd.fd, "xyz", 3));
         },
         ENOSPC, nullptr},
        {"FsyncReachesTheDelegateWithTheOpenFile", [](InMemoryFileSystemDelegate &d) { d.addFile(QStringLiteral("/a"), "abc"); },
         [](const QByteArray &root) {
             Fd fd(::open(root + "a", O_WRONLY));
             EXPECT_EQ(::write(fd.fd, "xyz", 3), 3);
             EXPECT_EQ(errnoOfResult(::fsync(fd.fd)), 0);
             // Follows fsync() on the same descriptor, so the delegate sees two requests that
             // differ in their dataOnly flag.
             return errnoOfResult(::fdatasync(fd.fd));
         },
         0,
         [](const InMemoryFileSystemDelegate &d) {
             const auto calls = d.callsOf(Op::Synchronize);
             // Fatal on a wrong count, since calls[0] and calls[1] are read next.
             ASSERT_EQ(calls.size(), 2u);
             EXPECT_EQ(calls[0].path, QStringLiteral("/a"));
             // The first call is the fsync(), for data and attributes; the second is the
             // fdatasync(), for data only.
             EXPECT_FALSE(calls[0].attributes.value(QStringLiteral("dataOnly")).toBool());
             EXPECT_TRUE(calls[1].attributes.value(QStringLiteral("dataOnly")).toBool());
         }},
        {"FsyncFailurePassesItsNumber",
         [](InMemoryFileSystemDelegate &d) {
             d.addFile(QStringLiteral("/a"), "abc");
             d.failOperation(Op::Synchronize, QCError(NSPOSIXErrorDomain, ENOSPC));
         },
         [](const QByteArray &root) {
             Fd fd(::open(root + "a", O_WRONLY));
             return errnoOfResult(::fsync(fd.fd));
         },
         ENOSPC, nullptr},
        {"DirectIOReadsPastAReportedSizeOfZero",
         [](InMemoryFileSystemDelegate &d) {
             d.addFile(QStringLiteral("/doc"), "downloaded bytes");
             // Like a file whose size is not known until it is fetched. A cached read stops at the
             // reported size and would return nothing; direct I/O passes the read on to the
             // delegate whatever the size says.
             d.setReportedSize(QStringLiteral("/doc"), 0);
             d.setUsesDirectIO(QStringLiteral("/doc"), true);
         },
         [](const QByteArray &root) {
             Fd fd(::open(root + "doc", O_RDONLY));
             char buffer[64] = {};
             // One byte less than the buffer, so a zero remains at the end for QByteArray(buffer).
             const ssize_t count = ::read(fd.fd, buffer, sizeof(buffer) - 1);
             EXPECT_EQ(QByteArray(buffer), QByteArray("downloaded bytes"));
             return errnoOfResult(count);
         },
         0, nullptr},
        {"Mkdir", nullptr, [](const QByteArray &root) { return errnoOfResult(::mkdir(root + "m", 0750)); }, 0,
         [](const InMemoryFileSystemDelegate &d) {
             EXPECT_TRUE(d.isFolder(QStringLiteral("/m")));
             // 0750 has no bit that the usual umask of 022 clears, so the mode arrives as it was
             // given.
             EXPECT_EQ(d.permissions(QStringLiteral("/m")), 0750);
         }},
        {"MkdirFailureWithoutErrorIsEIO", [](InMemoryFileSystemDelegate &d) { d.failOperation(Op::CreateDirectory); },
         [](const QByteArray &root) { return errnoOfResult(::mkdir(root + "m", 0750)); }, EIO, nullptr},
        // One byte more than a name holds: refused before the delegate sees
        // it, by every call (not shortened, not looked up as missing).
        {"NamesPastTwoHundredFiftyFiveBytesAreTooLong",
         [](InMemoryFileSystemDelegate &d) {
             d.addFile(QStringLiteral("/a"), "x");
             d.addFolder(QStringLiteral("/f"));
         },
         [](const QByteArray &root) {
             // 255 bytes are allowed; this is 256.
             const QByteArray name(256, 'n');
             struct stat st {};
             EXPECT_EQ(errnoOfResult(::stat(root + name, &st)), ENAMETOOLONG);
             // The long name is in the middle of the path here, so folders being passed through
             // are checked as well as the last name.
             EXPECT_EQ(errnoOfResult(::stat(root + "f/" + name + "/a", &st)), ENAMETOOLONG);
             Fd created(::open(root + "f/" + name, O_WRONLY | O_CREAT, 0644));
             EXPECT_EQ(created.fd < 0 ? errno : 0, ENAMETOOLONG);
             created.close();
             // The source is fine and only the new name is too long. The check below that "/a"
             // still exists shows that nothing was moved.
             EXPECT_EQ(errnoOfResult(::rename(root + "a", root + "f/" + name)), ENAMETOOLONG);
             return errnoOfResult(::mkdir(root + name, 0755));
         },
         ENAMETOOLONG,
         [](const InMemoryFileSystemDelegate &d) {
             for (const Op op : {Op::Create, Op::CreateDirectory, Op::Move})
                 EXPECT_TRUE(d.callsOf(op).empty());
             EXPECT_TRUE(d.exists(QStringLiteral("/a")));
         }},
        // Two-byte characters: 255 bytes of them are a name like any other.
        {"NamesOfTwoHundredFiftyFiveBytesAreKept",
         [](InMemoryFileSystemDelegate &d) { d.addFile(QStringLiteral("/a"), "x"); },
         [](const QByteArray &root) {
             // U+00E9 takes two bytes in UTF-8: 127 of them make 254, and the x makes 255. That is
             // only 128 characters, so the limit has to be counted in bytes.
             const QByteArray name = QString(127, QChar(0xE9)).toUtf8() + 'x';
             EXPECT_EQ(name.size(), 255);
             EXPECT_EQ(errnoOfResult(::mkdir(root + name, 0755)), 0);
             // Both the folder and the new name in it have the full 255 bytes, which makes the
             // whole path longer than 255. The limit is for one name, not for the path.
             return errnoOfResult(::rename(root + "a", root + name + "/" + name));
         },
         0,
         [](const InMemoryFileSystemDelegate &d) {
             const QString name = QString(127, QChar(0xE9)) + QLatin1Char('x');
             EXPECT_TRUE(d.isFolder(QLatin1Char('/') + name));
             EXPECT_TRUE(d.exists(QLatin1Char('/') + name + QLatin1Char('/') + name));
         }},
        {"Unlink", [](InMemoryFileSystemDelegate &d) { d.addFile(QStringLiteral("/a"), "x"); },
         [](const QByteArray &root) { return errnoOfResult(::unlink(root + "a")); }, 0,
         [](const InMemoryFileSystemDelegate &d) {
             ASSERT_EQ(d.callsOf(Op::Remove).size(), 1u);
             EXPECT_EQ(d.callsOf(Op::Remove).front().path, QStringLiteral("/a"));
         }},
        {"Rmdir", [](InMemoryFileSystemDelegate &d) { d.addFolder(QStringLiteral("/f")); },
         [](const QByteArray &root) { return errnoOfResult(::rmdir(root + "f")); }, 0,
         [](const InMemoryFileSystemDelegate &d) {
             ASSERT_EQ(d.callsOf(Op::RemoveDirectory).size(), 1u);
             EXPECT_FALSE(d.exists(QStringLiteral("/f")));
         }},
        {"RenameMoves", [](InMemoryFileSystemDelegate &d) { d.addFile(QStringLiteral("/a"), "x"); },
         [](const QByteArray &root) { return errnoOfResult(::rename(root + "a", root + "b")); }, 0,
         [](const InMemoryFileSystemDelegate &d) {
             // A rename is one move with both paths, not a copy followed by a removal.
             const auto moves = d.callsOf(Op::Move);
             ASSERT_EQ(moves.size(), 1u);
             EXPECT_EQ(moves.front().path, QStringLiteral("/a"));
             EXPECT_EQ(moves.front().otherPath, QStringLiteral("/b"));
             EXPECT_TRUE(d.exists(QStringLiteral("/b")));
         }},
        {"RenameNoReplaceOntoAnExistingName",
         [](InMemoryFileSystemDelegate &d) {
             d.addFile(QStringLiteral("/a"), "x");
             d.addFile(QStringLiteral("/b"), "y");
         },
         [](const QByteArray &root) { return errnoOfResult(::renameat2(AT_FDCWD, root + "a", AT_FDCWD, root + "b", RENAME_NOREPLACE)); },
         EEXIST,
         [](const InMemoryFileSystemDelegate &d) {
             // The flag is honoured before the delegate is asked, and the file in the way keeps
             // its contents.
             EXPECT_TRUE(d.callsOf(Op::Move).empty());
             EXPECT_EQ(d.contents(QStringLiteral("/b")), QByteArray("y"));
         }},
        {"RenameNoReplaceOntoAFreeName", [](InMemoryFileSystemDelegate &d) { d.addFile(QStringLiteral("/a"), "x"); },
         [](const QByteArray &root) { return errnoOfResult(::renameat2(AT_FDCWD, root + "a", AT_FDCWD, root + "c", RENAME_NOREPLACE)); }, 0,
         [](const InMemoryFileSystemDelegate &d) { EXPECT_EQ(d.callsOf(Op::Move).size(), 1u); }},
        {"RenameExchangeSwapsContents",
         [](InMemoryFileSystemDelegate &d) {
             d.addFile(QStringLiteral("/a"), "first");
             d.addFile(QStringLiteral("/b"), "second");
         },
         [](const QByteArray &root) { return errnoOfResult(::renameat2(AT_FDCWD, root + "a", AT_FDCWD, root + "b", RENAME_EXCHANGE)); }, 0,
         [](const InMemoryFileSystemDelegate &d) {
             // An exchange is an operation of its own. Done as moves, it would leave a moment in
             // which one of the names is missing.
             ASSERT_EQ(d.callsOf(Op::Exchange).size(), 1u);
             EXPECT_TRUE(d.callsOf(Op::Move).empty());
             EXPECT_EQ(d.contents(QStringLiteral("/a")), QByteArray("second"));
         }},
        {"LinkIsRefused", [](InMemoryFileSystemDelegate &d) { d.addFile(QStringLiteral("/a"), "x"); },
         [](const QByteArray &root) { return errnoOfResult(::link(root + "a", root + "hard")); }, ENOTSUP, nullptr},
        {"SymlinkIsRefused", nullptr, [](const QByteArray &root) { return errnoOfResult(::symlink("/etc/hostname", root + "soft")); },
         ENOTSUP, nullptr},
        {"SecurityLabelIsNotKept", [](InMemoryFileSystemDelegate &d) { d.addFile(QStringLiteral("/a"), "x"); },
         [](const QByteArray &root) { return errnoOfResult(::setxattr(root + "a", "security.selinux", "label", 5, 0)); }, ENOTSUP,
         [](const InMemoryFileSystemDelegate &d) { EXPECT_TRUE(d.callsOf(Op::SetExtendedAttribute).empty()); }},
        {"SecurityLabelIsNotSupported",
         [](InMemoryFileSystemDelegate &d) {
             d.addFile(QStringLiteral("/a"), "x");
             // The delegate does hold a label, so ENOTSUP with no recorded call shows that the
             // name is refused before the delegate is asked. A missing attribute would give
             // ENODATA.
             d.setExtendedAttributeValue(QStringLiteral("/a"), QStringLiteral("security.selinux"), "label");
         },
         [](const QByteArray &root) { return errnoOfResult(::lgetxattr(root + "a", "security.selinux", nullptr, 0)); }, ENOTSUP,
         [](const InMemoryFileSystemDelegate &d) { EXPECT_TRUE(d.callsOf(Op::GetExtendedAttribute).empty()); }},
        {"ListxattrLeavesSecurityLabelsOut",
         [](InMemoryFileSystemDelegate &d) {
             d.addFile(QStringLiteral("/a"), "x");
             d.setExtendedAttributeValue(QStringLiteral("/a"), QStringLiteral("security.selinux"), "label");
             d.setExtendedAttributeValue(QStringLiteral("/a"), QStringLiteral("user.color"), "green");
         },
         [](const QByteArray &root) {
             char names[64] = {};
             const ssize_t length = ::listxattr(root + "a", names, sizeof(names));
             // Names are listed with a zero after each: "user.color" has 10 bytes, so 11 come back
             // and nothing of the label. The max() keeps a failed call's -1 from being used as a
             // length.
             EXPECT_EQ(QByteArray(names, std::max<ssize_t>(0, length)), QByteArray("user.color", 11));
             return errnoOfResult(length);
         },
         0, nullptr},
        {"GetxattrMissing", [](InMemoryFileSystemDelegate &d) { d.addFile(QStringLiteral("/a"), "x"); },
         [](const QByteArray &root) { return errnoOfResult(::getxattr(root + "a", "user.none", nullptr, 0)); }, ENODATA, nullptr},
        {"GetxattrSizeQueryAndValue",
         [](InMemoryFileSystemDelegate &d) {
             d.addFile(QStringLiteral("/a"), "x");
             d.setExtendedAttributeValue(QStringLiteral("/a"), QStringLiteral("user.color"), "green");
         },
         [](const QByteArray &root) {
             // A buffer size of 0 asks how large the value is: 5 bytes for "green".
             EXPECT_EQ(::getxattr(root + "a", "user.color", nullptr, 0), 5);
             char value[8] = {};
             const ssize_t length = ::getxattr(root + "a", "user.color", value, sizeof(value));
             EXPECT_EQ(QByteArray(value, 5), QByteArray("green"));
             return errnoOfResult(length);
         },
         0, nullptr},
        {"GetxattrShortBuffer",
         [](InMemoryFileSystemDelegate &d) {
             d.addFile(QStringLiteral("/a"), "x");
             d.setExtendedAttributeValue(QStringLiteral("/a"), QStringLiteral("user.color"), "green");
         },
         [](const QByteArray &root) {
             // 3 bytes cannot hold the 5 of "green". The call has to fail with ERANGE and not hand
             // over a shortened value.
             char value[3];
             return errnoOfResult(::getxattr(root + "a", "user.color", value, sizeof(value)));
         },
         ERANGE, nullptr},
        {"Listxattr",
         [](InMemoryFileSystemDelegate &d) {
             d.addFile(QStringLiteral("/a"), "x");
             d.setExtendedAttributeValue(QStringLiteral("/a"), QStringLiteral("user.one"), "1");
             d.setExtendedAttributeValue(QStringLiteral("/a"), QStringLiteral("user.two"), "22");
         },
         [](const QByteArray &root) {
             // The usual two steps of a caller: ask for the length, then fetch. Both have to
             // agree, or a buffer of the first length would be too small.
             const ssize_t needed = ::listxattr(root + "a", nullptr, 0);
             char list[64] = {};
             const ssize_t length = ::listxattr(root + "a", list, sizeof(list));
             EXPECT_EQ(needed, length);
             // 8 letters and a zero for each name, 9 + 9 = 18. The length is passed because the
             // literal would otherwise end at its first zero.
             EXPECT_EQ(QByteArray(list, int(std::max<ssize_t>(0, length))), QByteArray("user.one\0user.two\0", 18));
             return errnoOfResult(length);
         },
         0, nullptr},
        {"SetxattrStoresTheValue", [](InMemoryFileSystemDelegate &d) { d.addFile(QStringLiteral("/a"), "x"); },
         [](const QByteArray &root) { return errnoOfResult(::setxattr(root + "a", "user.tag", "v1", 2, 0)); }, 0,
         [](const InMemoryFileSystemDelegate &d) {
             EXPECT_EQ(d.extendedAttributeValue(QStringLiteral("/a"), QStringLiteral("user.tag")), std::optional<QByteArray>("v1"));
         }},
        {"SetxattrCreateOverAnExistingOne",
         [](InMemoryFileSystemDelegate &d) {
             d.addFile(QStringLiteral("/a"), "x");
             d.setExtendedAttributeValue(QStringLiteral("/a"), QStringLiteral("user.tag"), "old");
         },
         [](const QByteArray &root) { return errnoOfResult(::setxattr(root + "a", "user.tag", "new", 3, XATTR_CREATE)); }, EEXIST,
         [](const InMemoryFileSystemDelegate &d) {
             // XATTR_CREATE must not overwrite: besides the EEXIST, the old value has to be there
             // still.
             EXPECT_EQ(d.extendedAttributeValue(QStringLiteral("/a"), QStringLiteral("user.tag")), std::optional<QByteArray>("old"));
         }},
        {"Removexattr",
         [](InMemoryFileSystemDelegate &d) {
             d.addFile(QStringLiteral("/a"), "x");
             d.setExtendedAttributeValue(QStringLiteral("/a"), QStringLiteral("user.tag"), "v");
         },
         [](const QByteArray &root) { return errnoOfResult(::removexattr(root + "a", "user.tag")); }, 0,
         [](const InMemoryFileSystemDelegate &d) {
             EXPECT_FALSE(d.extendedAttributeValue(QStringLiteral("/a"), QStringLiteral("user.tag")).has_value());
         }},
        {"RemovexattrMissing", [](InMemoryFileSystemDelegate &d) { d.addFile(QStringLiteral("/a"), "x"); },
         [](const QByteArray &root) { return errnoOfResult(::removexattr(root + "a", "user.none")); }, ENODATA, nullptr},
        {"TruncateSetsTheSize", [](InMemoryFileSystemDelegate &d) { d.addFile(QStringLiteral("/a"), "abcdef"); },
         [](const QByteArray &root) { return errnoOfResult(::truncate(root + "a", 3)); }, 0,
         [](const InMemoryFileSystemDelegate &d) {
             const auto calls = d.callsOf(Op::SetAttributes);
             ASSERT_EQ(calls.size(), 1u);
             // The whole map is compared, so that a change of size does not carry a mode, owner or
             // date along.
             EXPECT_EQ(calls.front().attributes, QVariantMap({{NSFileSize, qint64(3)}}));
             // The delegate is left with the first 3 of the 6 bytes.
             EXPECT_EQ(d.contents(QStringLiteral("/a")), QByteArray("abc"));
         }},
        {"ChmodSetsThePermissions", [](InMemoryFileSystemDelegate &d) { d.addFile(QStringLiteral("/a"), "x"); },
         [](const QByteArray &root) { return errnoOfResult(::chmod(root + "a", 0600)); }, 0,
         [](const InMemoryFileSystemDelegate &d) {
             const auto calls = d.callsOf(Op::SetAttributes);
             ASSERT_EQ(calls.size(), 1u);
             EXPECT_EQ(calls.front().attributes.value(NSFilePosixPermissions).toInt(), 0600);
         }},
        {"ChownOfTheGroupOnly", [](InMemoryFileSystemDelegate &d) { d.addFile(QStringLiteral("/a"), "x"); },
         [](const QByteArray &root) { return errnoOfResult(::chown(root + "a", uid_t(-1), 4321)); }, 0,
         [](const InMemoryFileSystemDelegate &d) {
             const auto calls = d.callsOf(Op::SetAttributes);
             ASSERT_EQ(calls.size(), 1u);
             // A uid of -1 means to leave the owner as it is. The owner must be absent from the
             // map, not passed on as -1, so the whole map is compared.
             EXPECT_EQ(calls.front().attributes, QVariantMap({{NSFileGroupOwnerAccountID, qint64(4321)}}));
         }},
        {"UtimensSetsTheModificationDate", [](InMemoryFileSystemDelegate &d) { d.addFile(QStringLiteral("/a"), "x"); },
         [](const QByteArray &root) {
             // The first entry is the access time, left out here, and the second the modification
             // time, with a part below one second.
             const struct timespec times[2] = {{0, UTIME_OMIT}, {1400000000, 250000000}};
             return errnoOfResult(::utimensat(AT_FDCWD, root + "a", times, 0));
         },
         0,
         [](const InMemoryFileSystemDelegate &d) {
             const auto calls = d.callsOf(Op::SetAttributes);
             ASSERT_EQ(calls.size(), 1u);
             // 1400000000 seconds and 250000000 nanoseconds are 1400000000250 milliseconds: the
             // fraction is kept.
             EXPECT_EQ(calls.front().attributes.value(NSFileModificationDate).toDateTime().toMSecsSinceEpoch(), 1400000000250);
         }},
        {"UtimensNow", [](InMemoryFileSystemDelegate &d) { d.addFile(QStringLiteral("/a"), "x"); },
         [](const QByteArray &root) {
             // With UTIME_NOW the seconds field means nothing, so its 0 must not arrive as 1970.
             const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
             return errnoOfResult(::utimensat(AT_FDCWD, root + "a", times, 0));
         },
         0,
         [](const InMemoryFileSystemDelegate &d) {
             const auto calls = d.callsOf(Op::SetAttributes);
             ASSERT_EQ(calls.size(), 1u);
             const QDateTime date = calls.front().attributes.value(NSFileModificationDate).toDateTime();
             // The exact moment cannot be known, so two minutes either way are allowed.
             EXPECT_LT(std::abs(date.secsTo(QDateTime::currentDateTimeUtc())), 120);
         }},
        {"UtimensOfTheAccessDateOnlySetsNothing", [](InMemoryFileSystemDelegate &d) { d.addFile(QStringLiteral("/a"), "x"); },
         [](const QByteArray &root) {
             // The access date alone has nothing to store it in: the call succeeds and the
             // delegate is not troubled with an empty change.
             const struct timespec times[2] = {{1400000000, 0}, {0, UTIME_OMIT}};
             return errnoOfResult(::utimensat(AT_FDCWD, root + "a", times, 0));
         },
         0, [](const InMemoryFileSystemDelegate &d) { EXPECT_TRUE(d.callsOf(Op::SetAttributes).empty()); }},
        {"SetAttributesFailurePassesItsNumber",
         [](InMemoryFileSystemDelegate &d) {
             d.addFile(QStringLiteral("/a"), "x");
             d.failOperation(Op::SetAttributes, kAccessDenied);
         },
         [](const QByteArray &root) { return errnoOfResult(::chmod(root + "a", 0600)); }, EACCES, nullptr},
        {"StatfsSizes",
         [](InMemoryFileSystemDelegate &d) {
             // 1000000000 is not a multiple of 4096 (it would be 244140.625 blocks), which is what
             // the check of the exact size needs. The free size of 2 GiB is above 32 bits signed.
             d.setFileSystemAttributes({{NSFileSystemSize, qint64(1000000000)},
                                        {NSFileSystemFreeSize, qint64(2) << 30},
                                        {NSFileSystemNodes, 1000},
                                        {NSFileSystemFreeNodes, 900}});
         },
         [](const QByteArray &root) {
             struct statvfs st {};
             const int result = errnoOfResult(::statvfs(root, &st));
             // f_bsize is only the preferred size for I/O. Block counts are in units of f_frsize,
             // so the checks below multiply by that one; in units of 512 bytes the size would be
             // exactly 1953125 blocks.
             EXPECT_EQ(st.f_bsize, 4096u);
             // Sizes come out to the byte, not rounded down to whole blocks.
             EXPECT_EQ(qint64(st.f_blocks) * qint64(st.f_frsize), qint64(1000000000));
             EXPECT_EQ(qint64(st.f_bavail) * qint64(st.f_frsize), qint64(2) << 30);
             EXPECT_EQ(st.f_files, 1000u);
             EXPECT_EQ(st.f_ffree, 900u);
             // The same limit that the two cases on names of 255 and 256 bytes check.
             EXPECT_EQ(st.f_namemax, 255u);
             return result;
         },
         0, nullptr},
        {"StatfsFailureWithoutErrorIsEIO", [](InMemoryFileSystemDelegate &d) { d.failOperation(Op::FileSystemAttributes); },
         [](const QByteArray &root) { struct statvfs st {}; return errnoOfResult(::statvfs(root, &st)); }, EIO, nullptr},
    };
    return cases;
}

class GMUserFileSystemOperationTest : public GMUserFileSystemTest, public ::testing::WithParamInterface<OperationCase> {};

TEST_P(GMUserFileSystemOperationTest, AnswersAsTheDelegateSays)
{
    const OperationCase &c = GetParam();
    // Before mounting, so that the files and failures are in place when the kernel asks its first
    // question.
    if (c.setup)
        c.setup(m_delegate);
    ASSERT_TRUE(mount());
    // The trailing slash lets the cases append bare names, as in root + "a".
    EXPECT_EQ(c.call(QFile::encodeName(m_mountPoint + QLatin1Char('/'))), c.expected) << c.name;
    // The volume is still mounted and serving here. A request that the kernel sends late, such as
    // a release, may not have come yet, and a check on it has to wait.
    if (c.check)
        c.check(m_delegate);
}

INSTANTIATE_TEST_SUITE_P(Operations, GMUserFileSystemOperationTest, ::testing::ValuesIn(operationCases()),
                         [](const ::testing::TestParamInfo<OperationCase> &info) { return std::string(info.param.name); });

// --- Listings --------------------------------------------------------------

// Reads names from an open folder until its end (at most `limit`), without "." and "..".
QStringList readNames(DIR *dir, int limit = INT_MAX)
{
    QStringList names;
    // The limit counts names that are kept, not entries read, so the dots do not use it up.
    while (names.size() < limit) {
        const dirent *entry = ::readdir(dir);
        // A null entry is the end of the listing or an error; the two are not told apart here.
        if (!entry)
            break;
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(QFile::decodeName(entry->d_name));
    }
    return names;
}

QStringList listedNames(const QByteArray &folder)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir) {
        // The function returns a value, so it cannot use a fatal assertion. It records the failure
        // and answers an empty list.
        ADD_FAILURE() << folder.constData() << " could not be opened: " << std::strerror(errno);
        return {};
    }
    QStringList names = readNames(dir);
    ::closedir(dir);
    // Sorted, so that callers can compare with a sorted list whatever order the volume lists in.
    names.sort();
    return names;
}

QString bigFolderFile(int i)
{
    // The long name is there for its bulk: more than 50 bytes each, so 3000 of them are over 150
    // KB and cannot come in one block.
    return QStringLiteral("/big/Quarterly budget review of the northern region %1.txt").arg(i);
}

// Many blocks of a listing: the folder is listed by the delegate once, every
// name comes once, and each entry shows the attributes the listing carried.
TEST_F(GMUserFileSystemTest, ALongListingIsTakenOnceAndEachEntryShowsItsAttributes)
{
    constexpr int kFiles = 3000;
    m_delegate.addFolder(QStringLiteral("/big"));
    for (int i = 0; i < kFiles; ++i) {
        // Size, mode and date all follow from the index, so attributes given to the wrong entry
        // are noticed. File 100 has 100 % 97 = 3 bytes, mode 0640 and the date 1300000100.
        m_delegate.addFile(bigFolderFile(i), QByteArray(i % 97, 'x'), i % 2 ? 0600 : 0640);
        m_delegate.setModificationDate(bigFolderFile(i), QDateTime::fromSecsSinceEpoch(1300000000 + i, QTimeZone::utc()));
    }
    m_delegate.setListsWithAttributes(true);
    ASSERT_TRUE(mount());
    // Drops what was recorded while mounting, so that the count of listings below belongs to this
    // one reading.
    m_delegate.clearCalls();

    const QStringList names = listedNames(at(QStringLiteral("/big")));
    EXPECT_EQ(names.size(), kFiles);
    // The size of the set shows repeated names. A name listed twice and another one lost would
    // still give the right total above.
    EXPECT_EQ(QSet<QString>(names.cbegin(), names.cend()).size(), kFiles);
    EXPECT_EQ(m_delegate.callsOf(Op::Contents).size(), 1u);
    // Every seventh file is enough, and as 7 is odd both the even files (0640) and the odd ones
    // (0600) are looked at.
    for (int i = 0; i < kFiles; i += 7) {
        struct stat st {};
        ASSERT_EQ(::lstat(at(bigFolderFile(i)).constData(), &st), 0) << i;
        EXPECT_EQ(st.st_size, i % 97) << i;
        EXPECT_EQ(st.st_mode, mode_t(S_IFREG | (i % 2 ? 0600 : 0640))) << i;
        EXPECT_EQ(st.st_mtim.tv_sec, 1300000000 + i) << i;
    }
}

// A folder read again from its start (opened anew, or rewound) is listed
// anew and shows what changed; both with and without attributes.
struct ListingChangeCase {
    const char *name;
    std::function<void(InMemoryFileSystemDelegate &)> change;
    // In sorted order, as the listings are sorted before they are compared.
    QStringList expected;
};

class GMUserFileSystemListingChangeTest : public GMUserFileSystemTest,
                                          public ::testing::WithParamInterface<std::tuple<ListingChangeCase, bool>> {};

TEST_P(GMUserFileSystemListingChangeTest, AFolderReadAgainShowsTheChange)
{
    const auto &[c, withAttributes] = GetParam();
    m_delegate.addFolder(QStringLiteral("/f"));
    m_delegate.addFile(QStringLiteral("/f/a"), "a");
    m_delegate.addFile(QStringLiteral("/f/b"), "b");
    m_delegate.setListsWithAttributes(withAttributes);
    ASSERT_TRUE(mount());
    // Listed once before the change, so that an old listing kept anywhere would have a chance to
    // show up afterwards.
    ASSERT_EQ(listedNames(at(QStringLiteral("/f"))), (QStringList {QStringLiteral("a"), QStringLiteral("b")}));
    DIR *kept = ::opendir(at(QStringLiteral("/f")).constData());
    ASSERT_NE(kept, nullptr);
    // Read to its end, so the rewind later starts from a listing that was already complete.
    readNames(kept);

    // Made on the delegate directly and not through the mount, so the kernel is not told that the
    // folder changed.
    c.change(m_delegate);

    EXPECT_EQ(listedNames(at(QStringLiteral("/f"))), c.expected) << "opened anew";
    ::rewinddir(kept);
    // The same open folder as before the change: rewinding has to fetch a new listing, not replay
    // the old one.
    QStringList rewound = readNames(kept);
    ::closedir(kept);
    rewound.sort();
    EXPECT_EQ(rewound, c.expected) << "rewound";
}

INSTANTIATE_TEST_SUITE_P(
    Listings, GMUserFileSystemListingChangeTest,
    ::testing::Combine(
        ::testing::Values(
            ListingChangeCase {"Added", [](InMemoryFileSystemDelegate &d) { d.addFile(QStringLiteral("/f/c"), "c"); },
                               {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
            ListingChangeCase {"Removed", [](InMemoryFileSystemDelegate &d) { d.removeItemAtPath(QStringLiteral("/f/a"), nullptr); },
                               {QStringLiteral("b")}},
            ListingChangeCase {"Renamed",
                               [](InMemoryFileSystemDelegate &d) { d.moveItemAtPath(QStringLiteral("/f/a"), QStringLiteral("/f/z"), nullptr); },
                               {QStringLiteral("b"), QStringLiteral("z")}}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<ListingChangeCase, bool>> &info) {
        // The two parts give names such as "AddedWithAttributes" and "AddedNamesOnly", six in all.
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "WithAttributes" : "NamesOnly");
    });

// A folder that changes while a program reads its listing: the program reads
// on in the listing it started with, every name once.
TEST_F(GMUserFileSystemTest, AListingReadOnWhileTheFolderChangesGivesEachNameOnce)
{
    constexpr int kFiles = 2000;
    m_delegate.addFolder(QStringLiteral("/big"));
    QStringList all;
    for (int i = 0; i < kFiles; ++i) {
        m_delegate.addFile(bigFolderFile(i), "x");
        // Without the folder, since that is how readdir() returns names.
        all.append(QFileInfo(bigFolderFile(i)).fileName());
    }
    all.sort();
    m_delegate.setListsWithAttributes(true);
    ASSERT_TRUE(mount());
    DIR *dir = ::opendir(at(QStringLiteral("/big")).constData());
    ASSERT_NE(dir, nullptr);
    // Stops after 10 names. The first block holds more than that, but far from all 2000, so the
    // rest still has to come from the volume after the changes.
    QStringList names = readNames(dir, 10);
    // Takes away every second file, 1000 of them, among them many that have not been read yet.
    for (int i = 0; i < kFiles; i += 2)
        m_delegate.removeItemAtPath(bigFolderFile(i), nullptr);
    m_delegate.addFile(QStringLiteral("/big/new"), "n");
    names += readNames(dir);
    ::closedir(dir);
    names.sort();
    // Equal to the names from before the changes: the removed files are still there, "new" is not,
    // and shifted positions have neither skipped nor repeated a name.
    EXPECT_EQ(names, all);
}

// --- Files -----------------------------------------------------------------

TEST_F(GMUserFileSystemTest, ReadsAndWritesAtOffsetsPastFourGigabytes)
{
    const QString local = QDir::homePath() + QStringLiteral("/sparse.bin");
    // 5 GiB is 5368709120. Cut to 32 bits it would be 1 GiB, still inside the file, so the marker
    // is what shows that the offset arrived whole.
    const qint64 offset = qint64(5) << 30;
    {
        Fd fd(::open(QFile::encodeName(local), O_CREAT | O_RDWR, 0600));
        ASSERT_GE(fd.fd, 0);
        // Sets the length without writing, so the file takes up hardly any space on a file system
        // that supports holes. The extra 4096 bytes leave room for the second write.
        ASSERT_EQ(::ftruncate(fd.fd, offset + 4096), 0);
        ASSERT_EQ(::pwrite(fd.fd, "marker", 6, offset), 6);
    }
    m_delegate.addBackedFile(QStringLiteral("/big"), local);
    ASSERT_TRUE(mount());

    Fd fd(::open(at("/big"), O_RDWR));
    ASSERT_GE(fd.fd, 0) << strerror(errno);
    char buffer[7] = {};
    EXPECT_EQ(::pread(fd.fd, buffer, 6, offset), 6);
    EXPECT_STREQ(buffer, "marker");
    EXPECT_EQ(::pwrite(fd.fd, "round trip", 10, offset + 100), 10);
    // Closed before the file behind it is read, so the check does not depend on the volume's
    // descriptor being open.
    fd.close();

    Fd backing(::open(QFile::encodeName(local), O_RDONLY));
    // 10 bytes and one zero to end the string.
    char written[11] = {};
    EXPECT_EQ(::pread(backing.fd, written, 10, offset + 100), 10);
    EXPECT_STREQ(written, "round trip");
}

TEST_F(GMUserFileSystemTest, UnlinkOfAnOpenFileRemovesItAndKeepsServingTheOpenFile)
{
    const QString local = QDir::homePath() + QStringLiteral("/backing.txt");
    {
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("still readable");
    }
    m_delegate.addBackedFile(QStringLiteral("/open"), local);
    ASSERT_TRUE(mount());

    Fd fd(::open(at("/open"), O_RDONLY));
    ASSERT_GE(fd.fd, 0);
    ASSERT_EQ(::unlink(at("/open")), 0);
    // Asked for at the unlink itself, while the file is still open, and not put off until the
    // close.
    ASSERT_EQ(m_delegate.callsOf(Op::Remove).size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(at("/open"))));

    // Read through the handle: the delegate is called with the path the file had.
    char buffer[32] = {};
    // 14 is the length of "still readable", though 31 bytes were asked for.
    EXPECT_EQ(::pread(fd.fd, buffer, sizeof(buffer) - 1, 0), 14);
    EXPECT_STREQ(buffer, "still readable");
    fd.close();
    // close() returns before the release has reached the delegate, so it has to be waited for.
    ASSERT_TRUE(testwait::waitFor([this] { return !m_delegate.callsOf(Op::Release).empty(); }, 30000));
    EXPECT_EQ(m_delegate.callsOf(Op::Release).front().path, QStringLiteral("/open"));
}

// What fstat answers on the descriptor: {errno, size, links}.
struct DescriptorStat {
    int error = 0;
    qint64 size = -1;
    nlink_t links = 0;
    mode_t mode = 0;
};

// Collects the answer in one value so that cases can compare single fields. If fstat() fails, the
// fields come from the zeroed struct, so a size of 0 means something only when error is 0.
DescriptorStat statOfDescriptor(int fd)
{
    struct stat st {};
    DescriptorStat out;
    out.error = errnoOfResult(::fstat(fd, &st));
    out.size = st.st_size;
    out.links = st.st_nlink;
    out.mode = st.st_mode;
    return out;
}

QByteArray readFromDescriptor(int fd, qint64 offset, qsizetype size = 64)
{
    QByteArray bytes(size, '\0');
    const ssize_t count = ::pread(fd, bytes.data(), size_t(size), offset);
    // A failure becomes text such as "<Input/output error>", which no case expects, so the reason
    // shows in the failed comparison. Otherwise the buffer is cut to what was read: 64 bytes asked
    // of a 5-byte file give 5.
    return count < 0 ? QByteArray("<") + strerror(errno) + ">" : bytes.left(count);
}

// The volume's root as listed, without "." and "..".
QStringList namesAtRoot(const QByteArray &root)
{
    // Like listedNames(), but a failure comes back as a single name in angle brackets, so the
    // comparison in the case fails and shows the reason.
    QStringList names;
    DIR *dir = ::opendir(root);
    if (!dir)
        return {QStringLiteral("<%1>").arg(QString::fromLocal8Bit(strerror(errno)))};
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QString::fromUtf8(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names.append(name);
    }
    ::closedir(dir);
    names.sort();
    return names;
}

TEST_F(GMUserFileSystemTest, AFileRemovedWhileOpenIsServedThroughItsHandlesUntilTheLastIsClosed)
{
    const QString local = QDir::homePath() + QStringLiteral("/removed.txt");
    {
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("still readable");
    }
    m_delegate.addBackedFile(QStringLiteral("/open"), local, 0640);
    ASSERT_TRUE(mount());

    // Two handles, one of them read-only, to show that they share one file and that closing the
    // first does not end the second.
    Fd writer(::open(at("/open"), O_RDWR));
    Fd reader(::open(at("/open"), O_RDONLY));
    ASSERT_GE(writer.fd, 0);
    ASSERT_GE(reader.fd, 0);
    ASSERT_EQ(::unlink(at("/open")), 0);
    ASSERT_EQ(m_delegate.callsOf(Op::Remove).size(), 1u);
    EXPECT_EQ(m_delegate.callsOf(Op::Remove).front().path, QStringLiteral("/open"));
    struct stat st {};
    EXPECT_EQ(errnoOfResult(::stat(at("/open"), &st)), ENOENT);
    // Nothing of it shows: neither its name nor the name libfuse keeps it by.
    EXPECT_EQ(namesAtRoot(at("/")), QStringList());

    DescriptorStat info = statOfDescriptor(writer.fd);
    EXPECT_EQ(info.error, 0) << strerror(info.error);
    EXPECT_EQ(info.size, 14);
    // No name refers to the file any more, so it has no links, as for an unlinked file on a local
    // disk.
    EXPECT_EQ(info.links, 0u);
    EXPECT_EQ(info.mode, mode_t(S_IFREG | 0640));
    EXPECT_EQ(readFromDescriptor(writer.fd, 0), QByteArray("still readable"));
    // Writes 13 bytes right after the 14 there are, which gives the 27 that the other handle sees.
    EXPECT_EQ(::pwrite(writer.fd, " and writable", 13, 14), 13);
    EXPECT_EQ(::fsync(writer.fd), 0);
    // Both handles are the one file.
    EXPECT_EQ(statOfDescriptor(reader.fd).size, 27);
    EXPECT_EQ(readFromDescriptor(reader.fd, 0), QByteArray("still readable and writable"));
    // The name is gone, so the new size has to reach the file through the handle. A change by path
    // would fail, or hit whatever has the name by then.
    EXPECT_EQ(::ftruncate(writer.fd, 5), 0) << strerror(errno);
    EXPECT_EQ(statOfDescriptor(reader.fd).size, 5);
    EXPECT_EQ(readFromDescriptor(reader.fd, 0), QByteArray("still"));
    // It has no name left to keep extended attributes with.
    char value[8];
    // Reading answers that there is no such attribute, while writing is refused as not supported,
    // so a program does not believe that its value was stored.
    EXPECT_EQ(errnoOfResult(::fgetxattr(reader.fd, "user.tag", value, sizeof(value))), ENODATA);
    EXPECT_EQ(errnoOfResult(::fsetxattr(writer.fd, "user.tag", "v", 1, 0)), ENOTSUP);

    // The name is free: a file made there is another file, and the removed
    // one cannot be opened again in its place.
    {
        // O_EXCL makes the open fail if anything still has the name, so success proves that the
        // name is free.
        Fd fresh(::open(at("/open"), O_CREAT | O_EXCL | O_WRONLY, 0600));
        ASSERT_GE(fresh.fd, 0) << strerror(errno);
        ASSERT_EQ(::write(fresh.fd, "brand new contents", 18), 18);
    }
    ASSERT_EQ(::stat(at("/open"), &st), 0);
    EXPECT_EQ(st.st_size, 18);
    // Two files have now had the path "/open". The old handle must still show 5 bytes, not the 18
    // of the new file.
    EXPECT_EQ(statOfDescriptor(reader.fd).size, 5);
    EXPECT_EQ(readFromDescriptor(reader.fd, 0), QByteArray("still"));
    // Opening this link asks for the very file behind the descriptor and not for its old name. It
    // has to fail, as opening by path would quietly give the new file.
    const QByteArray reopen = "/proc/self/fd/" + QByteArray::number(reader.fd);
    EXPECT_EQ(errnoOfResult(::open(reopen.constData(), O_RDONLY)), ENOENT);

    // One handle closed, the other still serves.
    reader.close();
    // Two releases by now: the new file's and the reader's. The writer's makes the third below.
    ASSERT_TRUE(testwait::waitFor([this] { return m_delegate.callsOf(Op::Release).size() == 2; }, 30000));
    EXPECT_EQ(statOfDescriptor(writer.fd).size, 5);
    EXPECT_EQ(readFromDescriptor(writer.fd, 0), QByteArray("still"));
    writer.close();
    ASSERT_TRUE(testwait::waitFor([this] { return m_delegate.callsOf(Op::Release).size() == 3; }, 30000));
    // The removed file is released under the path it was opened with, not under some internal
    // name.
    for (const auto &call : m_delegate.callsOf(Op::Release))
        EXPECT_EQ(call.path, QStringLiteral("/open"));
    // Removed once, at the unlink: the new file stays.
    EXPECT_EQ(m_delegate.callsOf(Op::Remove).size(), 1u);
    // The last close of the old file must not remove anything by its path, because that path now
    // belongs to the new file.
    EXPECT_EQ(m_delegate.contents(QStringLiteral("/open")), QByteArray("brand new contents"));
    EXPECT_EQ(namesAtRoot(at("/")), QStringList {QStringLiteral("open")});
}

TEST_F(GMUserFileSystemTest, AnOpenFileTheDelegateWillNotRemoveStaysInPlace)
{
    const QString local = QDir::homePath() + QStringLiteral("/busy.txt");
    {
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("uploading");
    }
    m_delegate.addBackedFile(QStringLiteral("/busy"), local);
    // Only the removal of "/busy" is refused; opening and reading it go on as usual.
    m_delegate.failOperation(Op::Remove, QCError(NSPOSIXErrorDomain, EBUSY), QStringLiteral("/busy"));
    ASSERT_TRUE(mount());

    Fd fd(::open(at("/busy"), O_RDWR));
    ASSERT_GE(fd.fd, 0);
    EXPECT_EQ(errnoOfResult(::unlink(at("/busy"))), EBUSY);
    struct stat st {};
    EXPECT_EQ(::stat(at("/busy"), &st), 0);
    // Still one link: a refused removal must not leave the file marked as removed.
    EXPECT_EQ(statOfDescriptor(fd.fd).links, 1u);
    EXPECT_EQ(readFromDescriptor(fd.fd, 0), QByteArray("uploading"));
    fd.close();
    ASSERT_TRUE(testwait::waitFor([this] { return m_delegate.callsOf(Op::Release).size() == 1; }, 30000));
    // Still 1 after the close: the refused removal is not tried again when the last handle goes.
    EXPECT_EQ(m_delegate.callsOf(Op::Remove).size(), 1u);
    EXPECT_TRUE(m_delegate.exists(QStringLiteral("/busy")));
    EXPECT_EQ(namesAtRoot(at("/")), QStringList {QStringLiteral("busy")});
}

// A rename over a file that is open: the rename replaces it (the delegate is
// asked for the move, not for a removal), its handles keep what they had.
// Refused, the file stays under its name, open and not.
class GMUserFileSystemRenameOverOpenFileTest : public GMUserFileSystemTest, public ::testing::WithParamInterface<bool> {};

// Runs once with the move made and once with it refused. Where the two differ, the expected value
// is chosen by refused: "/dest" has the 3 bytes of "new" after a move and keeps the 12 of "old
// contents" after a refusal.
TEST_P(GMUserFileSystemRenameOverOpenFileTest, TheOpenFileKeepsItsContentsUntilClosed)
{
    const bool refused = GetParam();
    const QString local = QDir::homePath() + QStringLiteral("/destination.txt");
    {
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old contents");
    }
    m_delegate.addBackedFile(QStringLiteral("/dest"), local);
    m_delegate.addFile(QStringLiteral("/src"), "new");
    if (refused)
        m_delegate.failOperation(Op::Move, kAccessDenied);
    ASSERT_TRUE(mount());

    Fd fd(::open(at("/dest"), O_RDONLY));
    ASSERT_GE(fd.fd, 0);
    EXPECT_EQ(errnoOfResult(::rename(at("/src"), at("/dest"))), refused ? EACCES : 0);
    ASSERT_EQ(m_delegate.callsOf(Op::Move).size(), 1u);
    EXPECT_EQ(m_delegate.callsOf(Op::Move).front().otherPath, QStringLiteral("/dest"));
    struct stat st {};
    ASSERT_EQ(::stat(at("/dest"), &st), 0) << strerror(errno);
    EXPECT_EQ(st.st_size, refused ? 12 : 3);
    // The handle answers 12 bytes in both runs. What differs is the link count: 0 once the file
    // has been replaced, 1 if it still has its name.
    const DescriptorStat info = statOfDescriptor(fd.fd);
    EXPECT_EQ(info.size, 12);
    EXPECT_EQ(info.links, refused ? 1u : 0u);
    EXPECT_EQ(readFromDescriptor(fd.fd, 0), QByteArray("old contents"));
    fd.close();
    ASSERT_TRUE(testwait::waitFor([this] { return m_delegate.callsOf(Op::Release).size() == 1; }, 30000));
    EXPECT_EQ(m_delegate.callsOf(Op::Release).front().path, QStringLiteral("/dest"));
    // Looked at after the release, so a removal put off until the last close would be noticed too.
    EXPECT_TRUE(m_delegate.callsOf(Op::Remove).empty());
    // Checked a second time because the close must not take away the file that has the name now.
    ASSERT_EQ(::stat(at("/dest"), &st), 0) << strerror(errno);
    EXPECT_EQ(st.st_size, refused ? 12 : 3);
    const QStringList left = refused ? QStringList {QStringLiteral("dest"), QStringLiteral("src")} : QStringList {QStringLiteral("dest")};
    EXPECT_EQ(namesAtRoot(at("/")), left);
}

INSTANTIATE_TEST_SUITE_P(Files, GMUserFileSystemRenameOverOpenFileTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return std::string(info.param ? "MoveRefused" : "MoveMade"); });

TEST_F(GMUserFileSystemTest, ADelegateThatIsNotThreadSafeIsCalledOneCallAtATime)
{
    for (int i = 0; i < 4; ++i) {
        const QString path = QStringLiteral("/f%1").arg(i);
        m_delegate.addFile(path, QByteArray(64, char('a' + i)));
        // Keeps the kernel from answering the later rounds out of its cache: with direct I/O the
        // reads go to the delegate, which is what has to be counted.
        m_delegate.setUsesDirectIO(path, true);
    }
    // False tells the file system that the delegate is not thread-safe, so it has to hold back
    // requests that arrive together.
    ASSERT_TRUE(mount(false));
    // Makes the calls last long enough for four readers to overlap if nothing held them apart. Set
    // after the mount, so mounting itself is not slowed.
    m_delegate.setCallDuration(15);

    std::vector<std::thread> readers;
    // Atomic because four threads add to it; the result is checked in the test's own thread after
    // they have been joined.
    std::atomic<int> wrong {0};
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([this, i, &wrong] {
            for (int round = 0; round < 5; ++round) {
                Fd fd(::open(at(QStringLiteral("/f%1").arg(i)), O_RDONLY));
                char buffer[64];
                // The last byte tells whose file was read: reader 2 expects 'c'. A failed open is
                // counted as well, since reading from -1 does not return 64.
                if (::pread(fd.fd, buffer, sizeof(buffer), 0) != 64 || buffer[63] != char('a' + i))
                    ++wrong;
            }
        });
    }
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
    // The highest number of calls the delegate had at one time. 1 also shows that it was called at
    // all.
    EXPECT_EQ(m_delegate.maxConcurrentCalls(), 1);
}

// --- Mounting and unmounting -----------------------------------------------

TEST_F(GMUserFileSystemTest, MountsAsTarndiskAndUnmounts)
{
    ASSERT_TRUE(mount());
    EXPECT_EQ(m_userInfo[kGMUserFileSystemDidMount].value(kGMUserFileSystemMountPathKey).toString(), m_mountPoint);
    EXPECT_TRUE(m_fs->isMounted());
    const auto entry = mountAt(m_mountPoint);
    ASSERT_TRUE(entry.has_value());
    // Source and type come from the fsname and subtype in kOptions.
    EXPECT_EQ(entry->source, QStringLiteral("Tarndisk"));
    EXPECT_EQ(entry->type, QStringLiteral("fuse.cordwyn"));

    m_fs->unmount();
    // The post is delivered through the event loop, so it has to be spun before the state is
    // checked.
    ASSERT_TRUE(waitForPost(kGMUserFileSystemDidUnmount));
    EXPECT_FALSE(mountAt(m_mountPoint).has_value());
    EXPECT_TRUE(m_fs->waitUntilUnmounted(30000));
    EXPECT_FALSE(m_fs->isMounted());
    EXPECT_FALSE(posted(kGMUserFileSystemMountFailed));
}

TEST_F(GMUserFileSystemTest, AnUnmountFromOutsideIsPosted)
{
    ASSERT_TRUE(mount());
    // Unmounted behind the back of m_fs, which has to notice that its volume is gone and post it
    // just as for its own unmount().
    ASSERT_EQ(QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), m_mountPoint}), 0);
    ASSERT_TRUE(waitForPost(kGMUserFileSystemDidUnmount));
    EXPECT_FALSE(m_fs->isMounted());
    EXPECT_FALSE(mountAt(m_mountPoint).has_value());

    // And it can be mounted again.
    m_posted.clear();
    // Called directly instead of through mount(), which would make a new file system: the same
    // object has to be usable again.
    m_fs->mountAtPath(m_mountPoint, kOptions);
    ASSERT_TRUE(waitForPost(kGMUserFileSystemDidMount));
    EXPECT_TRUE(mountAt(m_mountPoint).has_value());
}

TEST_F(GMUserFileSystemTest, TheUnmountWaitsForFilesStillOpenAndLosesNoRelease)
{
    m_delegate.addFile(QStringLiteral("/doc"), "contents");
    ASSERT_TRUE(mount());
    Fd fd(::open(at("/doc"), O_RDWR));
    ASSERT_GE(fd.fd, 0);

    m_fs->unmount();
    // Detached at once, served until the file is closed: a call on the open
    // file reaches the delegate after the unmount, and the volume's thread,
    // which says it is unmounted when it ends, goes on.
    EXPECT_FALSE(mountAt(m_mountPoint).has_value());
    // Turns "contents" into "Contents", which the check at the end looks for. The write is made
    // after the unmount, so finding it there shows that it was not lost.
    EXPECT_EQ(::pwrite(fd.fd, "C", 1, 0), 1);
    // Counted before the call, so that the ENODATA below is shown to come from the delegate and
    // not from a kernel that has given the volume up.
    const std::size_t asked = m_delegate.callsOf(Op::GetExtendedAttribute).size();
    EXPECT_LT(::fgetxattr(fd.fd, "user.none", nullptr, 0), 0);
    EXPECT_EQ(errno, ENODATA);
    EXPECT_EQ(m_delegate.callsOf(Op::GetExtendedAttribute).size(), asked + 1);
    // A timeout of 0 only asks, without waiting: the volume is detached but still serving.
    EXPECT_FALSE(m_fs->waitUntilUnmounted(0));
    // Lets the event loop deliver what is queued, so that a did-unmount posted too early would be
    // seen by the next check.
    ASSERT_TRUE(testwait::waitPast(0));
    EXPECT_FALSE(posted(kGMUserFileSystemDidUnmount));
    // The last open file goes, which lets the volume's thread end and the unmount be posted.
    fd.close();

    ASSERT_TRUE(waitForPost(kGMUserFileSystemDidUnmount));
    EXPECT_EQ(m_delegate.contents(QStringLiteral("/doc")), QByteArray("Contents"));
    EXPECT_EQ(m_delegate.callsOf(Op::Release).size(), 1u);
}

TEST_F(GMUserFileSystemTest, MountingOnAMissingFolderFailsWithTheReason)
{
    const QString missing = QDir::homePath() + QStringLiteral("/no such folder");
    EXPECT_FALSE(mount(true, kOptions, missing));
    // mount() also answers false on a timeout, so the post itself is checked.
    ASSERT_TRUE(posted(kGMUserFileSystemMountFailed));
    const QVariantMap info = m_userInfo[kGMUserFileSystemMountFailed];
    const QCError error = info.value(kGMUserFileSystemErrorKey).value<QCError>();
    ASSERT_FALSE(error.isNull());
    EXPECT_EQ(error.code(), ENOENT);
    // The message has to name the folder, since the code alone does not say what was missing.
    EXPECT_TRUE(error.localizedDescription().contains(missing)) << error.localizedDescription().toStdString();
    EXPECT_EQ(info.value(kGMUserFileSystemMountPathKey).toString(), missing);
    // A mount that failed leaves nothing serving, so this must come back true and not wait out its
    // time.
    EXPECT_TRUE(m_fs->waitUntilUnmounted(30000));
    EXPECT_FALSE(m_fs->isMounted());
}

TEST_F(GMUserFileSystemTest, AnUnknownOptionFailsTheMount)
{
    // Added to the usual options, so that the failure can only be due to the unknown one. The
    // message has to name it.
    EXPECT_FALSE(mount(true, kOptions + QStringList {QStringLiteral("no_such_option")}));
    ASSERT_TRUE(posted(kGMUserFileSystemMountFailed));
    const QCError error = m_userInfo[kGMUserFileSystemMountFailed].value(kGMUserFileSystemErrorKey).value<QCError>();
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("no_such_option"))) << error.localizedDescription().toStdString();
    EXPECT_FALSE(mountAt(m_mountPoint).has_value());
}

TEST_F(GMUserFileSystemTest, DestroyedWhileMountingLeavesNoMountAndPostsNothing)
{
    // Set up by hand, because mount() would wait until the mounting is over, and this case
    // destroys the object during it.
    m_fs = std::make_unique<GMUserFileSystem>(&m_delegate, true);
    // An empty name instead of the three known ones, so that other notifications are recorded too.
    NotificationCenter::defaultCenter().addObserver(nullptr, QString(), m_fs.get(),
                                                    [this](const Notification &note) { m_posted.append(note.name); });
    m_fs->mountAtPath(m_mountPoint, kOptions);
    m_fs.reset();
    // Looked up right after the destructor, without waiting: it has to stop or undo the mount
    // before it returns.
    EXPECT_FALSE(mountAt(m_mountPoint).has_value());
    // Its thread has ended: whatever it posted waits in this thread's queue.
    ASSERT_TRUE(testwait::waitPast(0));
    // By now the queue has been run, so an empty list means that nothing was delivered on behalf
    // of the destroyed object.
    EXPECT_TRUE(m_posted.isEmpty());
}

TEST_F(GMUserFileSystemTest, DestroyedWhileMountedUnmounts)
{
    ASSERT_TRUE(mount());
    // No unmount() beforehand: the destructor does it and has finished when the table is read.
    // TearDown then finds m_fs null and skips its own unmount.
    m_fs.reset();
    EXPECT_FALSE(mountAt(m_mountPoint).has_value());
}

} // namespace
