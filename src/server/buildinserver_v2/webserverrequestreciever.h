#pragma once

struct work_request;

// What a part of the plug-in binds to a URL prefix of the local web server. Every call runs on a
// worker thread, except serverStatus, which runs on the server thread.
class WebServerRequestReciever
{
public:
    // An HTTP request that is not a WebSocket upgrade; the receiver fills req.reply. The result is
    // not used.
    virtual bool webRequestRecieved(work_request &req) = 0;
    // A WebSocket connection opened; the record holds the upgrade request.
    virtual void webSoketConnected(work_request &req) = 0;
    // One data frame; the payload is in req.raw.
    virtual void webSoketMessageRecieved(work_request &req) = 0;
    virtual void webSoketClosed(work_request &req) = 0;
    // The server listens on port; once per start.
    virtual void serverStatus(int port, bool ok) = 0;

protected:
    ~WebServerRequestReciever() = default;
};
