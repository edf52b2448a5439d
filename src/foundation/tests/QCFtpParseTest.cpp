/*
 * Feeds single lines of FTP directory listings to ftpparse and checks the record it fills: folder
 * and file flags, size, time and name. One table holds lines the parser must accept, in EPLF,
 * UNIX, NetPresenz, NetWare, VMS and MS-DOS form, and another holds lines it must refuse. Further
 * tests cover the length argument and the month and date helpers. Tests that depend on guessing a
 * missing year freeze the clock first.
 */
#include "foundation/QCFtpParse.h"

#include "platform/Clock.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
// Months count from 1 here, as in QDate, while getmonth and totai count from 0: totai(2000, 1, 29)
// is checked against utc(2000, 2, 29).
time_t utc(int y, int mo, int d, int h = 0, int mi = 0)
{
    return time_t(QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC).toSecsSinceEpoch());
}

// The record gives a pointer and a length, and the name may end in mid-line: "CORE" is followed by
// ".DIR;1". The accessors therefore build their strings from both values and never rely on a
// terminator.
struct Parsed {
    int ok;
    struct ftpparse fp;
    std::string name() const { return std::string(fp.name ? fp.name : "", size_t(fp.nameLength)); }
    std::string id() const { return std::string(fp.id ? fp.id : "", size_t(fp.idLength)); }
};

// `line` must outlive the answer: the record points into it.
Parsed parse(const std::string &line)
{
    Parsed p;
    p.ok = ftpparse(&p.fp, line.data(), int(line.size()));
    return p;
}

// Listing lines with a time of day carry no year, so the expected years hold only for this
// "today". A test that expects a guessed year must call this before parsing.
void freezeClock()
{
    // Wednesday 9 December 2026, noon UTC.
    Clock::setOverride([] { return QDateTime(QDate(2026, 12, 9), QTime(12, 0), Qt::UTC); });
}
} // namespace

TEST(QCFtpParse, RecognisedLines)
{
    freezeClock();
    // In these rows timeKind is 1 for the EPLF seconds count, 2 where the line gives hour and
    // minute, and 3 where it gives only a date. A sizeKind of 0 means no size is reported, as for
    // VMS lines and <DIR>. The link row sets both folder and file, since the line doesn't say what
    // the target is, and its name stops before the arrow.
    const struct {
        const char *line;
        const char *name;
        int folder, file, sizeKind;
        long size;
        int timeKind;
        time_t time;
    } cases[] = {
        // EPLF
        {"+i12.345,m1000000000,r,s280,\tdjb.html", "djb.html", 0, 1, 1, 280, 1, 1000000000},
        {"+/,m825718503,\t514", "514", 1, 0, 0, 0, 1, 825718503},
        // UNIX with owner and group, a time of day: the year is guessed (within 350 days back)
        {"-rw-r--r--   1 root     other        531 Jan 29 03:26 README", "README", 0, 1, 1, 531, 2, utc(2026, 1, 29, 3, 26)},
        {"dr-xr-xr-x   2 root     other        512 Apr  8  1994 etc", "etc", 1, 0, 1, 512, 3, utc(1994, 4, 8)},
        {"dr-xr-xr-x   2 root     512 Apr  8  1994 etc", "etc", 1, 0, 1, 512, 3, utc(1994, 4, 8)},
        {"-rw-r--r--   1 u g 7 Dec 20 10:00 future", "future", 0, 1, 1, 7, 2, utc(2026, 12, 20, 10, 0)},
        {"-rw-r--r--   1 u g 7 Dec  1 9:05 one digit hour", "one digit hour", 0, 1, 1, 7, 2, utc(2026, 12, 1, 9, 5)},
        {"lrwxrwxrwx   1 root     other          7 Jan 25 00:17 bin -> usr/bin", "bin", 1, 1, 1, 7, 2, utc(2026, 1, 25, 0, 17)},
        // NetPresenz: the word "folder" stands for two columns
        {"dr-xr-xr-x               folder        2 May 10  1996 network", "network", 1, 0, 1, 2, 3, utc(1996, 5, 10)},
        {"-------r--         326  1391972  1392298 Nov 22  1995 MegaPhone.sit", "MegaPhone.sit", 0, 1, 1, 1392298, 3, utc(1995, 11, 22)},
        // NetWare
        {"d [R----F--] supervisor            512       Jan 16 18:53    login", "login", 1, 0, 1, 512, 2, utc(2026, 1, 16, 18, 53)},
        {"- [R----F--] rhesus             214059       Oct 20 15:27    cx.exe", "cx.exe", 0, 1, 1, 214059, 2, utc(2026, 10, 20, 15, 27)},
        // VMS
        {"CORE.DIR;1      1  8-SEP-1996 16:09 [SYSTEM] (RWE,RWE,RE,RE)", "CORE", 1, 0, 0, 0, 2, utc(1996, 9, 8, 16, 9)},
        {"00README.TXT;1      2 30-DEC-1996 17:44 [SYSTEM] (RWED,RWED,RE,RE)", "00README.TXT", 0, 1, 0, 0, 2, utc(1996, 12, 30, 17, 44)},
        // MS-DOS
        {"04-27-00  09:09PM       <DIR>          licensed", "licensed", 1, 0, 0, 0, 2, utc(2000, 4, 27, 21, 9)},
        {"07-18-00  10:16AM                 1123 readme.txt", "readme.txt", 0, 1, 1, 1123, 2, utc(2000, 7, 18, 10, 16)},
        {"11-02-98  12:05AM                   40 midnight.txt", "midnight.txt", 0, 1, 1, 40, 2, utc(1998, 11, 2, 0, 5)},
        {"01-02-2003  12:30PM                   1 noon", "noon", 0, 1, 1, 1, 2, utc(2003, 1, 2, 12, 30)},
    };
    for (const auto &c : cases) {
        // A named string keeps the buffer alive for the checks below, which read the name through
        // p.fp.
        const std::string line = c.line;
        const Parsed p = parse(line);
        // Stops the test at a refused line, because the remaining fields would hold no answer to
        // compare.
        ASSERT_EQ(p.ok, 1) << c.line;
        EXPECT_EQ(p.name(), c.name) << c.line;
        EXPECT_EQ(p.fp.mayBeFolder, c.folder) << c.line;
        EXPECT_EQ(p.fp.mayBeFile, c.file) << c.line;
        EXPECT_EQ(p.fp.sizeKind, c.sizeKind) << c.line;
        EXPECT_EQ(p.fp.size, c.size) << c.line;
        EXPECT_EQ(p.fp.timeKind, c.timeKind) << c.line;
        EXPECT_EQ(p.fp.time, c.time) << c.line << " got " << QDateTime::fromSecsSinceEpoch(p.fp.time, Qt::UTC).toString(Qt::ISODate).toStdString();
    }
}

TEST(QCFtpParse, EplfIdentifierPointsIntoTheLine)
{
    const std::string line = "+i12.345,m1000000000,r,s280,\tdjb.html";
    const Parsed p = parse(line);
    ASSERT_EQ(p.ok, 1);
    EXPECT_EQ(p.fp.idKind, FtpIdFull);
    EXPECT_EQ(p.id(), "12.345");
    // Compares addresses, not text. The tab is at offset 28 of this line, so the name must start
    // at offset 29 of the same buffer.
    EXPECT_EQ(p.fp.name, line.data() + line.find('\t') + 1) << "names are not copied";
}

TEST(QCFtpParse, RejectedLines)
{
    freezeClock();
    const char *cases[] = {
        "",
        "+",
        "x",
        "+i1,m2,r no tab",
        "total 14",
        "-rw-r--r--   1 root     other        531 Jan 29",        // ends inside the date fields
        "-rw-r--r--   1 root     other        531 Jan 29 03:26",  // no name
        "-rw-r--r--   1 root     other        531 Jan 29 03:26 ",
        "-rw-r--r--   1 root     other        531 Jan 29 032 x", // a time field too short
        "-rw-r--r--   1 root     other        531 Jan xx 03:26 x",
        "-rw-r--r--   1 root     other        531 Jan 29 27:99 x",
        "CORE.DIR;1      1  8-XYZ-1996 16:09 [SYSTEM]",
        "CORE.DIR;1",
        "NAME;1   1  8-SEP-19",
        "04-27-00  09:09       <DIR>          no meridiem",
        "04-27-00  09:09PM       <DIR>",
        "13-27-00  09:09PM       <DIR>          bad month",
        "04-27-00  09:09PM       12x          bad size",
        "4",
        "garbage line without structure",
        "\xff\xfe\x01\x02 binary",
    };
    for (const char *line : cases) {
        struct ftpparse fp;
        // Fills the record with a non-zero pattern, so the null name and zero length below can
        // only come from the parser clearing it.
        std::memset(&fp, 0x5a, sizeof fp);
        EXPECT_EQ(ftpparse(&fp, line, int(std::strlen(line))), 0) << line;
        EXPECT_EQ(fp.name, nullptr) << "a rejected line leaves a cleared record: " << line;
        EXPECT_EQ(fp.nameLength, 0) << line;
    }
    EXPECT_EQ(ftpparse(nullptr, "x", 1), 0);
    struct ftpparse fp;
    // The length of 10 claims there is text, so the null line itself has to be noticed before
    // anything is read.
    EXPECT_EQ(ftpparse(&fp, nullptr, 10), 0);
}

TEST(QCFtpParse, LengthBoundsTheLine)
{
    const std::string line = "04-27-00  09:09PM       <DIR>          licensed and more";
    const Parsed p = [&] {
        Parsed r;
        // The length ends right after "licensed". Names may contain spaces, as "one digit hour"
        // does, so without this bound the name would run on to "licensed and more".
        r.ok = ftpparse(&r.fp, line.data(), int(line.find(" and")));
        return r;
    }();
    ASSERT_EQ(p.ok, 1);
    EXPECT_EQ(p.name(), "licensed");
}

TEST(QCFtpParse, Helpers)
{
    const struct {
        const char *text;
        // Month numbers start at 0, case is ignored, and exactly three letters are needed: both
        // "june" and "ja" give -1.
        int month;
    } months[] = {{"jan", 0}, {"FEB", 1}, {"mAr", 2}, {"Dec", 11}, {"june", -1}, {"ja", -1}, {"xyz", -1}};
    for (const auto &m : months)
        EXPECT_EQ(getmonth(m.text, int(std::strlen(m.text))), m.month) << m.text;

    EXPECT_EQ(totai(1970, 0, 1), 0);
    EXPECT_EQ(totai(2000, 1, 29), utc(2000, 2, 29));
    // 2100 is not a leap year, so 1 March comes directly after 28 February.
    EXPECT_EQ(totai(2100, 2, 1), utc(2100, 3, 1));
    // Days before 1970 count downwards: 31 December 1969 is one day, or 86400 seconds, below zero.
    EXPECT_EQ(totai(1969, 11, 31), -86400);

    freezeClock();
    EXPECT_EQ(guesstai(11, 9), utc(2026, 12, 9)) << "today";
    EXPECT_EQ(guesstai(0, 5), utc(2026, 1, 5));
    // From 25 December 2025 to 9 December 2026 is 365 - 16 = 349 days, still inside the 350
    // allowed, so the past year is chosen.
    EXPECT_EQ(guesstai(11, 25), utc(2025, 12, 25)) << "349 days back";
    EXPECT_EQ(guesstai(11, 20), utc(2026, 12, 20)) << "354 days back is too far: taken as ahead";
}
