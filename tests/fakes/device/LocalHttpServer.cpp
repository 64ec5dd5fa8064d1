/*
 * Accepts loopback connections, cuts the bytes of each into requests, records them and writes the
 * scripted replies back in pieces. OnNewConnection ties a buffer to each socket, OnReadyRead fills
 * it until a request is whole, Answer sends the head and SendPiece the body. These steps run as
 * event loop callbacks, so a reply moves on only while that loop runs. The mutex covers just the
 * scripts and the recorded requests.
 */
#include "LocalHttpServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

struct LocalHttpServer::Connection
{
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
};

LocalHttpServer::LocalHttpServer()
{
    // Port 0 lets the system pick a free port, which Url reads back through serverPort().
    mServer.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&mServer, &QTcpServer::newConnection, [this]() { OnNewConnection(); });
}

LocalHttpServer::~LocalHttpServer()
{
    mServer.close();
}

QUrl LocalHttpServer::Url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(mServer.serverPort()).arg(path));
}

void LocalHttpServer::SetReply(const QString& path, const HttpReply& reply)
{
    ZMutexLocker locker(&mMutex);
    mReplies.insert(path, reply);
}

QList<RecordedRequest> LocalHttpServer::Requests() const
{
    ZMutexLocker locker(&mMutex);
    return mRequests;
}

int LocalHttpServer::RequestCount() const
{
    ZMutexLocker locker(&mMutex);
    return mRequests.size();
}

void LocalHttpServer::OnNewConnection()
{
    while (QTcpSocket* socket = mServer.nextPendingConnection()) {
        socket->setParent(&mServer);
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        // The lambda holds the shared pointer, so the Connection lives as long as this signal
        // connection and goes with the socket.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, connection]() { OnReadyRead(connection.get()); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void LocalHttpServer::OnReadyRead(Connection* connection)
{
    if (!connection->socket)
        return;
    connection->buffer += connection->socket->readAll();
    // One read may bring several requests or part of one, so whole requests are taken off in turn
    // and the rest waits for the next readyRead.
    for (;;) {
        const int end = connection->buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        RecordedRequest request;
        const QList<QByteArray> lines = connection->buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines.at(i).indexOf(':');
            if (colon > 0)
                request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
        }
        const int length = request.headers.value("content-length", "0").toInt();
        // With the blank line at 40 and a Content-Length of 5, 49 bytes are needed; at 46 nothing
        // is removed, and the head is parsed again when more arrives.
        if (connection->buffer.size() < end + 4 + length)
            return;
        request.body = connection->buffer.mid(end + 4, length);
        connection->buffer.remove(0, end + 4 + length);
        {
            // The lock ends with this block because Answer takes the same mutex.
            ZMutexLocker locker(&mMutex);
            mRequests.append(request);
        }
        Answer(connection, request);
    }
}

void LocalHttpServer::Answer(Connection* connection, const RecordedRequest& request)
{
    HttpReply reply;
    {
        ZMutexLocker locker(&mMutex);
        const QString path = QString::fromUtf8(request.path);
        reply = mReplies.contains(path) ? mReplies.value(path) : HttpReply::Body("not found", 404, "Not Found");
    }
    qint64 total = 0;
    for (const QByteArray& chunk : reply.chunks)
        total += chunk.size();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reply.reason + "\r\n";
    for (const auto& header : reply.headers)
        head += header.first + ": " + header.second + "\r\n";
    // A stalled 10-byte body announces 1010 bytes, so the client goes on waiting for the rest.
    // Without a length, closing the connection marks the end of the body.
    if (reply.sendLength)
        head += "Content-Length: " + QByteArray::number(reply.stall ? total + 1000 : total) + "\r\n";
    else
        head += "Connection: close\r\n";
    head += "\r\n";
    connection->socket->write(head);
    SendPiece(connection->socket, std::make_shared<HttpReply>(reply), 0);
}

void LocalHttpServer::SendPiece(QTcpSocket* socket, std::shared_ptr<HttpReply> reply, int index)
{
    QPointer<QTcpSocket> guard(socket);
    if (!guard)
        return;
    // Reached after the last piece, or at once for a reply without pieces. A reply with a length
    // leaves the connection open for further requests.
    if (index >= reply->chunks.size()) {
        if (!reply->stall && !reply->sendLength)
            socket->disconnectFromHost();
        return;
    }
    socket->write(reply->chunks.at(index));
    socket->flush();
    if (index + 1 >= reply->chunks.size()) {
        SendPiece(socket, reply, index + 1);
        return;
    }
    // The socket is the timer's context, so a pending piece is dropped when the client has gone.
    // Three pieces at 50 ms leave at about 0, 50 and 100 ms.
    QTimer::singleShot(reply->chunkIntervalMs, socket, [this, guard, reply, index]() {
        if (guard)
            SendPiece(guard, reply, index + 1);
    });
}
