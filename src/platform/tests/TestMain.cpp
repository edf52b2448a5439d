// Entry point of every test binary: a Qt application object, and before each
// test case a fresh temporary home (HOME and the XDG folders) with every
// singleton reset, so no case sees another's files or state.
#include "platform/BundleInfo.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "platform/SingletonRegistry.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#ifdef CORDWYN_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

namespace {

class FreshHome : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo &) override
    {
        SingletonRegistry::resetAll();
        NotificationCenter::resetDefaultCenter();
        UserDefaults::resetAll();
        Clock::clearOverride();
        BundleInfo::reset();
        m_home = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/cordwyn-test-XXXXXX"));
        const QString home = m_home->path();
        QDir(home).mkpath(QStringLiteral("run"));
        QFile::setPermissions(home + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // No test may look up or probe a real host: unless a case says
        // otherwise, every host counts as reachable without a look-up.
        Reachability::setOverride([](const QString &) { return std::optional<int>(Reachability::Reachable); });
        qputenv("HOME", home.toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", (home + QStringLiteral("/run")).toLocal8Bit());
    }
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        SingletonRegistry::resetAll();
        NotificationCenter::resetDefaultCenter();
        UserDefaults::resetAll();
        Clock::clearOverride();
        BundleInfo::reset();
        m_home.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> m_home;
};

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
#ifdef CORDWYN_TEST_WIDGETS
    // Tests draw nothing on a screen, and listing them must work without one.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    TestApplication app(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHome);
    return RUN_ALL_TESTS();
}
