#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>

// One request header as received (the name keeps its case).
struct HttpHeader
{
    QByteArray name;
    QByteArray value;
};

// A parsed HTTP request. The fields are copies taken from the request as received, so a worker
// reads them without a lock and after the connection has moved on.
struct HttpMessage
{
    static constexpr int kMaxHeaders = 40;

    QByteArray method;
    QByteArray uri; // the path only, still percent-encoded
    QByteArray query; // after "?", without it
    QByteArray proto; // "HTTP/1.1"
    QVector<HttpHeader> headers; // the first kMaxHeaders, in the order received
    QByteArray body;

    bool isEmpty() const { return method.isEmpty(); }
    // The first header of that name (compared without regard to case); null when absent.
    QByteArray header(const char *name) const;
    bool hasHeader(const char *name) const { return find(name) != nullptr; }
    const HttpHeader *find(const char *name) const;
};

// What a receiver answers. code 0 means unanswered; 198 serves the file named by body, 199
// forwards the request to the URL in body; anything else is an HTTP status sent with headers and body.
struct work_result
{
    int code = 0;
    QString headers; // extra header lines, each ending in CR LF
    QByteArray root; // served folder (UTF-8), code 198
    QByteArray body;
    quint64 connId = 0; // target connection of a queued WebSocket frame
    bool closeAfterSend = false;
};

// One HTTP request or WebSocket event. The connection and the job that dispatches it share it, so
// neither outlives the bytes the other still reads.
struct work_request
{
    enum Event { Close = 8, HttpRequest = 9, WebSocketOpen = 11, WebSocketMessage = 12 };

    quint64 connId = 0;
    int event = 0;
    // Our own copy of the bytes: the request as received (events 9 and 11), the frame payload (12).
    QByteArray raw;
    HttpMessage httpMessage;
    bool releaseAfterDispatch = false;
    work_result reply;
    quint64 backendConnId = 0;
};
