#pragma once

// Facts about the running program and system: the build kind, read from the
// program's information keys, and the system-version tests that gate features
// (layered windows, previews) on the old platform's releases.
class QCApplicationExtensions {
public:
    QCApplicationExtensions() = delete;

    // True when "CFBundleGetInfoString" is not empty and, lower-cased,
    // contains "beta" / "alpha".
    static bool isBeta();
    static bool isAlpha();

    // This system offers everything those releases introduced, so both answer
    // true once the system's version can be read (uname), false when it cannot.
    // Worked out once, on the first question.
    static bool leopardOrLater();
    static bool snowLeopardOrLater();
    // Works out both answers (again).
    static void setupSystemVersionVariables();
};
