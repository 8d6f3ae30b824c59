#pragma once

#include <QSslConfiguration>
#include <QString>

// The TLS settings of every outgoing HTTPS request: peers verified against the system CA store, plus the
// certificates of an optional CA file for private servers ("TLS_CA_FILE" in the user file, else in
// installConfig.ini), and only secure protocol versions.
class TlsConfig
{
public:
    static QSslConfiguration configuration();
    static QString caFilePath();

    static const char *const kCaFileKey;
};
