#include "LibConfig.h"

#include "LibSettings.h"
#include "SoftphoneCore.h"

#include <QJsonDocument>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLibConfig, "voicewire.config")

namespace {

// Dotted path into a nested object; a value is written only where its type matches the default,
// so a document cannot turn a number into a string behind the stack's back.
QJsonObject writePath(QJsonObject obj, const QStringList &path, const QJsonValue &value)
{
    if (path.isEmpty())
        return obj;
    const QString head = path.first();
    if (path.size() == 1) {
        obj.insert(head, value);
        return obj;
    }
    obj.insert(head, writePath(obj.value(head).toObject(), path.mid(1), value));
    return obj;
}

bool sameKind(const QJsonValue &a, const QJsonValue &b)
{
    return a.type() == b.type() || (a.isDouble() && b.isDouble());
}

void mergeInto(QJsonObject &target, const QJsonObject &reference, const QJsonObject &doc, const QString &prefix)
{
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const QString key = prefix.isEmpty() ? it.key() : prefix + QLatin1Char('.') + it.key();
        const QJsonValue ref = reference.value(it.key());
        if (ref.isUndefined()) {
            qCDebug(lcLibConfig) << "ignoring unknown setting" << key;
            continue;
        }
        if (ref.isObject()) {
            if (!it.value().isObject())
                continue;
            QJsonObject sub = target.value(it.key()).toObject();
            mergeInto(sub, ref.toObject(), it.value().toObject(), key);
            target.insert(it.key(), sub);
        } else if (sameKind(ref, it.value())) {
            target.insert(it.key(), it.value());
        } else {
            qCWarning(lcLibConfig) << "setting" << key << "has the wrong type; kept";
        }
    }
}

} // namespace

LibSettings &LibSettings::instance()
{
    static LibSettings settings;
    return settings;
}

LibSettings::LibSettings()
    : m_settings(defaults())
{
}

QJsonObject LibSettings::defaults()
{
    return QJsonObject {
        {"Config",
         QJsonObject {{"Call", QJsonObject {{"voiceLevel", QJsonObject {{"rxLevel", 1.0}, {"txLevel", 1.0}}}}}}},
        {"AccountReg", QJsonObject {{"maxCalls", 2}, {"nat_rewrite", "UNREGISTER"}, {"expires", 600}}},
        {"Media",
         QJsonObject {{"no_vad", true},
                      {"echoCancellation", true},
                      {"useFiles", false},
                      {"playFile", ""},
                      {"recordFile", ""},
                      {"noRtpTimeout", 30},
                      {"dtmfMode", 0}}},
        {"Call", QJsonObject {{"incomingTimeout", 60}, {"inCallTimeout", 0}}},
        {"Network", QJsonObject {{"bindAddress", ""}, {"sipPort", 0}, {"keepAlive", true}}},
        {"Video", QJsonObject {{"staticPicture", ""}, {"camera", ""}, {"selfView", true}}},
        {"Log", QJsonObject {{"level", "warning"}}},
    };
}

QJsonObject LibSettings::current() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings;
}

QJsonValue LibSettings::lookup(const QJsonObject &doc, const QString &dottedKey)
{
    const QStringList parts = dottedKey.split(QLatin1Char('.'));
    QJsonValue v = doc;
    for (const QString &p : parts) {
        if (!v.isObject())
            return QJsonValue(QJsonValue::Undefined);
        v = v.toObject().value(p);
    }
    return v;
}

void LibSettings::setValue(const QString &dottedKey, const QJsonValue &value)
{
    const QJsonValue ref = lookup(defaults(), dottedKey);
    if (ref.isUndefined() || ref.isObject()) {
        qCWarning(lcLibConfig) << "unknown setting" << dottedKey;
        return;
    }
    if (!sameKind(ref, value)) {
        qCWarning(lcLibConfig) << "setting" << dottedKey << "has the wrong type; kept";
        return;
    }
    QJsonObject doc;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_settings = writePath(m_settings, dottedKey.split(QLatin1Char('.')), value);
        doc = m_settings;
    }
    applyToCores(doc);
}

void LibSettings::merge(const QJsonObject &doc)
{
    QJsonObject result;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        mergeInto(m_settings, defaults(), doc, QString());
        result = m_settings;
    }
    applyToCores(result);
}

void LibSettings::attach(SoftphoneCore *core)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cores.insert(core);
}

void LibSettings::detach(SoftphoneCore *core)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cores.erase(core);
}

void LibSettings::applyToCores(const QJsonObject &doc)
{
    // The lock stays held so that no stack goes away while it is told; each stack only
    // queues the work on its own thread, so this cannot wait on a thread that waits on us.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (SoftphoneCore *core : m_cores)
        core->applySettingsLater(doc);
}

LibConfig::LibConfig() = default;

void LibConfig::setValue(const std::string &key, bool value)
{
    LibSettings::instance().setValue(QString::fromStdString(key), value);
}

void LibConfig::setValue(const std::string &key, int value)
{
    const QString k = QString::fromStdString(key);
    // A number may stand for a flag, as "1" or "0" does in a settings file.
    if (LibSettings::lookup(LibSettings::defaults(), k).isBool())
        LibSettings::instance().setValue(k, value != 0);
    else
        LibSettings::instance().setValue(k, value);
}

void LibConfig::setValue(const std::string &key, double value)
{
    LibSettings::instance().setValue(QString::fromStdString(key), value);
}

void LibConfig::setValue(const std::string &key, const std::string &value)
{
    LibSettings::instance().setValue(QString::fromStdString(key), QString::fromStdString(value));
}

std::string LibConfig::generateDefault() const
{
    return QJsonDocument(LibSettings::defaults()).toJson(QJsonDocument::Indented).toStdString();
}

void LibConfig::setConfig(const std::string &json)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    if (!doc.isObject()) {
        qCWarning(lcLibConfig) << "settings document is not a JSON object:" << error.errorString();
        return;
    }
    LibSettings::instance().merge(doc.object());
}

std::string LibConfig::currentConfig() const
{
    return QJsonDocument(LibSettings::instance().current()).toJson(QJsonDocument::Compact).toStdString();
}
