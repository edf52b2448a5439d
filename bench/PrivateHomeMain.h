#pragma once

// The main of a benchmark: the benchmarks run after a Qt application object
// is made; one that runs the data layer also gets a private home, where the
// library root and its files live.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>

// Runs the benchmarks the command line asks for (an application object must exist).
inline int runBenchmarks(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Runs the benchmarks after `prepare` (which makes the fixtures outside the timed runs).
inline int runBenchmarksInPrivateHome(int argc, char **argv, const std::function<void()> &prepare)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    QCoreApplication app(argc, argv);
    prepare();
    return runBenchmarks(argc, argv);
}
