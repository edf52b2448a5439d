#pragma once

#include "foundation/QCURLConnectionDelegate.h"
#include "foundation/QCURLRequest.h"

#include <QByteArray>
#include <QUrl>

#include <functional>
#include <memory>

// Reads the pages of a paged feed on a thread of its own, the feed reading
// thread. A page asked for here is sent from that thread, and as soon as its
// head (the bytes before its first entry) has arrived, the page its next link
// names is asked for too: the next page is on its way while the network
// thread, which may be busy taking earlier pages in, has not even seen the
// head. A later request for a page asked for that way, with the same address
// and header fields, takes that page's answer (what has come of it so far,
// then the rest as it comes) instead of being sent again. The body comes in
// one piece when the page ends (a longer one in pieces, each handed on once
// kLongestPiece of it has come).
//
// A page over plain http is read over a socket of the reading thread's own
// (GDataFeedPageConnection), whose bytes cross no other thread; any other
// through a URL connection.
//
// Only a next link of the page's own origin is followed, and only a GET
// without a body. Of the pages one page's next links lead to, no more than
// kPagesAhead nobody asked for are held at once (the next link of one more
// waits for room); one nobody asks for within kUnclaimedLifetimeMsec is let go.
//
// The events of a page's connection reach the delegate on the application's
// thread, in order, and never before the call that started or took the page
// has returned, as a connection's own would. Redirects are not followed: the
// redirect answer is the page's answer.
class GDataFeedPagePrefetcher {
public:
    // The next page's address named by a page's head (the page's bytes before
    // its first entry); empty for none. Called on the feed reading thread.
    using NextLinkReader = std::function<QUrl(const QByteArray &head)>;
    class Page;
    using PagePtr = std::shared_ptr<Page>;

    // Enough that a busy application thread, a few pages behind, never holds
    // the reading up: once no room is left, each page it takes must wake the
    // reading thread to ask for the next. A list's page is a few hundred KB.
    static constexpr int kPagesAhead = 16;
    // A page's body reaches its taker whole when it ends, or a piece each time this much came.
    static constexpr qsizetype kLongestPiece = 4 * 1024 * 1024;
    static constexpr int kUnclaimedLifetimeMsec = 30000;
    // Past this much without an entry, a page's head is not looked at.
    static constexpr qsizetype kLongestHead = 64 * 1024;

    // Whether pages can be read here now: on the application's thread of a running application.
    static bool isAvailable();
    // Sends `request`, or takes the page already asked for with it; its events go to `delegate`.
    static PagePtr start(const QCURLRequest &request, const QCURLConnectionDelegate &delegate, NextLinkReader nextLink);
    // The page's delegate hears nothing more, and its connection is dropped. Any thread.
    static void cancel(const PagePtr &page);
    // Lets go of every page and stops the feed reading thread (a new one starts when needed).
    static void stop();
};
