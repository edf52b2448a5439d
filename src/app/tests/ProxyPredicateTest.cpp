// The source rows' predicate texts over document proxies: every key path,
// "&&" binding tighter than "||", parentheses, the rows' own texts, and
// malformed texts that match nothing and are reported once.
#include "app/QGProxyPredicate.h"
#include "datalayer/tests/FakeRequestService.h"

#include "dataapi/GDataEntryACL.h"
#include "dataapi/GDataFeedACL.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "foundation/QCLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// The signed-in account of the whole suite. A document authored by this address counts as owned;
// "theirs" has another author and does not.
const QString kAccount = QStringLiteral("alice@cordwyn.test");

// Holds a small set of documents under short names, so that an expectation is a set of names.
// SetUp() fills the map, matching() runs a text over all of it, and allExcept() gives the
// complement that the "== NO" texts need.
class ProxyPredicateTest : public ::testing::Test {
protected:
    // The ASSERT lines here are fatal: when one fails in SetUp(), gtest skips the test body, so no
    // test runs against a document whose flag was not set up as intended.
    void SetUp() override
    {
        // Both sources and the request service are put in place before the first proxy is made.
        // The lambdas capture nothing, so they do not depend on this fixture's lifetime.
        QGDataLayer::setAccountNameSource([] { return kAccount; });
        QGDataLayer::setNetworkCommunicationAllowedSource([] { return true; });
        QGDataLayer::sharedDataLayer().setRequestService(std::make_shared<FakeRequestService>());

        // One document per flag, each with only that flag set, and a proxy without entry.
        add(QStringLiteral("plain"), own(QStringLiteral("document:plain")));
        auto hidden = own(QStringLiteral("document:hidden"));
        hidden->setIsHidden(true);
        add(QStringLiteral("hidden"), hidden);
        auto starred = own(QStringLiteral("document:starred"));
        starred->setIsStarred(true);
        add(QStringLiteral("starred"), starred);
        auto trashed = own(QStringLiteral("document:trashed"));
        trashed->setIsDeleted(true);
        add(QStringLiteral("trashed"), trashed);
        // Not made with own(): the foreign author is what makes this document both shared and not
        // owned, so it is the one name in the isShared row and the one left out of the isOwnedByMe
        // row.
        auto theirs = makeDocument(QStringLiteral("document:theirs"));
        theirs->setAuthors({GDataPerson(QStringLiteral("b"), QStringLiteral("bob@other.test"))});
        add(QStringLiteral("theirs"), theirs);
        const QGDocProxyPtr sharedByMe = add(QStringLiteral("sharedByMe"), own(QStringLiteral("document:sharedbyme")));
        // Two blank entries are enough for isSharedByMe() to read true, which the check at the end
        // of SetUp() confirms. The feed is placed directly on the proxy.
        auto readers = std::make_shared<GDataFeedACL>();
        readers->addEntry(std::make_shared<GDataEntryACL>());
        readers->addEntry(std::make_shared<GDataEntryACL>());
        // QVariant records the exact type it is given, so the feed is converted to GDataFeedPtr
        // first. Stored as a pointer to GDataFeedACL it would be a different variant type.
        sharedByMe->setProperty(QVariant::fromValue(GDataFeedPtr(readers)), QStringLiteral("aclFeed"));
        auto viewedOnline = own(QStringLiteral("document:online"));
        viewedOnline->setLastViewed(QDateTime::currentDateTimeUtc());
        add(QStringLiteral("viewedOnline"), viewedOnline);
        // The local viewing mark is set on the proxy that add() returns, while the online one
        // above comes from the entry's last viewed date. That keeps the two viewing flags apart.
        add(QStringLiteral("viewedLocally"), own(QStringLiteral("document:locally")))->setWasViewedByMeLocally(true);
        // own() makes documents only, so the folder gets its author here. It has to be owned too,
        // because isOwnedByMe is expected to match every name but "theirs".
        auto folder = makeFolder(QStringLiteral("folder:f"));
        folder->setAuthors({GDataPerson(QStringLiteral("a"), kAccount)});
        add(QStringLiteral("folder"), folder);
        const QGDocProxyPtr local = add(QStringLiteral("local"), own(QStringLiteral("document:local")));
        // Opening a file for writing creates the file but not its missing parent directories, so
        // the directory comes first. A single byte of content is enough for isLocal().
        QDir().mkpath(QFileInfo(local->localPath()).absolutePath());
        QFile file(local->localPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        // Made directly and not through add(), so it has no entry behind it. The tests still
        // expect it to answer: its representedObject flags read as NO, and it counts as owned.
        const QGDocProxyPtr bare = QGDataEntryDocBaseProxy::create();
        bare->setResourceID(QStringLiteral("document:bare"));
        proxies.insert(QStringLiteral("bare"), bare);

        // Each flag reads true of its own document only.
        ASSERT_TRUE(proxies.value(QStringLiteral("theirs"))->isShared());
        ASSERT_TRUE(sharedByMe->isSharedByMe());
        ASSERT_TRUE(proxies.value(QStringLiteral("viewedLocally"))->wasViewedByMeLocally());
        ASSERT_TRUE(local->isLocal());
        // Guards the opposite case: a document whose file was never written must not read as
        // local, or the isLocal row would prove nothing.
        ASSERT_FALSE(proxies.value(QStringLiteral("plain"))->isLocal());
    }

    // Makes a document entry authored by kAccount with no flag set. The caller sets the one flag
    // it wants before handing the entry to add().
    static GDataEntryDocBasePtr own(const QString &resourceID)
    {
        auto entry = makeDocument(resourceID);
        entry->setAuthors({GDataPerson(QStringLiteral("a"), kAccount)});
        return entry;
    }
    // Wraps the entry in a proxy and files it under the name the expectations use. The proxy is
    // returned for state that is set on it and not on the entry.
    QGDocProxyPtr add(const QString &name, const GDataEntryDocBasePtr &entry)
    {
        const QGDocProxyPtr proxy = addDocumentProxy(entry);
        proxies.insert(name, proxy);
        return proxy;
    }
    // The names of the documents the text matches.
    QSet<QString> matching(const QString &text) const
    {
        // One parse serves all proxies. A null predicate gives an empty set, the same as one that
        // matches nothing, so tests that care about the difference check the pointer themselves.
        const auto predicate = QGProxyPredicate::predicateWithFormat(text);
        QSet<QString> names;
        for (auto it = proxies.cbegin(); it != proxies.cend(); ++it) {
            if (predicate && predicate->evaluateWithObject(*it.value()))
                names.insert(it.key());
        }
        return names;
    }
    // The complement is taken over the names in the map, including "bare". subtract() ignores a
    // name that is not there.
    QSet<QString> allExcept(const QSet<QString> &names) const
    {
        QSet<QString> all(proxies.keyBegin(), proxies.keyEnd());
        return all.subtract(names);
    }

    QMap<QString, QGDocProxyPtr> proxies;
};

QSet<QString> names(std::initializer_list<const char *> list)
{
    QSet<QString> out;
    for (const char *name : list)
        out.insert(QString::fromLatin1(name));
    return out;
}

// Each key path is tried with YES and with NO, and the second result must be the exact complement
// of the first. So each proxy matches one of the two, and there is no third state, even for the
// proxy without an entry.
TEST_F(ProxyPredicateTest, EveryKeyPathReadsItsFlag)
{
    struct Case {
        const char *keyPath;
        QSet<QString> yes;
    };
    // Plain keys are read from the proxy, representedObject keys from its entry. isStarred and
    // isHidden appear in both forms and must select the same documents either way.
    const QList<Case> cases = {
        {"isHidden", names({"hidden"})},
        {"isStarred", names({"starred"})},
        {"isShared", names({"theirs"})},
        {"isSharedByMe", names({"sharedByMe"})},
        // A proxy without entry names no other owner.
        {"isOwnedByMe", allExcept(names({"theirs"}))},
        {"wasViewedByMeOnline", names({"viewedOnline"})},
        {"wasViewedByMeLocally", names({"viewedLocally"})},
        {"isFolderProxy", names({"folder"})},
        {"isLocal", names({"local"})},
        {"representedObject.isDeleted", names({"trashed"})},
        {"representedObject.isStarred", names({"starred"})},
        {"representedObject.isHidden", names({"hidden"})},
    };
    for (const Case &c : cases) {
        const QString key = QString::fromLatin1(c.keyPath);
        SCOPED_TRACE(c.keyPath);
        EXPECT_EQ(matching(key + QStringLiteral(" == YES")), c.yes);
        EXPECT_EQ(matching(key + QStringLiteral(" == NO")), allExcept(c.yes));
        // Blanks around "==" are optional.
        EXPECT_EQ(matching(key + QStringLiteral("==YES")), c.yes);
        // Puts blanks at both ends as well, and only on one side of the operator, so the parser
        // may not depend on a fixed spacing.
        EXPECT_EQ(matching(QStringLiteral("  ") + key + QStringLiteral(" ==NO ")), allExcept(c.yes));
    }
}

TEST_F(ProxyPredicateTest, TheSourceRowsTextsSelectTheirDocuments)
{
    struct Case {
        const char *text;
        QSet<QString> matches;
    };
    // The set has 11 names. The first row drops "hidden" by its first condition and "trashed" by
    // its second, which leaves 9; the second row also drops "theirs", which leaves 8. "bare" stays
    // in both.
    const QList<Case> cases = {
        {"isHidden == NO && representedObject.isDeleted == NO", allExcept(names({"hidden", "trashed"}))},
        {"isOwnedByMe == YES && isHidden == NO && representedObject.isDeleted == NO",
         allExcept(names({"hidden", "trashed", "theirs"}))},
        {"(wasViewedByMeOnline == YES || wasViewedByMeLocally ==YES) && isHidden == NO && representedObject.isDeleted == NO",
         names({"viewedOnline", "viewedLocally"})},
        {"isShared == YES && isHidden == NO && representedObject.isDeleted == NO", names({"theirs"})},
        {"isStarred == YES && isHidden == NO && representedObject.isDeleted == NO", names({"starred"})},
        {"isHidden == YES && representedObject.isDeleted == NO", names({"hidden"})},
        {"representedObject.isDeleted == YES", names({"trashed"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Parsed here as well as in matching(), so that a text that fails to parse shows the
        // parser's error and not just an unexpected empty set.
        const auto predicate = QGProxyPredicate::predicateWithFormat(QString::fromLatin1(c.text));
        ASSERT_NE(predicate, nullptr);
        EXPECT_TRUE(predicate->isValid()) << predicate->errorString().toStdString();
        EXPECT_EQ(matching(QString::fromLatin1(c.text)), c.matches);
    }
}

TEST_F(ProxyPredicateTest, AndBindsTighterThanOrAndParenthesesGroup)
{
    // Every combination of starred (s), hidden (h) and trashed (d).
    QList<QGDocProxyPtr> combinations;
    // The three low bits of the number are the flags: 1 is starred, 2 hidden, 4 trashed. So 5 is
    // starred and trashed but not hidden. The list position equals the number, which the loop at
    // the end relies on.
    for (int bits = 0; bits < 8; ++bits) {
        auto entry = own(QStringLiteral("document:combo%1").arg(bits));
        entry->setIsStarred(bits & 1);
        entry->setIsHidden(bits & 2);
        entry->setIsDeleted(bits & 4);
        combinations << addDocumentProxy(entry);
    }
    using Expected = bool (*)(bool s, bool h, bool d);
    // Pairs a text with the same condition as a C++ expression, grouped by explicit parentheses.
    // The lambdas capture nothing, so they convert to plain function pointers.
    struct Case {
        const char *text;
        Expected expected;
    };
    // The first and third rows differ only in parentheses. For a document that is only starred,
    // the first is true by its left side, while the third is false because it also needs trashed.
    // A parser that ignored precedence or grouping would fail one of them.
    const QList<Case> cases = {
        {"isStarred == YES || isHidden == YES && representedObject.isDeleted == YES",
         [](bool s, bool h, bool d) { return s || (h && d); }},
        {"isStarred == YES && isHidden == YES || representedObject.isDeleted == YES",
         [](bool s, bool h, bool d) { return (s && h) || d; }},
        {"(isStarred == YES || isHidden == YES) && representedObject.isDeleted == YES",
         [](bool s, bool h, bool d) { return (s || h) && d; }},
        {"isStarred == YES && (isHidden == YES || representedObject.isDeleted == YES)",
         [](bool s, bool h, bool d) { return s && (h || d); }},
        {"isStarred == NO || isHidden == NO || representedObject.isDeleted == NO",
         [](bool s, bool h, bool d) { return !s || !h || !d; }},
        {"((isStarred == YES)) && ((isHidden == NO) || (representedObject.isDeleted == YES && isHidden == YES))",
         [](bool s, bool h, bool d) { return s && (!h || (d && h)); }},
        {"(isStarred==YES||isHidden==YES)&&representedObject.isDeleted==NO",
         [](bool s, bool h, bool d) { return (s || h) && !d; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto predicate = QGProxyPredicate::predicateWithFormat(QString::fromLatin1(c.text));
        ASSERT_NE(predicate, nullptr);
        // Fatal, because an invalid predicate matches nothing and would otherwise fail many of the
        // eight combinations below without giving the cause.
        ASSERT_TRUE(predicate->isValid()) << predicate->errorString().toStdString();
        for (int bits = 0; bits < 8; ++bits) {
            const bool s = bits & 1, h = bits & 2, d = bits & 4;
            EXPECT_EQ(predicate->evaluateWithObject(*combinations.at(bits)), c.expected(s, h, d)) << "s=" << s << " h=" << h << " d=" << d;
        }
    }
}

TEST_F(ProxyPredicateTest, MalformedTextsMatchNothingAndAreReportedOncePerText)
{
    // The path is set before the first malformed text is parsed, since the reports are counted
    // from this log at the end.
    QCLogger::sharedLogger().setLogFilePath(QDir::home().filePath(QStringLiteral("predicates.log")));
    // YES and NO are case-sensitive, and blanks alone are malformed. The last text is balanced but
    // nested 40 deep and must still be refused, while the two levels in the precedence test are
    // accepted.
    const QStringList malformed = {
        QStringLiteral("isHidden =="),
        QStringLiteral("isHidden == MAYBE"),
        QStringLiteral("(isHidden == NO"),
        QStringLiteral("foo == YES"),
        QStringLiteral("isHidden == NO &&"),
        QStringLiteral("   "),
        QStringLiteral("isHidden = NO"),
        QStringLiteral("isHidden == yes"),
        QStringLiteral("isHidden == NO)"),
        QStringLiteral("isHidden == NO || || isStarred == YES"),
        QStringLiteral("isHidden == NO isStarred == YES"),
        QStringLiteral("representedObject.title == YES"),
        QStringLiteral("isHidden == NO & isStarred == YES"),
        QStringLiteral("()"),
        QString(40, QLatin1Char('(')) + QStringLiteral("isHidden == NO") + QString(40, QLatin1Char(')')),
    };
    for (const QString &text : malformed) {
        SCOPED_TRACE(text.toStdString());
        // Each round asks for the predicate twice, once here and once in matching(), so each text
        // is requested four times. The single report expected below shows that repeats stay
        // silent.
        for (int round = 0; round < 2; ++round) {
            const auto predicate = QGProxyPredicate::predicateWithFormat(text);
            ASSERT_NE(predicate, nullptr);
            EXPECT_FALSE(predicate->isValid());
            EXPECT_FALSE(predicate->errorString().isEmpty());
            EXPECT_TRUE(matching(text).isEmpty());
        }
    }
    const QString log = QCLogger::sharedLogger().logContents();
    for (const QString &text : malformed) {
        SCOPED_TRACE(text.toStdString());
        // The quotes are part of the search, so a text is counted only where it was reported
        // whole, and not where it is a piece of a longer one.
        EXPECT_EQ(log.count(QLatin1Char('"') + text + QLatin1Char('"')), 1) << log.toStdString();
    }
    // The error names what is wrong.
    EXPECT_TRUE(QGProxyPredicate::predicateWithFormat(QStringLiteral("foo == YES"))->errorString().contains(QStringLiteral("foo")));

    // An empty text is no predicate at all (nothing to evaluate), and nothing is reported.
    EXPECT_EQ(QGProxyPredicate::predicateWithFormat(QString()), nullptr);
    EXPECT_EQ(QGProxyPredicate::predicateWithFormat(QStringLiteral("")), nullptr);
    // A valid text is not reported and is parsed once.
    const QString valid = QStringLiteral("isHidden == NO");
    // This compares the two returned pointers, so it holds only if the second call hands back the
    // object made by the first.
    EXPECT_EQ(QGProxyPredicate::predicateWithFormat(valid), QGProxyPredicate::predicateWithFormat(valid));
    EXPECT_FALSE(QCLogger::sharedLogger().logContents().contains(QStringLiteral("\"isHidden == NO\"")));
}

} // namespace
