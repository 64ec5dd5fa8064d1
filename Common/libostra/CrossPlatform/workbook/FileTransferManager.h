#pragma once

#include "FileTransfer/FileTransferAdapterDelegate.h"

#include <functional>
#include <string>

class FileTransferManagerDelegate;

// The portable side of the page's file transfers: hands them to the platform
// adapter and its completions to the delegate; finds the computer's address.
class FileTransferManager : public FileTransferAdapterDelegate
{
public:
    static FileTransferManager* getInstance();

    void setDelegate(FileTransferManagerDelegate* delegate) { mDelegate = delegate; }

    bool download(const std::string& url, const std::string& destination);
    // To the cloud file store.
    bool upload(const std::string& file);
    // To the address as given; useSecure changes nothing.
    bool upload(const std::string& file, const std::string& destinationUrl, bool useSecure);
    double getProgress();
    // The host's first IPv4 address, dotted; the host name when it does not
    // resolve; "none" without a host name.
    std::string getIPAddress();

    void onDownloadCompleted(bool success, std::string text) override;
    void onUploadCompleted(bool success, std::string text) override;

    // How the host name and its address are found; replaceable (tests).
    struct Resolver
    {
        std::function<bool(std::string& hostName)> hostName;
        std::function<bool(const std::string& hostName, std::string& address)> ipv4;
    };
    static Resolver SystemResolver();
    // Used by the tests; nothing in the core calls it.
    void setResolver(Resolver resolver) { mResolver = std::move(resolver); }

private:
    FileTransferManager();

    FileTransferManagerDelegate* mDelegate = nullptr;
    Resolver mResolver;
};
