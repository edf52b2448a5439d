// A program that dies on purpose, for the crash log tests: it takes its home
// and data folders from the environment it is started with, sets the
// program's version keys, installs the crash log writer and then crashes.
//
//   crash_child segv|overflow|fatal <short version> <build> [fatal message]
#include "reporting/QCCrashLogWriter.h"

#include "platform/BundleInfo.h"

#include <QtGlobal>

#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace {

// Runs the stack out (the base case never comes).
int recurse(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth == -1)
        return 0;
    return recurse(depth + 1) + frame[0];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: crash_child segv|overflow|fatal <short version> <build> [fatal message]\n");
        return 2;
    }
    // No core files from crashes made on purpose.
    const rlimit noCore {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);

    BundleInfo::setValue(QStringLiteral("CFBundleShortVersionString"), QString::fromUtf8(argv[2]));
    BundleInfo::setValue(QStringLiteral("CFBundleVersion"), QString::fromUtf8(argv[3]));
    QCCrashLogWriter::install(QStringLiteral("cordwyn"));

    if (std::strcmp(argv[1], "fatal") == 0)
        qFatal("%s", argc > 4 ? argv[4] : "crash_child gave up");
    if (std::strcmp(argv[1], "overflow") == 0)
        return recurse(argc);
    volatile int *volatile nowhere = nullptr;
    *nowhere = 1;
    return 0;
}
