// The machine's facts as reports carry them, read from a fixture system tree:
// what each file gives, and "Unknown" where a file is missing or odd.
#include "reporting/QCSystemInformation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/utsname.h>

namespace {

class SystemInformationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        QCSystemInformation::setSystemRoot(root.path());
    }
    void TearDown() override { QCSystemInformation::setSystemRoot(QString()); }

    void write(const QString &relative, const QByteArray &text)
    {
        const QString path = root.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir root;
};

} // namespace

TEST_F(SystemInformationTest, FactsComeFromTheSystemFiles)
{
    write(QStringLiteral("etc/os-release"),
          "# comment\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID='12'\nID=debian\n");
    write(QStringLiteral("sys/class/dmi/id/product_name"), "ThinkPad X1 Carbon\n");
    write(QStringLiteral("sys/class/dmi/id/sys_vendor"), "LENOVO\n");
    write(QStringLiteral("proc/cpuinfo"), "processor\t: 0\nmodel name\t: Test CPU @ 2.40GHz\ncpu MHz\t\t: 2400.000\n\nprocessor\t: 1\n"
                                          "model name\t: Other\n");
    write(QStringLiteral("proc/self/mountinfo"),
          "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
          "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
          "30 27 0:40 / /run/user/0 rw - tmpfs tmpfs rw\n"
          "31 27 8:1 / /media/My\\040Disk rw shared:5 - vfat /dev/sdb1 rw\n"
          "32 27 0:50 / /home/u/Tarndisk rw - fuse.cordwyn cordwyn rw\n"
          "33 27 0:51 / /mnt/share rw - nfs4 server:/export rw\n"
          "34 27 254:0 /bind /srv/bind rw - ext4 /dev/vda rw\n"
          "garbage line\n");

    EXPECT_EQ(QCSystemInformation::OSVersion(), QStringLiteral("Debian GNU/Linux 12"));
    utsname names {};
    ASSERT_EQ(uname(&names), 0);
    EXPECT_EQ(QCSystemInformation::machineType(), QString::fromUtf8(names.machine) + QStringLiteral(" ThinkPad X1 Carbon"));
    EXPECT_EQ(QCSystemInformation::cpuInfoValue(QStringLiteral("model name")), QStringLiteral("Test CPU @ 2.40GHz"));
    EXPECT_EQ(QCSystemInformation::cpuInfoValue(QStringLiteral("cpu MHz")), QStringLiteral("2400.000"));
    EXPECT_EQ(QCSystemInformation::dmiValue(QStringLiteral("sys_vendor")), QStringLiteral("LENOVO"));
    EXPECT_EQ(QCSystemInformation::mountedVolumes(),
              QStringLiteral("/, /media/My Disk, /home/u/Tarndisk, /mnt/share, /srv/bind"));
    EXPECT_GE(QCSystemInformation::nrOfProcessors().toInt(), 1);
    EXPECT_NE(QCSystemInformation::processorType(), QString());
}

TEST_F(SystemInformationTest, MissingOrEmptyFilesGiveUnknown)
{
    // Nothing at all below the root.
    EXPECT_EQ(QCSystemInformation::OSVersion(), QStringLiteral("Unknown"));
    EXPECT_EQ(QCSystemInformation::machineType(), QStringLiteral("Unknown"));
    EXPECT_EQ(QCSystemInformation::mountedVolumes(), QString());
    EXPECT_TRUE(QCSystemInformation::cpuInfoValue(QStringLiteral("model name")).isNull());

    // Present but empty or blank; a name that tries to leave the DMI folder.
    write(QStringLiteral("sys/class/dmi/id/product_name"), "  \n");
    write(QStringLiteral("usr/lib/os-release"), "NAME=Plain\n");
    write(QStringLiteral("proc/cpuinfo"), "model name\t:\n");
    EXPECT_EQ(QCSystemInformation::machineType(), QStringLiteral("Unknown"));
    EXPECT_TRUE(QCSystemInformation::dmiValue(QStringLiteral("../../../../etc/os-release")).isNull());
    EXPECT_TRUE(QCSystemInformation::cpuInfoValue(QStringLiteral("model name")).isNull());
    // The second os-release place is read when the first is missing; a missing version leaves the name.
    EXPECT_EQ(QCSystemInformation::OSVersion(), QStringLiteral("Plain"));
}

TEST(SystemInformationLiveTest, ThisMachineAnswersEveryFact)
{
    // Whatever this machine is, the real files give its answers (the mount
    // table may list no real file system in a container, so it is not asked).
    QFile release(QStringLiteral("/etc/os-release"));
    ASSERT_TRUE(release.open(QIODevice::ReadOnly)) << "every Debian system has it";
    QString name;
    for (const QByteArray &line : release.readAll().split('\n')) {
        if (line.startsWith("NAME="))
            name = QString::fromUtf8(line.mid(5)).remove(QLatin1Char('"'));
    }
    ASSERT_FALSE(name.isEmpty());
    EXPECT_TRUE(QCSystemInformation::OSVersion().startsWith(name)) << QCSystemInformation::OSVersion().toStdString();
    // A container may show no machine's product name; the kernel's machine leads the answer when there is one.
    struct utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    const QString machine = QCSystemInformation::machineType();
    EXPECT_TRUE(machine == QStringLiteral("Unknown") || machine.startsWith(QString::fromUtf8(names.machine) + QLatin1Char(' ')))
        << machine.toStdString();
}
