#include "foundation/QCError.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace {
QDateTime at(int seconds)
{
    return QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC).addSecs(seconds);
}
} // namespace

TEST(QCError, UserInfoWithMessageLeavesOutNilArguments)
{
    EXPECT_TRUE(QCError::userInfoWithMessage(QString(), QVariant()).isEmpty());
    const QVariantMap both = QCError::userInfoWithMessage("Could not rename", QString("/a/b"));
    EXPECT_EQ(both.value(QCErrorMessageKey).toString(), "Could not rename");
    EXPECT_EQ(both.value(QCErrorItemKey).toString(), "/a/b");
    EXPECT_FALSE(QCError::userInfoWithMessage(QString(), QString("x")).contains(QCErrorMessageKey));
}

TEST(QCError, WrappingMergesUserInfoAndStampsTheDate)
{
    Clock::setOverride([] { return at(0); });
    const QCError plain(NSURLErrorDomain, QCURLErrorNetworkConnectionLost,
                        {{QCErrorMessageKey, "from the network"}, {QCErrorDateKey, at(-500)}, {"other", 7}});

    const struct {
        const char *what;
        QVariantMap additional;
        QString expectedMessage;
    } cases[] = {
        {"no additional info keeps the message", {}, "from the network"},
        {"additional message wins", QCError::userInfoWithMessage("Could not move", QVariant()), "Could not move"},
    };
    for (const auto &c : cases) {
        const QCError e = QCError::errorWithError(plain, c.additional, 1);
        EXPECT_EQ(e.domain(), NSURLErrorDomain) << c.what;
        EXPECT_EQ(e.code(), -1005) << c.what;
        EXPECT_EQ(e.errorLevel(), 1) << c.what;
        EXPECT_EQ(e.message(), c.expectedMessage) << c.what;
        EXPECT_EQ(e.date(), at(0)) << c.what;
        EXPECT_EQ(e.userInfo().value("other").toInt(), 7) << c.what;
    }

    // Two wrappings at different moments differ only in date (and level).
    const QCError first = QCError::errorWithError(plain, {}, 0);
    Clock::setOverride([] { return at(60); });
    QCError second = QCError::errorWithError(first, {}, 1);
    EXPECT_EQ(second.date(), at(60));
    EXPECT_EQ(second.message(), first.message());
    EXPECT_NE(second, first);
    second.setErrorLevel(0);
    QVariantMap info = second.userInfo();
    info.insert(QCErrorDateKey, at(0));
    EXPECT_EQ(QCError(second.domain(), second.code(), info, 0), first);
}

TEST(QCError, NullAndDescriptions)
{
    EXPECT_TRUE(QCError().isNull());
    EXPECT_FALSE(static_cast<bool>(QCError()));
    EXPECT_EQ(QCError("D", 4, {{NSLocalizedDescriptionKey, "desc"}}).localizedDescription(), "desc");
    EXPECT_EQ(QCError("D", 4, {{QCErrorMessageKey, "msg"}, {NSLocalizedDescriptionKey, "desc"}}).localizedDescription(), "msg");
    EXPECT_TRUE(QCError("Dom", 42).localizedDescription().contains("42"));
    EXPECT_FALSE(QCError("Dom", 42).date().isValid());
}

TEST(QCError, PacksToPlainDataAndBack)
{
    Clock::setOverride([] { return at(0); });
    QObject proxy;
    const QCError original = QCError::errorWithError(
        QCError("com.example.Domain", 412, {{"reason", "etag mismatch"}, {"count", 3}, {NSUnderlyingErrorKey, QVariant::fromValue(QCError("x", 1))}}),
        QCError::userInfoWithMessage("Could not rename", QVariant::fromValue(&proxy)), 1);

    const QVariantMap packed = original.packToDictionary();
    EXPECT_EQ(packed.value("errorLevel").toInt(), 1);
    EXPECT_EQ(packed.value("date").toDateTime(), at(0));
    EXPECT_EQ(packed.value("message").toString(), "Could not rename");
    EXPECT_EQ(packed.value("domain").toString(), "com.example.Domain");
    EXPECT_EQ(packed.value("code").toInt(), 412);
    const QVariantMap info = packed.value("userInfo").toMap();
    EXPECT_EQ(info.value("reason").toString(), "etag mismatch");
    EXPECT_FALSE(info.contains(QCErrorItemKey)) << "objects stay behind";
    EXPECT_FALSE(info.contains("count"));
    EXPECT_FALSE(info.contains(NSUnderlyingErrorKey));

    Clock::setOverride([] { return at(30); });
    const QCError back = QCError::fromPackedDictionary(packed, QString("my item"));
    EXPECT_EQ(back.domain(), "com.example.Domain");
    EXPECT_EQ(back.code(), 412);
    EXPECT_EQ(back.errorLevel(), 1);
    EXPECT_EQ(back.message(), "Could not rename");
    EXPECT_EQ(back.item().toString(), "my item");
    EXPECT_EQ(back.date(), at(30)) << "the packed date is not read back";

    const QCError bare = QCError::fromPackedDictionary({{"domain", "D"}});
    EXPECT_EQ(bare.errorLevel(), 0);
    EXPECT_EQ(bare.code(), 0);
    EXPECT_TRUE(bare.message().isEmpty());
}
