#pragma once

#include <QMutex>
#include <QNetworkCookieJar>

// The session cookies of the QML requests: every jar starts from the cookies saved in the
// application's settings ("Cookies") and writes its whole content back on save().
class PersistentCookieJar : public QNetworkCookieJar
{
    Q_OBJECT
public:
    explicit PersistentCookieJar(QObject *parent = nullptr);

    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url) override;

    // Writes every cookie of this jar over the saved value; the file is readable by the owner only.
    void save();

    // Shared by every jar of the process.
    static QMutex mutex;

    static const char *const kSettingsKey;

private:
    static bool saveFirst(const QString &path, const QByteArray &cookies);
};
