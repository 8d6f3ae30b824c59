#pragma once

#include "cplugin.h"

#include "sdkapi/sdkinterface.h"

#include <QVariantMap>

// "com.cordova.WebSdk": binds a page to the JSON command API. The page sends commands as JSON
// text; the API's events and broadcast replies reach every allowed view through
// navigator.websdk.stateInfo. Made during static initialisation; never deleted.
class WebSdk : public CPlugin, public SdkInterface::ResponseListener
{
    Q_OBJECT
public:
    static WebSdk *instance();

    // Hands the page, at each handshake, the token that its makecall sends in "extraHeads"
    // ("WEBSDK_CALL_TOKEN" of the installation file, the built-in one by default).
    void init() override;

    Q_INVOKABLE void bindSdk(int scId, int ecId, QVariantMap p_options);
    Q_INVOKABLE void call(int scId, int ecId, QString p_options);

    // Any thread: the script reaches the views on the main thread.
    void stateInfo(QJsonObject &json) override;

    // "navigator.websdk.stateInfo('<json>')" with the JSON text escaped for the quotes.
    static QString stateInfoScript(const QJsonObject &json);
    static QString callToken();

private:
    WebSdk();

    int m_scId = -1;
    int m_ecId = -1;
    bool m_bound = false;
};
