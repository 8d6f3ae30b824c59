#pragma once

#include <QJsonObject>
#include <functional>
#include <mutex>
#include <set>

class SoftphoneCore;

// The process-wide settings behind LibConfig, and the running stacks they apply to.
class LibSettings
{
public:
    static LibSettings &instance();

    static QJsonObject defaults();
    QJsonObject current() const;
    void setValue(const QString &dottedKey, const QJsonValue &value);
    void merge(const QJsonObject &doc);

    // Reads a leaf of a settings document by dotted key.
    static QJsonValue lookup(const QJsonObject &doc, const QString &dottedKey);

    void attach(SoftphoneCore *core);
    void detach(SoftphoneCore *core);

private:
    LibSettings();
    void applyToCores(const QJsonObject &doc);

    mutable std::mutex m_mutex;
    QJsonObject m_settings;
    std::set<SoftphoneCore *> m_cores;
};
