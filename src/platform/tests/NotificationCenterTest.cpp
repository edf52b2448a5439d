/*
 * Posts notifications through the process-wide center and checks who is called, in what order and
 * on which thread. Observers are chosen by name and by sending object, and go by owner, by token
 * or with the death of owner or object. The tests share that one center, so what a test registers
 * has to be gone by its end; mostly the owners are locals whose destruction removes it.
 */
#include "platform/NotificationCenter.h"

#include <QThread>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

CORDWYN_CONSTANT(CordwynTestNotification);
CORDWYN_CONSTANT(CordwynOtherNotification);

TEST(NotificationCenter, ConstantsEqualTheirNames)
{
    EXPECT_EQ(CordwynTestNotification, QStringLiteral("CordwynTestNotification"));
}

TEST(NotificationCenter, MatchesByNameAndObject)
{
    NotificationCenter &nc = NotificationCenter::defaultCenter();
    QObject owner, a, b;
    QStringList seen;
    // A null object matches any sender and an empty name any notification, so the three observers
    // stand for name only, name and sender, and sender only.
    nc.addObserver(&owner, CordwynTestNotification, nullptr, [&](const Notification &n) { seen << "name:" + n.userInfo["v"].toString(); });
    nc.addObserver(&owner, CordwynTestNotification, &a, [&](const Notification &) { seen << "name+a"; });
    nc.addObserver(&owner, QString(), &b, [&](const Notification &n) { seen << "any-from-b:" + n.name; });

    nc.post(CordwynTestNotification, &a, {{"v", "1"}});
    nc.post(CordwynTestNotification, &b, {{"v", "2"}});
    nc.post(CordwynOtherNotification, &b);
    nc.post(CordwynOtherNotification, &a);
    // The first post reaches the first two observers and the second the first and third; the third
    // post reaches only the observer of b, and the last nobody, as no observer takes that name
    // from a.
    EXPECT_EQ(seen, (QStringList{"name:1", "name+a", "name:2", "any-from-b:CordwynTestNotification", "any-from-b:CordwynOtherNotification"}));

    seen.clear();
    // Removal by owner and name takes both observers of that name; the one for any name stays
    // though it has the same owner.
    nc.removeObserver(&owner, CordwynTestNotification);
    nc.post(CordwynTestNotification, &b);
    EXPECT_EQ(seen, QStringList{"any-from-b:CordwynTestNotification"});
}

TEST(NotificationCenter, RemovalDuringDeliveryIsSafe)
{
    NotificationCenter &nc = NotificationCenter::defaultCenter();
    QObject first, second;
    int secondCalls = 0, thirdCalls = 0;
    NotificationCenter::Token third = 0;
    // The first observer called removes those still due in the same delivery, then itself, and
    // adds a new one. The set of observers changes in the middle of a delivery, yet nobody removed
    // may be called.
    nc.addObserver(&first, CordwynTestNotification, nullptr, [&](const Notification &) {
        nc.removeObserver(&second);
        nc.removeObserver(third);
        nc.removeObserver(&first);
        nc.addObserver(&first, CordwynTestNotification, nullptr, [&](const Notification &) {});
    });
    nc.addObserver(&second, CordwynTestNotification, nullptr, [&](const Notification &) { ++secondCalls; });
    // Without an owner, it is removed by its token. The lambda above holds `third` by reference
    // and so sees the value assigned here.
    third = nc.addObserver(nullptr, CordwynTestNotification, nullptr, [&](const Notification &) { ++thirdCalls; });
    nc.post(CordwynTestNotification);
    EXPECT_EQ(secondCalls, 0);
    EXPECT_EQ(thirdCalls, 0);
}

TEST(NotificationCenter, DestroyedOwnerOrObjectIsForgotten)
{
    NotificationCenter &nc = NotificationCenter::defaultCenter();
    int calls = 0;
    {
        QObject owner;
        nc.addObserver(&owner, CordwynTestNotification, nullptr, [&](const Notification &) { ++calls; });
    }
    auto *object = new QObject;
    QObject owner;
    nc.addObserver(&owner, CordwynTestNotification, object, [&](const Notification &) { ++calls; });
    delete object;
    // Were the dead object merely reset to null in its observer, that observer would now match any
    // sender and be called.
    nc.post(CordwynTestNotification, nullptr);
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenter, DeliversOnThePostingThread)
{
    NotificationCenter &nc = NotificationCenter::defaultCenter();
    QObject owner;
    QThread *deliveredOn = nullptr;
    nc.addObserver(&owner, CordwynTestNotification, nullptr, [&](const Notification &) { deliveredOn = QThread::currentThread(); });
    QThread *worker = QThread::create([&] { nc.post(CordwynTestNotification); });
    worker->start();
    worker->wait();
    EXPECT_EQ(deliveredOn, worker);
    delete worker;
}

// Observers of a name and of any name are called as one list in the order
// they were added, however many come and go (their owners destroyed, some
// removed) around the sweeps of those gone.
TEST(NotificationCenter, ObserversOfANameAndOfAnyNameAreCalledInTheOrderAdded)
{
    NotificationCenter &nc = NotificationCenter::defaultCenter();
    std::vector<std::unique_ptr<QObject>> owners;
    QList<int> seen;
    QList<int> expected;
    QList<int> expectedOther;
    QList<NotificationCenter::Token> tokens;
    for (int i = 0; i < 300; ++i) {
        owners.push_back(std::make_unique<QObject>());
        const QString name = i % 3 == 0 ? QString() : (i % 3 == 1 ? CordwynTestNotification : CordwynOtherNotification);
        tokens.append(nc.addObserver(owners.back().get(), name, nullptr, [&seen, i](const Notification &) { seen.append(i); }));
    }
    for (int i = 0; i < 300; ++i) {
        // Multiples of 7 lose their owner and other multiples of 11 go by token: 77 is taken by
        // the first branch, 11 and 22 by the second.
        if (i % 7 == 0)
            owners[size_t(i)].reset();
        else if (i % 11 == 0)
            nc.removeObserver(tokens.at(i));
        else {
            // Any name, the one posted first, or the other.
            if (i % 3 != 2)
                expected.append(i);
            if (i % 3 != 1)
                expectedOther.append(i);
        }
    }
    // More added after the losses, past the point where those gone are swept.
    for (int i = 300; i < 400; ++i) {
        owners.push_back(std::make_unique<QObject>());
        nc.addObserver(owners.back().get(), i % 2 ? CordwynTestNotification : QString(), nullptr,
                       [&seen, i](const Notification &) { seen.append(i); });
        expected.append(i);
        if (i % 2 == 0)
            expectedOther.append(i);
    }
    nc.post(CordwynTestNotification);
    EXPECT_EQ(seen, expected);

    seen.clear();
    nc.post(CordwynOtherNotification);
    EXPECT_EQ(seen, expectedOther);
    // The observers write to the local `seen`, so they leave the shared center before it goes.
    for (const auto &owner : owners)
        nc.removeObserver(owner.get());
}
