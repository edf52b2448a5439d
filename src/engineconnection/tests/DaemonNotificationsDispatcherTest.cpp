// The dispatcher of the engine's broadcasts: only the calls a target offers
// run, with their arguments converted to the declared types, and never with
// an argument missing.
#include "engineconnection/QCDaemonNotificationsDispatcher.h"

#include <gtest/gtest.h>

#include <memory>

using Type = QCDaemonNotificationsDispatcher::ArgumentType;

// Runs convertArgument over a table of values. A row expecting nullopt is one the dispatcher must
// refuse, which is different from converting it to zero or to empty data.
TEST(DaemonNotificationsDispatcherTest, ArgumentsConvertToTheDeclaredTypeOrNotAtAll)
{
    struct Case {
        Type type;
        QVariant value;
        std::optional<QVariant> expected;
    };
    // Integers keep their low bits: 300 is 256 + 44, so a qint8 gets 44; 70000 - 65536 leaves
    // 4464; 1 << 33 has only zeros in its low 32 bits. Negative numbers wrap (-1 becomes 255 in
    // eight bits), 7.9 loses its fraction and true counts as 1. Text is not parsed as a number,
    // and an invalid variant does not even pass as Object.
    const QList<Case> cases = {
        {Type::Object, QStringLiteral("text"), QVariant(QStringLiteral("text"))},
        {Type::Object, QVariant(), std::nullopt},
        {Type::Char, 300, QVariant::fromValue(qint8(44))},
        {Type::UnsignedChar, -1, QVariant::fromValue(quint8(255))},
        {Type::Int, qint64(1) << 33, QVariant::fromValue(qint32(0))},
        {Type::UnsignedInt, 7.9, QVariant::fromValue(quint32(7))},
        {Type::Long, true, QVariant::fromValue(qint32(1))},
        {Type::UnsignedLong, -2, QVariant::fromValue(quint32(4294967294u))},
        {Type::Short, 70000, QVariant::fromValue(qint16(4464))},
        {Type::UnsignedShort, 65537, QVariant::fromValue(quint16(1))},
        {Type::Int, QStringLiteral("12"), std::nullopt},
        {Type::Data, QByteArray("abc"), QVariant(QByteArray("abc"))},
        {Type::Data, QStringLiteral("abc"), std::nullopt},
        {Type::Short, QVariant(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        const std::optional<QVariant> converted = QCDaemonNotificationsDispatcher::convertArgument(c.type, c.value);
        // Has to be an ASSERT: it ends the test when only one side holds a value, so c.expected is
        // sure to be set where it is dereferenced below.
        ASSERT_EQ(converted.has_value(), c.expected.has_value());
        if (converted) {
            // The type needs its own check, because QVariant's == converts between number types: a
            // qint32 7 would equal a quint32 7.
            EXPECT_EQ(converted->typeId(), c.expected->typeId());
            EXPECT_EQ(*converted, *c.expected);
        }
    }
}

// Three targets offer the same selector with different argument lists, and the order of `calls`
// shows who ran. The second half checks that nobody runs once targets are gone, an argument is
// missing or the selector was not offered.
TEST(DaemonNotificationsDispatcherTest, OnlyOfferedCallsRunAndATargetMissingAnArgumentIsSkipped)
{
    QCDaemonNotificationsDispatcher dispatcher(QStringLiteral("QCDaemonTestNotification"));
    QStringList calls;
    QObject first, second;
    // Held by pointer so that the test can destroy this target while the dispatcher still has it
    // registered.
    auto late = std::make_unique<QObject>();
    dispatcher.registerTarget(&first, {{QStringLiteral("moveTo:by:"), {{Type::Object, Type::Int}, [&](const QVariantList &a) {
                                             calls << QStringLiteral("first %1 %2").arg(a.at(0).toString()).arg(a.at(1).toInt());
                                             // A target registered now is reached in this dispatch.
                                             dispatcher.registerTarget(late.get(), {{QStringLiteral("moveTo:by:"), {{}, [&](const QVariantList &) {
                                                                                         // This target declares no arguments, so it runs
                                                                                         // although the notification carries two.
                                                                                         calls << QStringLiteral("late");
                                                                                     }}}});
                                         }}}});
    dispatcher.registerTarget(&second, {{QStringLiteral("moveTo:by:"), {{Type::Object, Type::Data}, [&](const QVariantList &) {
                                              calls << QStringLiteral("second");
                                          }}}});
    dispatcher.dispatchNotification({{QStringLiteral("selector"), QStringLiteral("moveTo:by:")},
                                     {QStringLiteral("param1"), QStringLiteral("home")},
                                     {QStringLiteral("param2"), 3}});
    // The second wanted data for its second argument: skipped, not called with nothing.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("first home 3"), QStringLiteral("late")}));

    calls.clear();
    dispatcher.unregisterTarget(&first);
    // Destroyed without unregisterTarget: the next dispatch must not run the handler of an object
    // that is gone.
    late.reset();
    // Only `second` is still registered, and without a param2 there is nothing to convert to its
    // Data argument, so it is skipped again.
    dispatcher.dispatchNotification({{QStringLiteral("selector"), QStringLiteral("moveTo:by:")}, {QStringLiteral("param1"), QStringLiteral("x")}});
    // deleteLater is a slot of QObject itself, but no target listed it, so naming it in a message
    // must have no effect.
    dispatcher.dispatchNotification({{QStringLiteral("selector"), QStringLiteral("deleteLater")}});
    EXPECT_TRUE(calls.isEmpty());
}

// Targets that leave during a dispatch must not cost the others their call:
// a target unregistering itself, one unregistering a target already called,
// and a nested dispatch that sweeps its own list.
TEST(DaemonNotificationsDispatcherTest, TargetsLeavingDuringADispatchSkipNoOne)
{
    QCDaemonNotificationsDispatcher dispatcher(QStringLiteral("QCDaemonTestNotification"));
    QStringList calls;
    QObject first, second, third, fourth, fifth;
    const QString selector = QStringLiteral("tick");
    // Builds a table with one method that notes `name` and then runs `then`. The name and the
    // function are captured by value because the handler runs long after this lambda has returned;
    // only `calls` is shared by reference.
    auto record = [&](const QString &name, std::function<void()> then = {}) {
        return QCDaemonNotificationsDispatcher::Methods{{selector, {{}, [&calls, name, then](const QVariantList &) {
                                                                   calls << name;
                                                                   // An empty std::function throws when called, and the
                                                                   // targets that only record pass none.
                                                                   if (then)
                                                                       then();
                                                               }}}};
    };
    dispatcher.registerTarget(&first, record(QStringLiteral("first")));
    // Leaves while its own handler is still running.
    dispatcher.registerTarget(&second, record(QStringLiteral("second"), [&] { dispatcher.unregisterTarget(&second); }));
    dispatcher.registerTarget(&third, record(QStringLiteral("third"), [&] {
        dispatcher.unregisterTarget(&first);
        // The target after this one leaves before its turn: it is not called.
        dispatcher.unregisterTarget(&fifth);
    }));
    dispatcher.registerTarget(&fourth, record(QStringLiteral("fourth")));
    dispatcher.registerTarget(&fifth, record(QStringLiteral("fifth")));

    dispatcher.dispatchNotification({{QStringLiteral("selector"), selector}});
    // "first" is there because it ran before the third target removed it; "fifth" was removed
    // before its turn.
    EXPECT_EQ(calls, (QStringList{"first", "second", "third", "fourth"}));

    calls.clear();
    // The third handler unregisters the first and fifth targets again, though both are already
    // gone; that must neither fail nor keep the fourth from its call.
    dispatcher.dispatchNotification({{QStringLiteral("selector"), selector}});
    EXPECT_EQ(calls, (QStringList{"third", "fourth"}));

    // A call that dispatches again and unregisters inside that inner dispatch.
    QObject nested;
    // Lets the "again" handler do its work only once, should it be called a second time.
    bool inner = false;
    dispatcher.unregisterTarget(&third);
    // Offers both selectors, so a "nested" in `calls` would show that the inner dispatch still
    // reached a target already unregistered.
    dispatcher.registerTarget(&nested, QCDaemonNotificationsDispatcher::Methods{
                                           {selector, {{}, [&](const QVariantList &) { calls << QStringLiteral("nested"); }}},
                                           {QStringLiteral("again"), {{}, [&](const QVariantList &) {
                                                                          if (inner)
                                                                              return;
                                                                          inner = true;
                                                                          dispatcher.unregisterTarget(&nested);
                                                                          dispatcher.dispatchNotification({{QStringLiteral("selector"), selector}});
                                                                      }}}});
    // Registered after `nested`, so the outer dispatch still has this target ahead of it when the
    // inner one changes the list.
    dispatcher.registerTarget(&fifth, QCDaemonNotificationsDispatcher::Methods{
                                          {QStringLiteral("again"), {{}, [&](const QVariantList &) { calls << QStringLiteral("fifth again"); }}}});
    calls.clear();
    // The path is: "again" reaches `nested`, which unregisters itself and dispatches "tick"; that
    // reaches only `fourth`. Back in the outer dispatch, `fifth` gets its "again".
    dispatcher.dispatchNotification({{QStringLiteral("selector"), QStringLiteral("again")}});
    EXPECT_EQ(calls, (QStringList{"fourth", "fifth again"}));
}
