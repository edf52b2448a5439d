#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QGAuthenticationManager;
class QGDataLayer;

// The texts of the preferences' Account pane: the signed-in account's upload
// limits and storage quota, read from the shared data layer's account
// information and shown as "N/A" wherever that information is missing (before
// the first fetch, after signing out, or when the service leaves a figure
// out). A quota total of 0 bytes is no usable figure either: it reads "N/A"
// and no rate is worked out from it.
//
// Every property announces its change when the data layer's account entry
// (or one of the values read from it) changes and the text really differs.
// Making one sets the kilobyte of every later size text in the process to
// 1024 bytes. Main thread only.
class QGAccountViewController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString formattedDocumentsSizeLimit READ formattedDocumentsSizeLimit NOTIFY formattedDocumentsSizeLimitChanged)
    Q_PROPERTY(QString formattedSpreadsheetsSizeLimit READ formattedSpreadsheetsSizeLimit NOTIFY formattedSpreadsheetsSizeLimitChanged)
    Q_PROPERTY(QString formattedPresentationsSizeLimit READ formattedPresentationsSizeLimit NOTIFY formattedPresentationsSizeLimitChanged)
    Q_PROPERTY(QString formattedPDFFilesSizeLimit READ formattedPDFFilesSizeLimit NOTIFY formattedPDFFilesSizeLimitChanged)
    Q_PROPERTY(QString formattedArbitraryFilesSizeLimit READ formattedArbitraryFilesSizeLimit NOTIFY formattedArbitraryFilesSizeLimitChanged)
    Q_PROPERTY(QString supportsUploadingArbitraryFilesString READ supportsUploadingArbitraryFilesString NOTIFY
                   supportsUploadingArbitraryFilesStringChanged)
    Q_PROPERTY(QString formattedQuotaBytesUsed READ formattedQuotaBytesUsed NOTIFY formattedQuotaBytesUsedChanged)
    Q_PROPERTY(QString formattedQuotaBytesTotal READ formattedQuotaBytesTotal NOTIFY formattedQuotaBytesTotalChanged)
    Q_PROPERTY(double usedStorageRate READ usedStorageRate NOTIFY usedStorageRateChanged)
    Q_PROPERTY(QString formattedUsedStorageRate READ formattedUsedStorageRate NOTIFY formattedUsedStorageRateChanged)
    Q_PROPERTY(QString usedStorageString READ usedStorageString NOTIFY usedStorageStringChanged)
public:
    explicit QGAccountViewController(QObject *parent = nullptr);
    ~QGAccountViewController() override;

    // The text of a missing figure.
    static QString notAvailableString();

    // Each limit as a size text; "N/A" without account information or when
    // the service gives no limit for the kind.
    QString formattedDocumentsSizeLimit() const;
    QString formattedSpreadsheetsSizeLimit() const;
    QString formattedPresentationsSizeLimit() const;
    QString formattedPDFFilesSizeLimit() const;
    // Also "N/A" when the account cannot upload files of any kind.
    QString formattedArbitraryFilesSizeLimit() const;
    // "Yes" or "No"; "N/A" without account information.
    QString supportsUploadingArbitraryFilesString() const;
    // The bytes used, counting the trash.
    QString formattedQuotaBytesUsed() const;
    QString formattedQuotaBytesTotal() const;
    // Used / total; 0.0 when either is unknown (or the total is 0).
    double usedStorageRate() const;
    // The rate in whole percent, cut off (not rounded), without a percent sign.
    QString formattedUsedStorageRate() const;
    // "You are currently using 1.5 MB (15%) of 10 MB".
    QString usedStorageString() const;

    // The shared data layer (null once it is gone) and authentication manager.
    QGDataLayer *dataLayer() const;
    QGAuthenticationManager *authenticationManager() const;

public slots:
    // Opens the maker's page about the premier accounts.
    void displayGooglePremierInfo();

signals:
    void formattedDocumentsSizeLimitChanged();
    void formattedSpreadsheetsSizeLimitChanged();
    void formattedPresentationsSizeLimitChanged();
    void formattedPDFFilesSizeLimitChanged();
    void formattedArbitraryFilesSizeLimitChanged();
    void supportsUploadingArbitraryFilesStringChanged();
    void formattedQuotaBytesUsedChanged();
    void formattedQuotaBytesTotalChanged();
    void usedStorageRateChanged();
    void formattedUsedStorageRateChanged();
    void usedStorageStringChanged();

private:
    struct Texts {
        QString documents, spreadsheets, presentations, pdfs, arbitraryFiles, supportsArbitraryFiles;
        QString used, total, rateText, sentence;
        double rate = 0.0;
    };
    // The used and total bytes when both are known and the total is above 0.
    struct Usage {
        qint64 used = 0;
        qint64 total = 0;
    };

    bool hasAccountEntry() const;
    std::optional<Usage> usage() const;
    Texts currentTexts() const;
    // Works the texts out again and announces the ones that changed.
    void accountInformationChanged();

    QPointer<QGDataLayer> m_dataLayer;
    Texts m_texts;
};
