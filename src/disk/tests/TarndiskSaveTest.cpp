// Editors' saves through the mounted volume, end to end: the helper started
// as its own process, signed in to the local document service, its volume
// mounted by FUSE. A program saves a document the way editors do: it writes
// the new content into a file beside the document and renames that file over
// it. Whatever the name of that file (hidden or not), the document keeps its
// name on the volume, reads the new bytes at once, and stays one document on
// the service: the same identity, the last bytes, nothing in the trash, and
// no scratch name ever sent.
#include "MountedHelperFixture.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>

namespace tarndisksave {

const QString allItems = QStringLiteral("All Items");
const QString myFolders = QStringLiteral("My Folders");

// How long the service may take to hold what was saved: generous, a passing
// run is done long before.
constexpr int serviceMsec = 45000;

std::string errnoText(int error)
{
    return error == 0 ? std::string("success") : std::string(std::strerror(error));
}

std::string joined(const QStringList &names)
{
    return names.isEmpty() ? std::string("(none)") : names.join(QStringLiteral(" | ")).toStdString();
}

// The scratch name a program writes the n-th save of `document` into.
using ScratchName = QString (*)(const QString &document, int save);

// QSaveFile's: the name and six random letters or digits.
QString qtSaveFileName(const QString &document, int save)
{
    static const char letters[] = "AbCdEfGhJkLmNpQrStUvWxYz0123456789";
    std::mt19937 random(quint32(save * 7919 + 13));
    QString suffix;
    for (int i = 0; i < 6; ++i)
        suffix += QLatin1Char(letters[random() % (sizeof letters - 1)]);
    return document + QLatin1Char('.') + suffix;
}
// Tools that number their scratch files.
QString numberedTmpName(const QString &document, int save)
{
    return document + QStringLiteral(".tmp%1").arg(100 + save);
}
// GIO's, hidden.
QString hiddenStreamName(const QString &, int save)
{
    return QStringLiteral(".goutputstream-%1QX7").arg(save);
}

// One way of saving: where the document is, its scratch names and how long
// the user works between two saves.
struct SaveRow {
    const char *name;
    bool inFolder;
    ScratchName scratch;
    int pauseMsec;
};

void PrintTo(const SaveRow &row, std::ostream *out)
{
    *out << row.name;
}

} // namespace tarndisksave

class TarndiskSaveTest : public MountedHelperFixture, public ::testing::WithParamInterface<tarndisksave::SaveRow> {
public:
    void addAccountDocuments() override
    {
        folderID = server.addFolder(email, QStringLiteral("Drafts"));
        original = volumefs::bytesTagged("original", 3000);
        documentID = server.addFile(email, kTitle, QStringLiteral("text/plain"), original,
                                    GetParam().inFolder ? QStringList {folderID} : QStringList());
    }
    QStringList expectedAllItems() const override { return {kTitle}; }

protected:
    static inline const QString kTitle = QStringLiteral("doc.txt");

    QString folder() const { return GetParam().inFolder ? tarndisksave::myFolders + QStringLiteral("/Drafts") : tarndisksave::allItems; }
    QString documentPath() const { return folder() + QLatin1Char('/') + kTitle; }

    volumefs::Outcome readVolume(const QString &relative)
    {
        return onVolume([path = volume(relative)] { return volumefs::read(path); });
    }

    // The save as QSaveFile makes it: the scratch file made anew, written,
    // flushed to disk and closed, then renamed over the document; each
    // call's errno.
    struct Saved {
        int create = 0;
        int write = 0;
        int rename = 0;
    };
    Saved save(const QString &scratch, const QByteArray &bytes)
    {
        return onVolume([from = volume(folder() + QLatin1Char('/') + scratch), to = volume(documentPath()), bytes] {
            Saved out;
            const int fd = ::open(volumefs::native(from).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) {
                out.create = errno;
                return out;
            }
            qint64 done = 0;
            while (done < bytes.size() && out.write == 0) {
                const ssize_t count = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
                if (count < 0)
                    out.write = errno;
                else
                    done += count;
            }
            if (out.write == 0 && ::fsync(fd) != 0)
                out.write = errno;
            if (::close(fd) != 0 && out.write == 0)
                out.write = errno;
            out.rename = volumefs::rename(from, to);
            return out;
        });
    }

    // Every item of the account (trashed ones too) whose title is not one
    // of `titles`, one line each.
    std::string otherItems(const QStringList &titles)
    {
        QStringList out;
        if (const DocsAccount *account = server.store().account(email)) {
            for (const DocsItem *item : account->items()) {
                if (!titles.contains(item->title))
                    out.append(QStringLiteral("\"%1\" %2%3").arg(item->title, item->resourceId, item->trashed ? QStringLiteral(" (trashed)") : QString()));
            }
        }
        return out.isEmpty() ? std::string() : tarndisksave::joined(out);
    }
    // The items titled as the document: identifier, state and size of each.
    std::string documentItems()
    {
        QStringList out;
        if (const DocsAccount *account = server.store().account(email)) {
            for (const DocsItem *item : account->items()) {
                if (item->title == kTitle)
                    out.append(QStringLiteral("%1%2 (%3 bytes)")
                                   .arg(item->resourceId, item->trashed ? QStringLiteral(" trashed") : QString())
                                   .arg(item->content.size));
            }
        }
        return tarndisksave::joined(out);
    }
    // The account holds the document once, under its identifier, with the bytes; nothing else of its title, trashed or not.
    bool holdsTheDocumentWith(const QByteArray &bytes)
    {
        const DocsItem *item = server.item(email, documentID);
        if (!item || item->trashed || item->title != kTitle || server.store().read(item->content) != bytes)
            return false;
        const auto items = server.store().account(email)->items();
        return std::count_if(items.cbegin(), items.cend(), [](const DocsItem *other) { return other->title == kTitle; }) == 1;
    }
    QList<DocsService::RecordedRequest> requestsSince(qsizetype from) const { return server.requests().mid(from); }
    // The folder lists the document under its own name and nothing else.
    void expectListedAlone(const char *when)
    {
        const QStringList names = listVolume(folder());
        EXPECT_EQ(names, QStringList {kTitle}) << when << ": " << tarndisksave::joined(names);
    }
    void expectReads(const QByteArray &bytes, const char *when)
    {
        const volumefs::Outcome read = readVolume(documentPath());
        EXPECT_EQ(read.error, 0) << when << ": " << tarndisksave::errnoText(read.error);
        EXPECT_TRUE(read.bytes == bytes) << when << ": " << read.bytes.size() << " bytes read where " << bytes.size() << " were saved";
    }

    QString folderID;
    QString documentID;
    QByteArray original;
};

// Four saves, each read back and listed at once; then the service holds the
// document with the last bytes under its own identity, and nothing else:
// no scratch name, no copy in the trash. After a restart of the helper the
// volume shows the same.
TEST_P(TarndiskSaveTest, KeepsTheDocumentThroughEverySave)
{
    const tarndisksave::SaveRow row = GetParam();
    // The editor opened the document first: it is read, and so downloaded.
    expectReads(original, "before the first save");
    ASSERT_FALSE(HasFailure());
    const qsizetype before = mark();

    QByteArray last;
    constexpr int kSaves = 4;
    for (int n = 1; n <= kSaves; ++n) {
        SCOPED_TRACE("save " + std::to_string(n));
        if (n > 1) {
            // The user works on between two saves.
            spinUntil([] { return false; }, row.pauseMsec);
        }
        const QString scratch = row.scratch(kTitle, n);
        last = volumefs::bytesTagged(row.name + std::to_string(n), 2000 + n * 700);
        const Saved saved = save(scratch, last);
        ASSERT_EQ(saved.create, 0) << tarndisksave::errnoText(saved.create);
        ASSERT_EQ(saved.write, 0) << tarndisksave::errnoText(saved.write);
        ASSERT_EQ(saved.rename, 0) << tarndisksave::errnoText(saved.rename);
        expectListedAlone("right after the save");
        expectReads(last, "right after the save");
    }

    const bool held = spinUntil([&] { return holdsTheDocumentWith(last); }, tarndisksave::serviceMsec);
    EXPECT_TRUE(held) << "the document's items: " << documentItems();
    // Nothing more comes of the saves: no late upload of a scratch file.
    waitPastUploadDelay();
    EXPECT_TRUE(holdsTheDocumentWith(last)) << "the document's items: " << documentItems();
    EXPECT_EQ(otherItems({kTitle, QStringLiteral("Drafts")}), std::string()) << "items of other names";
    // Only changes of the document went to the service, never a new one.
    for (const DocsService::RecordedRequest &request : requestsSince(before)) {
        const bool upload = request.route == QLatin1String("upload") || request.route == QLatin1String("resumable");
        const bool sentNew = upload && request.method == "POST" && !request.path.contains(documentID.section(QLatin1Char(':'), 1));
        EXPECT_FALSE(sentNew) << "a new document was sent: " << request.method.constData() << " " << qPrintable(request.path);
    }
    expectListedAlone("once the service holds the last save");
    expectReads(last, "once the service holds the last save");

    stopHelper();
    ASSERT_FALSE(HasFatalFailure());
    startHelper();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForListed(folder(), kTitle)) << tarndisksave::joined(lastListing());
    expectListedAlone("after a restart");
    expectReads(last, "after a restart");
    EXPECT_TRUE(holdsTheDocumentWith(last)) << "after a restart, the document's items: " << documentItems();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TarndiskSaveTest,
    ::testing::Values(tarndisksave::SaveRow {"QSaveFileNameQuickly", false, &tarndisksave::qtSaveFileName, 200},
                      tarndisksave::SaveRow {"QSaveFileNameSlowly", false, &tarndisksave::qtSaveFileName, 3000},
                      tarndisksave::SaveRow {"NumberedTmpNameInAFolder", true, &tarndisksave::numberedTmpName, 200},
                      tarndisksave::SaveRow {"HiddenStreamNameQuickly", false, &tarndisksave::hiddenStreamName, 200}),
    [](const ::testing::TestParamInfo<tarndisksave::SaveRow> &info) { return std::string(info.param.name); });
