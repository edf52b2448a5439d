#include "foundation/QCConversionUtilities.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace {

using CU = QCConversionUtilities;

class QCConversionUtilitiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        now = QDateTime(QDate(2010, 7, 31), QTime(15, 30, 20));
        Clock::setOverride([this] { return now; });
    }
    static QDateTime at(int year, int month, int day, int hour, int minute, int second = 0)
    {
        return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
    }
    QDateTime now;
};

} // namespace

TEST_F(QCConversionUtilitiesTest, DayWordsAndDates)
{
    struct Case {
        QDateTime date;
        const char *description;
        const char *compacted;
    };
    const Case cases[] = {
        {at(2010, 7, 31, 0, 0), "Today", "Today at 12:00 AM"},
        {at(2010, 7, 31, 9, 5, 59), "Today", "Today at 09:05 AM"},
        {at(2010, 7, 31, 15, 30, 50), "Today", "Today at 03:30 PM"}, // the same minute as now
        {at(2010, 7, 30, 15, 30, 20), "Yesterday", "Yesterday at 03:30 PM"},
        {at(2010, 7, 30, 23, 59), "Yesterday", "Yesterday at 11:59 PM"},
        {at(2010, 7, 30, 0, 1), "Yesterday", "Yesterday at 12:01 AM"},
        {at(2010, 7, 29, 15, 30), "July 29, 2010", "July 29, 2010 03:30 PM"},
        {at(2010, 7, 9, 8, 0), "July 9, 2010", "July 9, 2010 08:00 AM"},
        {at(2010, 7, 31, 18, 0), "July 31, 2010", "July 31, 2010 06:00 PM"}, // later today
        {at(2011, 7, 31, 10, 0), "July 31, 2011", "July 31, 2011 10:00 AM"},
        {at(2009, 7, 30, 10, 0), "July 30, 2009", "July 30, 2009 10:00 AM"}, // a year and a day back
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CU::dateDescriptionFromDate(c.date), QString::fromLatin1(c.description)) << c.date.toString().toStdString();
        EXPECT_EQ(CU::convertDateToCompactedString(c.date), QString::fromLatin1(c.compacted)) << c.date.toString().toStdString();
    }
    EXPECT_EQ(CU::descriptionFromDate(at(2010, 7, 31, 1, 0), QStringLiteral("heute"), QStringLiteral("gestern")), QStringLiteral("heute"));
    EXPECT_EQ(CU::descriptionFromDate(at(2010, 7, 30, 1, 0), QStringLiteral("heute"), QStringLiteral("gestern")), QStringLiteral("gestern"));
}

TEST_F(QCConversionUtilitiesTest, YesterdayComparesTheWholeDateAcrossTheYearsEnd)
{
    now = at(2011, 1, 1, 10, 0);
    EXPECT_EQ(CU::dateDescriptionFromDate(at(2010, 12, 31, 10, 0)), QStringLiteral("Yesterday"));
    EXPECT_EQ(CU::dateDescriptionFromDate(at(2009, 12, 31, 10, 0)), QStringLiteral("December 31, 2009"));
    EXPECT_EQ(CU::dateDescriptionFromDate(at(2011, 1, 1, 9, 0)), QStringLiteral("Today"));
}

TEST_F(QCConversionUtilitiesTest, TimeOfDay)
{
    EXPECT_EQ(CU::timeDescriptionFromTime(at(2001, 2, 3, 0, 7)), QStringLiteral("12:07 AM"));
    EXPECT_EQ(CU::timeDescriptionFromTime(at(2001, 2, 3, 13, 45)), QStringLiteral("01:45 PM"));
}

TEST_F(QCConversionUtilitiesTest, CompactedTextWithAPrefix)
{
    const QString modified = QStringLiteral("Modified");
    EXPECT_EQ(CU::convertDateToCompactedStringPrefix(at(2010, 7, 31, 9, 5), modified), QStringLiteral("Modified today at 9:05 AM"));
    EXPECT_EQ(CU::convertDateToCompactedStringPrefix(at(2010, 7, 30, 21, 5), modified), QStringLiteral("Modified yesterday at 9:05 PM"));
    EXPECT_EQ(CU::convertDateToCompactedStringPrefix(at(2010, 7, 29, 12, 0), modified), QStringLiteral("Modified on July 29, 2010 at 12:00 PM"));
    EXPECT_EQ(CU::convertDateToCompactedStringPrefix(at(2010, 7, 31, 9, 5), QStringLiteral("Saved ")), QStringLiteral("Saved today at 9:05 AM"));
}

TEST_F(QCConversionUtilitiesTest, DurationTexts)
{
    const std::pair<double, const char *> cases[] = {
        {0, "0 seconds"},
        {59.9, "59 seconds"},
        {60, "1 minutes"},
        {90, "1 minutes"},
        {3599, "59 minutes"},
        {3600, "1 hours"},
        {7200, "2 hours"},
        {-5, "0 seconds"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(CU::timeToString(seconds), QString::fromLatin1(text)) << seconds;
}

TEST_F(QCConversionUtilitiesTest, DataSizeTextsRoundUpBelowGigabytes)
{
    const std::pair<double, const char *> cases[] = {
        {0, "0 bytes"},
        {1024, "1024 bytes"},
        {1025, "2 KB"},
        {1536, "2 KB"},
        {1048577, "2 MB"},
        {1073741823, "1024 MB"},
        {1073741824, "1.0 GB"},
        {1610612736, "1.5 GB"},
    };
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(CU::dataSizeToString(bytes), QString::fromLatin1(text)) << bytes;
}
