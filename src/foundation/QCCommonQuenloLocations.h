#pragma once

#include <QString>

// The maker's shared support folders. The machine-wide ones live in the first
// system data folder ($XDG_DATA_DIRS, else /usr/local/share); the user's one
// in the user's Application Support folder.
class QCCommonQuenloLocations {
public:
    // "<system data>/Quenlo2/Shared".
    static QString quenloSharedSupportFolder();
    // "<system data>/Quenlo".
    static QString companySupportFolder();
    // "<Application Support>/Quenlo".
    static QString companyUserSupportFolder();
};
