#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>

class FileTransferAdapter;

// The HTTP side of the page's file transfers: one blocking request at a time
// on the calling thread, driven by a local event loop. A download stores the
// body whatever the status; an upload posts the file's bytes as they are.
// Redirects are not followed. Only connection-level failures (no connection,
// time-out, malformed address) and local file failures count as failed.
class FileTransfer
{
public:
    static FileTransfer* sharedInstance();

    void setDelegate(FileTransferAdapter* delegate) { mDelegate = delegate; }

    bool downloadFile(const QString& url, const QString& destination);
    bool uploadTo(const QString& filePath, const QString& destinationUrl);
    // To the cloud file store: settings "CloudStore/BaseUrl" (https, unless
    // "Network/AllowInsecureAddresses") and "CloudStore/ApiKey".
    bool uploadToFilePicker(const QString& filePath);
    bool createPostRequest(const QString& filePath, const QString& destinationUrl);
    // Blocking transfers never advance it: 0.0.
    double getProgress() const { return mPercentComplete; }

    // The whole-transfer time-out, 60 s unless changed (tests).
    void setTimeoutMs(int milliseconds) { mTimeoutMs = milliseconds; }
    int timeoutMs() const { return mTimeoutMs; }

    // The address with its credentials hidden, for trace lines.
    static QString maskedAddress(const QUrl& address);

    static const char* const kBaseUrlKey;
    static const char* const kApiKeyKey;
    static const char* const kAllowInsecureKey;
    static const int kDefaultTimeoutMs = 60000;

private:
    FileTransfer() = default;

    struct Response
    {
        bool connected = false; // an HTTP response arrived whole
        QByteArray body;
    };
    // GET when body is null, else POST of the bytes.
    Response Send(const QUrl& address, const QByteArray* body);
    void ReportUpload(bool success, const QString& text);

    FileTransferAdapter* mDelegate = nullptr;
    QString mDestinationFilePath;
    std::atomic<double> mPercentComplete{0.0};
    std::atomic<int> mTimeoutMs{kDefaultTimeoutMs};
};
