#pragma once

#include "cplugin.h"

#include <QPointer>
#include <QVariantMap>

// "com.cordova.ThirdAuth": a page's sign-in through an outside platform, which a platform service
// would complete by delivering "ThirdAuth.result" to dispatchedRecieved. No such service is
// connected here. The delivered "data" is outside JSON: it is checked before it is parsed, and
// anything else becomes an empty object. Made at start-up; never deleted. Main thread only.
class ThirdAuth : public CPlugin
{
    Q_OBJECT
public:
    static ThirdAuth *instance();

    Q_INVOKABLE void third_auth(int scId, int ecId, QVariantMap p_options);

public slots:
    // Answers the pending request with {"data": <"data" parsed>, "result": <"result">}.
    void dispatchedRecieved(QString type, QVariantMap message);

private:
    ThirdAuth();

    int m_scId = -1;
    int m_ecId = -1;
    QPointer<QObject> m_view;
    bool m_viewKnown = false;
};
