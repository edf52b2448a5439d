/*
 * Answers questions about the build kind and the system version. The build tests search one
 * information text each time they are asked, while the version tests read two atomic flags that a
 * single setup call fills together. A registered reset puts both flags back to unknown, so the
 * next question works them out again.
 */
#include "foundation/QCApplicationExtensions.h"

#include "platform/BundleInfo.h"
#include "platform/SingletonRegistry.h"

#include <QString>

#include <atomic>
#include <sys/utsname.h>

namespace {
// -1 not yet known, else 0 or 1.
std::atomic<int> g_leopardOrLater{-1};
std::atomic<int> g_snowLeopardOrLater{-1};

bool getInfoContains(const QString &word)
{
    const QString info = BundleInfo::value(QStringLiteral("CFBundleGetInfoString")).toString();
    // Only the text is lower-cased, so `word` must already be lower case to match.
    return !info.isEmpty() && info.toLower().contains(word);
}

bool answer(std::atomic<int> &flag)
{
    if (flag.load() < 0)
        QCApplicationExtensions::setupSystemVersionVariables();
    return flag.load() == 1;
}
} // namespace

bool QCApplicationExtensions::isBeta()
{
    return getInfoContains(QStringLiteral("beta"));
}

bool QCApplicationExtensions::isAlpha()
{
    return getInfoContains(QStringLiteral("alpha"));
}

void QCApplicationExtensions::setupSystemVersionVariables()
{
    struct utsname system;
    const bool known = ::uname(&system) == 0 && system.release[0] != '\0';
    // The exchange hands back the old value, so only a setup that finds -1 registers the reset;
    // repeated setups just refresh the flags.
    if (g_leopardOrLater.exchange(known ? 1 : 0) < 0) {
        SingletonRegistry::registerReset([] {
            g_leopardOrLater.store(-1);
            g_snowLeopardOrLater.store(-1);
        });
    }
    g_snowLeopardOrLater.store(known ? 1 : 0);
}

bool QCApplicationExtensions::leopardOrLater()
{
    return answer(g_leopardOrLater);
}

bool QCApplicationExtensions::snowLeopardOrLater()
{
    return answer(g_snowLeopardOrLater);
}
