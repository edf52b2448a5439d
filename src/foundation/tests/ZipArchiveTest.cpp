/*
 * Packs and unpacks real archives in a temporary folder and compares the resulting files, the
 * messages and the overwrite questions with what is expected. Many archives are written with
 * minizip directly, which gives the tests control over entry names and attributes. A test opens an
 * archive, unpacks it with UnzipFileTo() and reads the outcome from the tree, the return value and
 * a ZipRecorder. Two kinds of failure are told apart: an entry that cannot be accepted is skipped
 * while the walk goes on, whereas passing a size or entry limit undoes the whole unpack.
 */
#include "foundation/ZipArchive.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <minizip/zip.h>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace {
using Entries = std::vector<std::pair<QByteArray, QByteArray>>;

// The external attributes of an entry made on Unix: its mode in the upper half.
constexpr uLong kUnixSymbolicLink = 0120777ul << 16;
// A regular file with mode rw-r--r--. It shows that an entry carrying a Unix mode still unpacks as
// long as the mode does not mark a link.
constexpr uLong kUnixRegularFile = 0100644ul << 16;

// Writes an archive with minizip's own writer, names exactly as given; an
// entry's external attributes come from `attributes` (0 when not named).
void makeZip(const QString &path, const Entries &entries, const std::map<QByteArray, uLong> &attributes = {})
{
    zipFile zf = zipOpen(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    // A failed ASSERT returns from this helper alone. The calling test is marked as failed but
    // runs on with whatever archive was left.
    ASSERT_NE(zf, nullptr);
    for (const auto &[name, data] : entries) {
        zip_fileinfo info{};
        // The fields run from seconds up to the year, and months count from 0, so this is 15 June
        // 2020, 10:30:00.
        info.tmz_date = {0, 30, 10, 15, 5, 2020};
        if (const auto found = attributes.find(name); found != attributes.end())
            info.external_fa = found->second;
        ASSERT_EQ(zipOpenNewFileInZip(zf, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_DEFAULT_COMPRESSION),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zf, data.constData(), unsigned(data.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

void writeInputFile(const QString &path, const QByteArray &data)
{
    // Creates the parent folders first, so callers can name nested paths directly.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // The marker keeps a file that cannot be read distinct from an empty one, which would
    // otherwise both give an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every file below `dir`, relative, sorted.
QStringList filesBelow(const QString &dir)
{
    QStringList out;
    QDir base(dir);
    std::function<void(const QString &)> walk = [&](const QString &path) {
        // Hidden and System matter here: without System, Qt leaves out dangling links and named
        // pipes, and a stray one would go unnoticed.
        for (const QFileInfo &fi : QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            out << base.relativeFilePath(fi.filePath());
            // Links are listed but not entered. Following one would mix in files from elsewhere,
            // and a link to a parent folder would make the walk endless.
            if (fi.isDir() && !fi.isSymLink())
                walk(fi.filePath());
        }
    };
    walk(dir);
    out.sort();
    return out;
}

// Everything a folder holds, compared as a whole: each path below it with its
// permissions, and each file's contents and modification time.
QStringList snapshot(const QString &dir)
{
    // A marker for a missing folder keeps it apart from an existing empty one, so a test notices
    // when a failed unpack leaves a new empty folder behind.
    if (!QFileInfo::exists(dir))
        return {"<no folder>"};
    QStringList out;
    for (const QString &relative : filesBelow(dir)) {
        const QFileInfo fi(dir + "/" + relative);
        QString line = QString("%1 %2").arg(relative).arg(int(fi.permissions()), 0, 16);
        // Folders are compared by path and permissions alone. Their modification time changes
        // whenever something is created and removed inside them, even if the contents end up the
        // same.
        if (!fi.isDir())
            line += QString(" %1 %2")
                        .arg(QString::fromLatin1(QCryptographicHash::hash(readFile(fi.filePath()), QCryptographicHash::Sha1).toHex()))
                        .arg(fi.lastModified().toMSecsSinceEpoch());
        out << line;
    }
    return out;
}

// Collects what an unpack reports and asks. The delegate's callbacks hold a pointer to this
// object, so it has to stay alive and in place for as long as they may be called.
struct ZipRecorder {
    QStringList errors;
    QStringList asked;
    ZipArchiveDelegate delegate(bool answer)
    {
        ZipArchiveDelegate d;
        d.ErrorMessage = [this](const QString &m) { errors << m; };
        d.OverWriteOperation = [this, answer](const QString &p) {
            asked << p;
            return answer;
        };
        return d;
    }
};

// Gives each test a fresh folder that is deleted afterwards. The target out() is only a path at
// first; a test that needs the folder beforehand creates it.
class ZipArchiveTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString zipPath() const { return tmp.filePath("test.zip"); }
    QString out() const { return tmp.filePath("out"); }
};
} // namespace

TEST_F(ZipArchiveTest, RoundTripKeepsContentsFoldersAndDates)
{
    writeInputFile(tmp.filePath("src/a.txt"), "alpha");
    QByteArray big;
    // 7919 shares no factor with 1000, so the values 0 to 999 come up 20 times each. That makes 20
    // × (10 + 180 + 2700) = 57,800 bytes of varied digits.
    for (int i = 0; i < 20000; ++i)
        big += QByteArray::number(i * 7919 % 1000);
    writeInputFile(tmp.filePath("src/big.bin"), big);
    writeInputFile(tmp.filePath("src/empty"), "");
    const QDateTime stamp(QDate(2021, 3, 4), QTime(5, 6, 8), Qt::LocalTime);
    {
        QFile f(tmp.filePath("src/a.txt"));
        // ReadWrite keeps the contents. Opening with WriteOnly would truncate the file and "alpha"
        // would be lost before it is packed.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }

    ZipArchive writer;
    EXPECT_FALSE(writer.addFileToZip(tmp.filePath("src/a.txt"), "a.txt")) << "no archive open yet";
    ASSERT_TRUE(writer.CreateZipFile2(zipPath()));
    EXPECT_TRUE(writer.addFileToZip(tmp.filePath("src/a.txt"), "a.txt"));
    EXPECT_TRUE(writer.addFileToZip(tmp.filePath("src/big.bin"), "deep/er/big.bin"));
    EXPECT_TRUE(writer.addFileToZip(tmp.filePath("src/empty"), "empty"));
    // Adding a missing file fails without spoiling the archive: closing still succeeds, and the
    // entries added before it are read back below.
    EXPECT_FALSE(writer.addFileToZip(tmp.filePath("src/nothing-here"), "x"));
    EXPECT_TRUE(writer.CloseZipFile2());

    ZipArchive reader;
    ZipRecorder rec;
    reader.setDelegate(rec.delegate(true));
    ASSERT_TRUE(reader.UnzipOpenFile(zipPath()));
    EXPECT_TRUE(reader.UnzipFileTo(out(), false));
    EXPECT_TRUE(reader.UnzipCloseFile());
    EXPECT_TRUE(rec.errors.isEmpty()) << rec.errors.join("; ").toStdString();

    EXPECT_EQ(readFile(out() + "/a.txt"), "alpha");
    EXPECT_EQ(readFile(out() + "/deep/er/big.bin"), big);
    EXPECT_EQ(readFile(out() + "/empty"), "");
    // Zip dates have a resolution of two seconds.
    EXPECT_LE(std::abs(QFileInfo(out() + "/a.txt").lastModified().secsTo(stamp)), 2);
}

TEST_F(ZipArchiveTest, PasswordsFailClearly)
{
    // The platform's zip library can neither decrypt nor write readable
    // encrypted entries: both sides must say so instead of claiming success.
    writeInputFile(tmp.filePath("secret.txt"), "the secret");
    ZipArchive writer;
    // A refused password leaves neither a file nor an open archive behind, so the add below fails
    // just as it does before any archive is created. The same writer can then start again without
    // a password.
    EXPECT_FALSE(writer.CreateZipFile2Password(zipPath(), "s3cret"));
    EXPECT_FALSE(QFile::exists(zipPath()));
    EXPECT_FALSE(writer.addFileToZip(tmp.filePath("secret.txt"), "secret.txt"));

    ASSERT_TRUE(writer.CreateZipFile2Password(zipPath(), QString())) << "an empty password is no password";
    ASSERT_TRUE(writer.addFileToZip(tmp.filePath("secret.txt"), "secret.txt"));
    ASSERT_TRUE(writer.CloseZipFile2());

    ZipArchive reader;
    ZipRecorder rec;
    reader.setDelegate(rec.delegate(true));
    // Opening succeeds even though a password is given. Whether it gets in the way shows at the
    // unpack, where either full success or a reported failure without a file is accepted.
    ASSERT_TRUE(reader.UnzipOpenFilePassword(zipPath(), "s3cret"));
    const bool unpacked = reader.UnzipFileTo(out(), false);
    if (unpacked) { // a library that can decrypt reads plain entries as they are
        EXPECT_EQ(readFile(out() + "/secret.txt"), "the secret");
    } else {
        EXPECT_EQ(rec.errors, QStringList({"Error occurs"}));
        EXPECT_FALSE(QFile::exists(out() + "/secret.txt"));
    }
}

TEST_F(ZipArchiveTest, BackslashNamesUnpackIntoSubfolders)
{
    // Backslashes count as separators, and the trailing one in the first name marks a folder.
    // Otherwise files with backslashes in their names would appear directly in the target.
    makeZip(zipPath(), {{"docs\\", ""}, {"docs\\images\\pic.png", "png"}, {"docs\\index.html", "<html/>"}, {"plain/x.txt", "x"}});
    ZipArchive zip;
    ASSERT_TRUE(zip.UnzipOpenFile(zipPath()));
    EXPECT_TRUE(zip.UnzipFileTo(out(), false));
    EXPECT_EQ(filesBelow(out()), QStringList({"docs", "docs/images", "docs/images/pic.png", "docs/index.html", "plain", "plain/x.txt"}));
    EXPECT_EQ(readFile(out() + "/docs/images/pic.png"), "png");
}

TEST_F(ZipArchiveTest, OverwriteFlagAndDelegate)
{
    makeZip(zipPath(), {{"a.txt", "new"}});
    // The flag decides whether the question is asked, not whether a file may be replaced: with the
    // flag off and no delegate to ask, the file is still overwritten.
    const struct {
        const char *what;
        bool overWrite;
        int delegate; // 0 none, 1 answers yes, 2 answers no
        bool asked;
        QByteArray expected;
    } cases[] = {
        {"flag off, no delegate overwrites", false, 0, false, "new"},
        {"flag off, delegate declines", false, 2, true, "old"},
        {"flag off, delegate agrees", false, 1, true, "new"},
        {"flag on never asks", true, 2, false, "new"},
    };
    for (const auto &c : cases) {
        // Subtracting the array from the address of the current row gives its index, so each row
        // works in a folder of its own, starting with "case-0". This needs the loop variable to be
        // a reference.
        const QString dir = tmp.filePath(QString("case-%1").arg(&c - cases));
        writeInputFile(dir + "/a.txt", "old");
        ZipArchive zip;
        ZipRecorder rec;
        if (c.delegate)
            zip.setDelegate(rec.delegate(c.delegate == 1));
        ASSERT_TRUE(zip.UnzipOpenFile(zipPath()));
        // Declining a replacement is not a failure: the unpack still answers true and the old file
        // stays.
        EXPECT_TRUE(zip.UnzipFileTo(dir, c.overWrite)) << c.what;
        EXPECT_EQ(readFile(dir + "/a.txt"), c.expected) << c.what;
        EXPECT_EQ(!rec.asked.isEmpty(), c.asked) << c.what;
        if (c.asked) {
            // The question carries the full, cleaned path of the target file, not the name of the
            // entry.
            EXPECT_EQ(rec.asked.value(0), QDir::cleanPath(dir + "/a.txt")) << c.what;
        }
    }
}

TEST_F(ZipArchiveTest, EmptyArchiveAnswersNo)
{
    // This minizip refuses to open an archive whose directory starts at byte 0.
    makeZip(zipPath(), {});
    EXPECT_FALSE(ZipArchive().UnzipOpenFile(zipPath()));

    // Behind a prefix (as in a self-extractor) it opens, and the walk finds nothing.
    writeInputFile(tmp.filePath("prefixed.zip"), "PREFIX");
    // CREATEAFTER appends behind the existing contents, so the archive begins at byte 6, after
    // "PREFIX".
    zipFile zf = zipOpen(QFile::encodeName(tmp.filePath("prefixed.zip")).constData(), APPEND_STATUS_CREATEAFTER);
    ASSERT_NE(zf, nullptr);
    ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
    ZipArchive zip;
    ZipRecorder rec;
    zip.setDelegate(rec.delegate(true));
    ASSERT_TRUE(zip.UnzipOpenFile(tmp.filePath("prefixed.zip")));
    EXPECT_FALSE(zip.UnzipFileTo(out(), false));
    // An archive without entries counts as a failed unpack and gives two messages, the specific
    // one first.
    EXPECT_EQ(rec.errors, QStringList({"Failed", "Error occurs"}));
    EXPECT_EQ(filesBelow(out()), QStringList());
}

TEST_F(ZipArchiveTest, EntriesLeavingTheFolderAreSkippedAndReported)
{
    const QString outside = tmp.filePath("outside");
    QDir().mkpath(outside);
    const QByteArray absolute = QFile::encodeName(outside + "/abs.txt");
    // The names climb out directly, through a subfolder, with a backslash, by an absolute path and
    // as a bare "..". For instance, "sub/../../escape2.txt" goes one level down and two up, which
    // lands beside the target folder.
    makeZip(zipPath(), {{"../escape.txt", "bad"},
                        {"sub/../../escape2.txt", "bad"},
                        {"..\\escape3.txt", "bad"},
                        {absolute, "bad"},
                        {"good.txt", "good"},
                        {"..", "bad"}});
    ZipArchive zip;
    ZipRecorder rec;
    zip.setDelegate(rec.delegate(true));
    ASSERT_TRUE(zip.UnzipOpenFile(zipPath()));
    // The answer is false although good.txt arrives, because a skipped entry makes the result
    // incomplete without stopping the walk.
    EXPECT_FALSE(zip.UnzipFileTo(out(), false)) << "entries were lost";
    EXPECT_EQ(filesBelow(out()), QStringList({"good.txt"}));
    EXPECT_EQ(filesBelow(outside), QStringList());
    EXPECT_FALSE(QFile::exists(tmp.filePath("escape.txt")));
    EXPECT_FALSE(QFile::exists(tmp.filePath("escape2.txt")));
    EXPECT_FALSE(QFile::exists(tmp.filePath("escape3.txt")));
    // Five of the six entries are refused, with one message for each.
    EXPECT_EQ(rec.errors.size(), 5) << rec.errors.join("; ").toStdString();
    for (const QString &e : rec.errors)
        EXPECT_TRUE(e.startsWith("Skipped entry")) << e.toStdString();
}

TEST_F(ZipArchiveTest, SymbolicLinkEntriesAreNeverWritten)
{
    // A link entry's data is its target; written out it would point anywhere.
    const QString outside = tmp.filePath("outside");
    QDir().mkpath(outside);
    makeZip(zipPath(),
            {{"link", QFile::encodeName(outside)}, {"sub/link2", "../../outside"}, {"plain.txt", "text"}, {"sub/kept.txt", "kept"}},
            {{"link", kUnixSymbolicLink}, {"sub/link2", kUnixSymbolicLink}, {"plain.txt", kUnixRegularFile}});
    ZipArchive zip;
    ZipRecorder rec;
    zip.setDelegate(rec.delegate(true));
    // The two ordinary entries differ on purpose: plain.txt carries a Unix file mode, while
    // sub/kept.txt has no attributes at all. Both have to unpack beside the refused links.
    ASSERT_TRUE(zip.UnzipOpenFile(zipPath()));
    EXPECT_FALSE(zip.UnzipFileTo(out(), true)) << "the links were not unpacked";
    EXPECT_EQ(filesBelow(out()), QStringList({"plain.txt", "sub", "sub/kept.txt"}));
    EXPECT_EQ(readFile(out() + "/plain.txt"), "text");
    EXPECT_FALSE(QFileInfo(out() + "/link").isSymLink());
    EXPECT_EQ(filesBelow(outside), QStringList());
    ASSERT_EQ(rec.errors.size(), 2) << rec.errors.join("; ").toStdString();
    for (const QString &e : rec.errors)
        EXPECT_TRUE(e.startsWith("Skipped entry") && e.contains("symbolic link")) << e.toStdString();
    // lastError() holds the most recent message, so with several skipped entries the earlier ones
    // reach the delegate alone.
    EXPECT_EQ(zip.lastError(), rec.errors.last());
}

TEST_F(ZipArchiveTest, LinksInsideTheFolderDoNotLeadOut)
{
    const QString outside = tmp.filePath("outside");
    QDir().mkpath(outside);
    QDir().mkpath(out());
    // These links are on disk before the unpack. A name such as "link/evil.txt" contains nothing
    // suspicious, so checking names is not enough; the folders on the way have to be looked at
    // too.
    ASSERT_TRUE(QFile::link(outside, out() + "/link"));
    // The target of this link does not exist. Simply opening dangling.txt for writing would follow
    // the link and create victim.txt outside.
    ASSERT_TRUE(QFile::link(outside + "/victim.txt", out() + "/dangling.txt"));
    makeZip(zipPath(), {{"link/evil.txt", "bad"}, {"link/deeper/evil.txt", "bad"}, {"dangling.txt", "bad"}, {"ok.txt", "ok"}});
    ZipArchive zip;
    ZipRecorder rec;
    zip.setDelegate(rec.delegate(true));
    ASSERT_TRUE(zip.UnzipOpenFile(zipPath()));
    EXPECT_FALSE(zip.UnzipFileTo(out(), true));
    EXPECT_EQ(filesBelow(outside), QStringList());
    EXPECT_EQ(readFile(out() + "/ok.txt"), "ok");
    // Two entries go through the linked folder and one hits the dangling link, so there are three
    // messages, and ok.txt is unpacked in spite of them.
    EXPECT_EQ(rec.errors.size(), 3) << rec.errors.join("; ").toStdString();
}

TEST_F(ZipArchiveTest, UnopenableTargetsAreReportedLeftAloneAndTheWalkGoesOn)
{
    makeZip(zipPath(), {{"blocked", "data"}, {"after.txt", "after"}});
    const QString outside = tmp.filePath("outside.txt");
    writeInputFile(outside, "keep");
    // Each row places an obstacle where the entry "blocked" should go and tells how to recognise
    // it afterwards. Neither the overwrite flag nor a delegate that agrees may cause it to be
    // replaced.
    const struct {
        const char *what;
        std::function<void(const QString &target)> make;
        std::function<bool(const QFileInfo &target)> unchanged;
    } cases[] = {
        {"a folder", [](const QString &t) { QDir().mkpath(t); }, [](const QFileInfo &t) { return t.isDir() && !t.isSymLink(); }},
        {"a link to a file outside", [&](const QString &t) { QFile::link(outside, t); },
         [&](const QFileInfo &t) { return t.isSymLink() && t.symLinkTarget() == outside; }},
        {"a dangling link", [&](const QString &t) { QFile::link(tmp.filePath("nowhere"), t); },
         [](const QFileInfo &t) { return t.isSymLink() && !t.exists(); }},
        // Opening a pipe for writing would wait for a reader forever.
        {"a named pipe", [](const QString &t) { ::mkfifo(QFile::encodeName(t).constData(), 0600); },
         [](const QFileInfo &t) { return t.isFile() == false && t.exists() && !t.isDir(); }},
    };
    for (const auto &c : cases) {
        const QString dir = tmp.filePath(QString("case-%1").arg(&c - cases));
        QDir().mkpath(dir);
        c.make(dir + "/blocked");
        // The obstacle is made once for both rounds, so the second also depends on the first
        // having left it alone. By then after.txt exists and is replaced, with the delegate's
        // consent or by the flag.
        for (const bool overWrite : {false, true}) {
            ZipArchive zip;
            ZipRecorder rec;
            zip.setDelegate(rec.delegate(true));
            ASSERT_TRUE(zip.UnzipOpenFile(zipPath()));
            EXPECT_FALSE(zip.UnzipFileTo(dir, overWrite)) << c.what;
            ASSERT_EQ(rec.errors.size(), 1) << c.what;
            EXPECT_TRUE(rec.errors[0].startsWith("Cannot open")) << rec.errors[0].toStdString();
            EXPECT_TRUE(c.unchanged(QFileInfo(dir + "/blocked"))) << c.what;
            EXPECT_EQ(readFile(dir + "/after.txt"), "after") << c.what;
            EXPECT_EQ(filesBelow(dir), QStringList({"after.txt", "blocked"})) << c.what << ": nothing half-written is left";
        }
    }
    // Checking that the link is still a link would not reveal data written through it, so the file
    // it points to is read as well.
    EXPECT_EQ(readFile(outside), "keep");
}

TEST_F(ZipArchiveTest, InvalidUtf8NamesAreSkipped)
{
    // The bytes FF and FE cannot occur in UTF-8, while C3 A9 is a valid "é". The second entry
    // shows that names beyond ASCII are accepted as such.
    makeZip(zipPath(), {{QByteArray("bad\xff\xfename.txt"), "x"}, {"fine-\xc3\xa9.txt", "y"}});
    ZipArchive zip;
    ZipRecorder rec;
    zip.setDelegate(rec.delegate(true));
    ASSERT_TRUE(zip.UnzipOpenFile(zipPath()));
    EXPECT_FALSE(zip.UnzipFileTo(out(), false));
    EXPECT_EQ(filesBelow(out()), QStringList({QString::fromUtf8("fine-\xc3\xa9.txt")}));
    ASSERT_EQ(rec.errors.size(), 1);
    EXPECT_TRUE(rec.errors[0].contains("UTF-8"));
}

TEST_F(ZipArchiveTest, BrokenArchives)
{
    QByteArray payload;
    // The digits of 0 to 4999 make 18,890 bytes, enough for the compressed data to reach well past
    // the bytes damaged below.
    for (int i = 0; i < 5000; ++i)
        payload += QByteArray::number(i);
    makeZip(zipPath(), {{"a.txt", payload}});
    const QByteArray whole = readFile(zipPath());

    // Cut short: the central directory is gone.
    writeInputFile(tmp.filePath("cut.zip"), whole.left(whole.size() / 2));
    ZipArchive cut;
    EXPECT_FALSE(cut.UnzipOpenFile(tmp.filePath("cut.zip")));
    // Unpacking after a failed open has to answer false as well; the failed open leaves nothing to
    // walk.
    EXPECT_FALSE(cut.UnzipFileTo(out(), false));

    // Not a zip at all.
    writeInputFile(tmp.filePath("junk.zip"), "this is not a zip file");
    EXPECT_FALSE(ZipArchive().UnzipOpenFile(tmp.filePath("junk.zip")));
    EXPECT_FALSE(ZipArchive().UnzipOpenFile(tmp.filePath("missing.zip")));

    // Damaged data inside an intact directory.
    QByteArray damaged = whole;
    // The local header takes 30 bytes and the name "a.txt" another 5, so bytes 60 to 89 lie inside
    // the compressed data. XOR with a value other than zero changes every byte it touches.
    for (int i = 60; i < 90; ++i)
        damaged[i] = char(damaged[i] ^ 0x5a);
    writeInputFile(tmp.filePath("damaged.zip"), damaged);
    ZipArchive zip;
    ZipRecorder rec;
    zip.setDelegate(rec.delegate(true));
    ASSERT_TRUE(zip.UnzipOpenFile(tmp.filePath("damaged.zip")));
    EXPECT_FALSE(zip.UnzipFileTo(out(), false));
    EXPECT_FALSE(rec.errors.isEmpty());
    EXPECT_FALSE(QFile::exists(out() + "/a.txt")) << "a corrupt entry leaves no file";
    EXPECT_EQ(filesBelow(out()), QStringList());

    // An earlier copy survives a corrupt entry meant to replace it.
    writeInputFile(out() + "/a.txt", "earlier copy");
    // Without a delegate both flag values go as far as replacing the file. The old copy must
    // therefore stay intact until the new data has proved good, and no temporary file may remain.
    for (const bool overWrite : {false, true}) {
        ZipArchive again;
        ASSERT_TRUE(again.UnzipOpenFile(tmp.filePath("damaged.zip")));
        EXPECT_FALSE(again.UnzipFileTo(out(), overWrite));
        EXPECT_EQ(readFile(out() + "/a.txt"), "earlier copy");
        EXPECT_EQ(filesBelow(out()), QStringList({"a.txt"}));
    }
}

TEST_F(ZipArchiveTest, ClosingWithoutAnOpenArchive)
{
    ZipArchive zip;
    // The two sides differ: closing a reader that is not open counts as success, closing a writer
    // that is not open does not.
    EXPECT_TRUE(zip.UnzipCloseFile());
    EXPECT_FALSE(zip.CloseZipFile2());
    // The start of 1980, in local time, is the earliest moment the date field of a zip entry can
    // express.
    EXPECT_EQ(ZipArchive::Date1980(), QDateTime(QDate(1980, 1, 1), QTime(0, 0), Qt::LocalTime));
}

TEST_F(ZipArchiveTest, DamagedDirectoriesNeverWriteOutsideOrClaimSuccess)
{
    makeZip(zipPath(), {{"dir/a.txt", "first entry"}, {"b.txt", "second entry"}});
    const QByteArray whole = readFile(zipPath());
    // The central directory and its end record: the part that names and places entries.
    const qsizetype directory = whole.indexOf(QByteArray("PK\x01\x02", 4));
    ASSERT_GT(directory, 0);
    const QString sandbox = tmp.filePath("sandbox");
    int opened = 0;
    // Damages one byte at a time, up to the end of the file. 0 and 0xFF push lengths, counts and
    // offsets to their extremes, while the slash and the dot can turn a name into a path.
    for (qsizetype at = directory; at < whole.size(); ++at) {
        for (const char value : {'\x00', '\xff', '/', '.'}) {
            // Writing the value already there would leave the archive whole, and that case would
            // say nothing about damage.
            if (whole[at] == value)
                continue;
            QByteArray damaged = whole;
            damaged[at] = value;
            writeInputFile(tmp.filePath("damaged.zip"), damaged);
            // The target lies one level below the sandbox, so an entry that climbs a single level
            // still lands where the check finds it.
            const QString target = sandbox + "/out";
            QDir(sandbox).removeRecursively();
            QDir().mkpath(target);
            ZipArchive zip;
            ZipRecorder rec;
            zip.setDelegate(rec.delegate(true));
            // Refusing the archive at opening is an accepted outcome; the checks below concern
            // those that open.
            if (!zip.UnzipOpenFile(tmp.filePath("damaged.zip")))
                continue;
            ++opened;
            const bool answer = zip.UnzipFileTo(target, false);
            const QString where = QString("byte %1 set to %2").arg(at).arg(int(uchar(value)));
            // The filter keeps paths other than "out" itself and those below it. A neighbour such
            // as "outside" is caught too, because "out" must be followed by a slash or the end.
            EXPECT_EQ(filesBelow(sandbox).filter(QRegularExpression("^(?!out(/|$))")), QStringList()) << where.toStdString();
            // Answer and messages have to agree: success means no message, and failure means at
            // least one.
            if (answer) {
                EXPECT_TRUE(rec.errors.isEmpty()) << where.toStdString() << ": " << rec.errors.join("; ").toStdString();
            } else {
                EXPECT_FALSE(rec.errors.isEmpty()) << where.toStdString() << ": a failed walk says why";
            }
        }
    }
    EXPECT_GT(opened, 0) << "some damage is only found while walking";
}

namespace {
// An archive of a few kilobytes that unpacks to megabytes of zeros, after
// entries that replace files, create folders and fill a folder already there.
class ZipLimitsTest : public ZipArchiveTest {
protected:
    void SetUp() override
    {
        makeZip(zipPath(), entries);
        // Adds up the unpacked data, 8,388,653 bytes in all. Both copies of readme.txt count,
        // although the second replaces the first.
        for (const auto &[name, data] : entries)
            bytes += data.size();
    }

    // What the target folder holds before an unpack.
    void fill(const QString &dir) const
    {
        // No entry names keep.txt or existing/old.txt, so they have to survive any unpack. The
        // other three files are replaced, and a stopped unpack has to bring them back.
        writeInputFile(dir + "/keep.txt", "mine");
        writeInputFile(dir + "/readme.txt", "earlier readme");
        // Mode 0640 serves as a recognisable setting, which the tests expect to find after a
        // replacement as well as after an undone unpack.
        QFile::setPermissions(dir + "/readme.txt", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        writeInputFile(dir + "/zeros.bin", "earlier zeros");
        writeInputFile(dir + "/after.txt", "earlier after");
        writeInputFile(dir + "/existing/old.txt", "old");
    }

    // The order matters. Files are replaced and folders created before zeros.bin passes a low byte
    // limit, and readme.txt comes twice, so undoing has to restore the copy from before the
    // unpack, not the archive's first one. The last entry reveals whether the walk went on.
    const Entries entries = {
        {"readme.txt", "from the archive"},
        {"new/deeper/", ""},
        {"new/deeper/note.txt", "note"},
        {"implied/x.txt", "x"},
        {"existing/inside.txt", "inside"},
        {"readme.txt", "a second copy"},
        {"zeros.bin", QByteArray(8 << 20, '\0')},
        {"after.txt", "after"},
    };
    qint64 bytes = 0; // the data of all entries
    // Every entry, and the folders no entry names ("new" and "implied") when
    // unpacking into a folder made by fill().
    const int entryCount = int(entries.size()) + 2;
};
} // namespace

TEST_F(ZipLimitsTest, PassingALimitStopsAndLeavesTheFolderAsItWas)
{
    // The archive itself is far smaller than the lowest byte limit used below, so a limit can be
    // passed only by counting unpacked data.
    ASSERT_LT(QFileInfo(zipPath()).size(), 64 * 1024);
    const qint64 defaultBytes = ZipArchive::DefaultMaximumUnzipBytes;
    const int defaultEntries = ZipArchive::DefaultMaximumUnzipEntries;
    const struct {
        const char *what;
        qint64 maximumBytes;
        int maximumEntries;
        bool folderExists;
        QString named;     // how the error names the limit
        bool stopsEarly;   // the limit is passed before the last entry
    } cases[] = {
        {"bytes past a low limit", 1 << 20, defaultEntries, true, "1 MiB", true},
        {"one byte more than allowed", bytes - 1, defaultEntries, true, QString::number(bytes - 1), false},
        {"entries past a low limit", defaultBytes, 5, true, "5 files and folders", true},
        {"one entry more than allowed", defaultBytes, entryCount - 1, true,
         QString("%1 files and folders").arg(entryCount - 1), false},
        {"bytes, into a folder that did not exist", 1 << 20, defaultEntries, false, "1 MiB", true},
        {"entries, into a folder that did not exist", defaultBytes, 5, false, "5 files and folders", true},
        {"no entries at all", defaultBytes, 0, false, "0 files and folders", true},
    };
    // With one byte too few, 8,388,652 are allowed and 8,388,648 are used before after.txt, so its
    // 5 bytes pass the limit. With a limit of 5 entries, new, new/deeper and implied count beside
    // the files, and implied/x.txt is already the sixth.
    for (const auto &c : cases) {
        for (const bool overWrite : {false, true}) {
            const QString dir = tmp.filePath(QString("case-%1-%2").arg(&c - cases).arg(overWrite));
            if (c.folderExists)
                fill(dir);
            const QStringList before = snapshot(dir);
            // Lists the whole temporary folder, so a file set aside next to the target rather than
            // inside it would be noticed too.
            const QStringList beside = filesBelow(tmp.path());

            ZipArchive zip;
            ZipRecorder rec;
            zip.setDelegate(rec.delegate(true));
            zip.setUnzipLimits(c.maximumBytes, c.maximumEntries);
            ASSERT_TRUE(zip.UnzipOpenFile(zipPath()));
            EXPECT_FALSE(zip.UnzipFileTo(dir, overWrite)) << c.what;

            EXPECT_EQ(snapshot(dir), before) << c.what;
            EXPECT_EQ(filesBelow(tmp.path()), beside) << c.what;
            // Reaching a limit gives a single message, the same one that lastError() returns.
            EXPECT_EQ(rec.errors, QStringList({zip.lastError()})) << c.what;
            EXPECT_TRUE(zip.lastError().contains("more than " + c.named)) << zip.lastError().toStdString();
            EXPECT_TRUE(zip.lastError().contains("nothing of it was kept")) << zip.lastError().toStdString();
            // The question about after.txt can arise only where fill() has put such a file, so
            // rows without a folder are left out.
            if (c.stopsEarly && c.folderExists) {
                EXPECT_FALSE(rec.asked.contains(QDir::cleanPath(dir + "/after.txt"))) << c.what << ": the unpack went on";
            }
        }
    }
}

TEST_F(ZipLimitsTest, AnArchiveWithinTheLimitsUnpacksWhole)
{
    std::map<QString, QByteArray> expected; // a later entry of the same name wins
    for (const auto &[name, data] : entries)
        if (!name.endsWith('/'))
            expected[QString::fromUtf8(name)] = data;
    auto unpackedWhole = [&](const QString &dir) {
        for (const auto &[name, data] : expected)
            EXPECT_EQ(readFile(dir + "/" + name), data) << name.toStdString();
        // These files are named by no entry, so unpacking into a folder must not clear what it
        // already holds.
        EXPECT_EQ(readFile(dir + "/keep.txt"), "mine");
        EXPECT_EQ(readFile(dir + "/existing/old.txt"), "old");
        EXPECT_EQ(filesBelow(dir),
                  QStringList({"after.txt", "existing", "existing/inside.txt", "existing/old.txt", "implied", "implied/x.txt",
                               "keep.txt", "new", "new/deeper", "new/deeper/note.txt", "readme.txt", "zeros.bin"}))
            << "nothing kept aside is left";
        struct stat replaced;
        // stat() gives the plain mode bits, and the mask removes the file type, leaving the 0640
        // that fill() set.
        ASSERT_EQ(::stat(QFile::encodeName(dir + "/readme.txt").constData(), &replaced), 0);
        EXPECT_EQ(replaced.st_mode & 07777, 0640u) << "a replaced file keeps its permissions";
    };

    const struct {
        const char *what;
        qint64 maximumBytes;
        int maximumEntries;
    } cases[] = {
        {"the default limits", ZipArchive::DefaultMaximumUnzipBytes, ZipArchive::DefaultMaximumUnzipEntries},
        {"limits the archive just fits", bytes, entryCount},
    };
    for (const auto &c : cases) {
        // The limits hold for each unpack on its own, not for all of them together.
        ZipArchive zip;
        ZipRecorder rec;
        zip.setDelegate(rec.delegate(true));
        zip.setUnzipLimits(c.maximumBytes, c.maximumEntries);
        ASSERT_TRUE(zip.UnzipOpenFile(zipPath()));
        // Both rounds use the same open archive, so an unpack has to start again from the first
        // entry as well as with fresh counts.
        for (const char *round : {"first", "second"}) {
            const QString dir = tmp.filePath(QString("case-%1-%2").arg(&c - cases).arg(round));
            fill(dir);
            EXPECT_TRUE(zip.UnzipFileTo(dir, false)) << c.what << ", " << round;
            EXPECT_EQ(zip.lastError(), QString()) << c.what;
            unpackedWhole(dir);
        }
        EXPECT_TRUE(rec.errors.isEmpty()) << rec.errors.join("; ").toStdString();
    }

    // A wrapper that stopped at a limit unpacks whole once the limits allow it.
    ZipArchive zip;
    zip.setUnzipLimits(1 << 20, 5);
    ASSERT_TRUE(zip.UnzipOpenFile(zipPath()));
    fill(out());
    EXPECT_FALSE(zip.UnzipFileTo(out(), true));
    EXPECT_FALSE(zip.lastError().isEmpty());
    zip.setUnzipLimits(bytes, entryCount);
    // Neither fill() nor a new opening comes between the two attempts. The comparison below,
    // including the permissions of readme.txt, therefore also depends on the stopped unpack having
    // put everything back.
    EXPECT_TRUE(zip.UnzipFileTo(out(), true));
    EXPECT_EQ(zip.lastError(), QString());
    unpackedWhole(out());
}

TEST_F(ZipArchiveTest, ByDefaultAnUnpackHoldsTenThousandEntries)
{
    // The two counts lie on either side of the default limit. One entry too many leaves nothing at
    // all, not the first ten thousand.
    for (const int count : {10000, 10001}) {
        Entries many;
        // The entries are empty so that the byte limit plays no part, and five digits give them
        // distinct names from f00000 to f10000.
        for (int i = 0; i < count; ++i)
            many.emplace_back(QString("f%1").arg(i, 5, 10, QLatin1Char('0')).toUtf8(), QByteArray());
        const QString archive = tmp.filePath(QString("%1.zip").arg(count));
        makeZip(archive, many);
        const QString dir = tmp.filePath(QString("out-%1").arg(count));
        ZipArchive zip;
        ASSERT_TRUE(zip.UnzipOpenFile(archive));
        EXPECT_EQ(zip.UnzipFileTo(dir, false), count == 10000) << count;
        EXPECT_EQ(filesBelow(dir).size(), count == 10000 ? count : 0) << count;
    }
}
