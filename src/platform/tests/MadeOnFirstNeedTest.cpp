// A part made on first need, copied with the object that holds it: a copy
// has a part only when the original had one, and its own, never shared.
#include "platform/MadeOnFirstNeed.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <utility>

TEST(MadeOnFirstNeed, ACopyHasAPartOfItsOwnOnlyWhenTheOriginalHadOne)
{
    MadeOnFirstNeed<QStringList> none;
    MadeOnFirstNeed<QStringList> copyOfNone(none);
    EXPECT_FALSE(copyOfNone);
    EXPECT_TRUE(copyOfNone.soFar().isEmpty());

    MadeOnFirstNeed<QStringList> made;
    made.toChange() << QStringLiteral("a") << QStringLiteral("b");
    MadeOnFirstNeed<QStringList> copy(made);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.operator->(), made.operator->());
    copy.toChange().append(QStringLiteral("c"));
    EXPECT_EQ(made.soFar(), (QStringList {QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(copy.soFar(), (QStringList {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));

    // Assigned over: the part goes, or becomes a copy of the other's.
    copy = none;
    EXPECT_FALSE(copy);
    copy = made;
    EXPECT_EQ(copy.soFar(), made.soFar());
    EXPECT_NE(copy.operator->(), made.operator->());
    copy = std::as_const(copy);
    EXPECT_EQ(copy.soFar(), made.soFar());

    // Moved: the part itself goes over.
    const QStringList *part = made.operator->();
    MadeOnFirstNeed<QStringList> moved(std::move(made));
    EXPECT_EQ(moved.operator->(), part);
}
