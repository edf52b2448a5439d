/*
 * Feeds single lines in the format of /proc/self/mountinfo to the parser: the fields of a whole
 * line must come out with octal escapes decoded, and lines lacking a part must give no entry.
 */
#include "platform/MountTable.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <optional>

TEST(MountTableTest, ParsesMountTableLines)
{
    // The optional fields before the lone dash (here master:1 and shared:2) may vary in number;
    // type and source follow the dash. \134 is a backslash, \040 a space and \011 a tab.
    const std::optional<MountEntry> entry = MountTable::parseLine(
        "36 35 98:0 /my\\134dir /mnt/a\\040b\\011c rw,noatime master:1 shared:2 - ext3 /dev/root rw,errors=continue\n");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->mountId, 36);
    EXPECT_EQ(entry->parentId, 35);
    EXPECT_EQ(entry->device, QStringLiteral("98:0"));
    EXPECT_EQ(entry->root, QStringLiteral("/my\\dir"));
    EXPECT_EQ(entry->mountPoint, QStringLiteral("/mnt/a b\tc"));
    EXPECT_EQ(entry->type, QStringLiteral("ext3"));
    EXPECT_EQ(entry->source, QStringLiteral("/dev/root"));
    EXPECT_FALSE(entry->isFuse());
    for (const QByteArray &line : {QByteArray(), QByteArray("36 35 98:0 / /mnt rw"), QByteArray("x 35 98:0 / /mnt rw - ext3 /dev/root rw"),
                                   QByteArray("36 35 98:0 / /mnt rw - ext3")}) {
        SCOPED_TRACE(line.constData());
        EXPECT_FALSE(MountTable::parseLine(line).has_value());
    }
    // An unfinished escape is kept as it stands.
    EXPECT_EQ(MountTable::unescapeField("/a\\04"), QStringLiteral("/a\\04"));
}
