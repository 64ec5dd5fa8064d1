#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include "Threads/ZMutex.h"
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <memory>

class QTcpSocket;

// One scripted answer of the local HTTP server.
struct HttpReply
{
    int status = 200;
    QByteArray reason = "OK";
    QList<QPair<QByteArray, QByteArray>> headers;
    QList<QByteArray> chunks;  // the body, sent piece by piece
    int chunkIntervalMs = 0;   // pause before each piece after the first
    bool sendLength = true;    // Content-Length; without it the connection closes at the end
    bool stall = false;        // after the pieces the connection stays open, silent

    static HttpReply Body(const QByteArray& body, int status = 200, const QByteArray& reason = "OK")
    {
        HttpReply reply;
        reply.status = status;
        reply.reason = reason;
        reply.chunks = {body};
        return reply;
    }
};

struct RecordedRequest
{
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// An HTTP/1.1 server on 127.0.0.1 that answers each path with its scripted
// reply (404 for any other) and records every request. It runs on the thread
// that creates it; that thread must run its event loop.
class LocalHttpServer
{
public:
    LocalHttpServer();
    ~LocalHttpServer();

    QUrl Url(const QString& path) const;
    void SetReply(const QString& path, const HttpReply& reply);
    QList<RecordedRequest> Requests() const;
    int RequestCount() const;

private:
    struct Connection;
    void OnNewConnection();
    void OnReadyRead(Connection* connection);
    void Answer(Connection* connection, const RecordedRequest& request);
    void SendPiece(QTcpSocket* socket, std::shared_ptr<HttpReply> reply, int index);

    QTcpServer mServer;
    QMap<QString, HttpReply> mReplies;
    QList<RecordedRequest> mRequests;
    mutable ZMutex mMutex;
};
