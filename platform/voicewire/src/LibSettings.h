#pragma once

#include <QJsonObject>
#include <functional>
#include <map>
#include <mutex>

// The process-wide settings behind LibConfig. Running stacks subscribe to hear of each change.
class LibSettings
{
public:
    // Called with the whole settings document after each change, on the thread that made it and
    // under the settings' lock: it must only hand the document on, never call back in here.
    using Subscriber = std::function<void(const QJsonObject &)>;

    static LibSettings &instance();

    static QJsonObject defaults();
    QJsonObject current() const;
    void setValue(const QString &dottedKey, const QJsonValue &value);
    void merge(const QJsonObject &doc);

    // Reads a leaf of a settings document by dotted key.
    static QJsonValue lookup(const QJsonObject &doc, const QString &dottedKey);

    int subscribe(Subscriber subscriber);
    // Once this returns, the subscriber is not called any more.
    void unsubscribe(int id);

private:
    LibSettings();
    void notify(const QJsonObject &doc);

    mutable std::mutex m_mutex;
    QJsonObject m_settings;
    std::map<int, Subscriber> m_subscribers;
    int m_nextSubscription = 0;
};
