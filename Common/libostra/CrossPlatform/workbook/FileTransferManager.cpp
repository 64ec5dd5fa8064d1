/*
 * Passes downloads and uploads to the platform adapter, relays the adapter's completions to a
 * delegate, and works out a text for the computer's address. Each transfer call makes this object
 * the adapter's delegate before it starts the work, so the outcome comes back through the
 * completion methods and not through the return value. The address is found through two
 * replaceable functions, which by default ask the operating system.
 */
#include "workbook/FileTransferManager.h"

#include "workbook/FileTransferManagerDelegate.h"

#include "FileTransfer/FileTransferAdapter.h"

#include <QtDebug>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

bool SystemHostName(std::string& hostName)
{
    // One zeroed byte more than gethostname is told about: a name cut to fit may come without a
    // terminator, and that byte then ends it.
    char name[1025] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0)
        return false;
    hostName = name;
    return true;
}

bool SystemIPv4(const std::string& hostName, std::string& address)
{
    addrinfo hints {};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(hostName.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    bool resolved = false;
    // Stops at the first usable entry. It sets a flag instead of returning, so that the list is
    // freed below on both outcomes.
    for (addrinfo* entry = found; entry && !resolved; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || !entry->ai_addr)
            continue;
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        const auto* bytes = reinterpret_cast<const unsigned char*>(&ipv4->sin_addr.s_addr);
        address = std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "."
                  + std::to_string(bytes[3]);
        resolved = true;
    }
    ::freeaddrinfo(found);
    return resolved;
}

} // namespace

FileTransferManager::Resolver FileTransferManager::SystemResolver()
{
    return Resolver{&SystemHostName, &SystemIPv4};
}

FileTransferManager::FileTransferManager() : mResolver(SystemResolver()) {}

FileTransferManager* FileTransferManager::getInstance()
{
    // Created on first use and never deleted, so the pointer stays valid until the process ends.
    static FileTransferManager* const instance = new FileTransferManager;
    return instance;
}

bool FileTransferManager::download(const std::string& url, const std::string& destination)
{
    qDebug() << "++ Called Download in FileTransferManager";
    FileTransferAdapter* adapter = FileTransferAdapter::getInstance();
    // Set before the transfer starts, so that even an immediate completion finds its receiver.
    adapter->setDelegate(this);
    adapter->download(url, destination);
    // True means the adapter was given the work, not that the file has arrived.
    return true;
}

bool FileTransferManager::upload(const std::string& file)
{
    qDebug() << "++ Called uploadFile in FileTransferManager";
    FileTransferAdapter* adapter = FileTransferAdapter::getInstance();
    adapter->setDelegate(this);
    adapter->upload(file);
    return true;
}

bool FileTransferManager::upload(const std::string& file, const std::string& destinationUrl, bool)
{
    qDebug() << "++ Called uploadFileTo in FileTransferManager";
    FileTransferAdapter* adapter = FileTransferAdapter::getInstance();
    adapter->setDelegate(this);
    adapter->upload(file, destinationUrl);
    return true;
}

double FileTransferManager::getProgress()
{
    return FileTransferAdapter::getInstance()->getProgress();
}

std::string FileTransferManager::getIPAddress()
{
    std::string hostName;
    // An empty function in a replaced resolver counts as a failed lookup; calling it would throw.
    if (!mResolver.hostName || !mResolver.hostName(hostName))
        return "none";
    std::string address;
    if (mResolver.ipv4 && mResolver.ipv4(hostName, address))
        return address;
    return hostName;
}

void FileTransferManager::onDownloadCompleted(bool success, std::string text)
{
    // Without a delegate the completion is dropped.
    if (mDelegate)
        mDelegate->onDownloadCompleted(success, std::move(text));
}

void FileTransferManager::onUploadCompleted(bool success, std::string text)
{
    if (mDelegate)
        mDelegate->onUploadCompleted(success, std::move(text));
}
