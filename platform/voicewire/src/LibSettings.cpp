/*
 * Keeps one settings document per process, starting from defaults() and changed by setValue() for
 * a single leaf or merge() for a partial document. The defaults act as the schema: a key they lack
 * is ignored and a value of another kind is refused. One mutex guards both the document and the
 * subscribers. A change is made under the lock, copied out, and then sent to the subscribers by
 * notify().
 */
#include "LibSettings.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLibSettings, "voicewire.config")

namespace {

// Dotted path into a nested object; a value is written only where its type matches the default,
// so a document cannot turn a number into a string behind the stack's back.
QJsonObject writePath(QJsonObject obj, const QStringList &path, const QJsonValue &value)
{
    // Rebuilds the objects along the path, because QJsonObject hands out copies of nested objects.
    // For Call.incomingTimeout the new Call object is made first and then put back into the root;
    // its sibling inCallTimeout is carried over.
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
    // Walks the incoming document, so settings it does not mention keep their values:
    // {"Call":{"inCallTimeout":90}} leaves incomingTimeout as it was.
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const QString key = prefix.isEmpty() ? it.key() : prefix + QLatin1Char('.') + it.key();
        const QJsonValue ref = reference.value(it.key());
        if (ref.isUndefined()) {
            qCDebug(lcLibSettings) << "ignoring unknown setting" << key;
            continue;
        }
        if (ref.isObject()) {
            if (!it.value().isObject())
                continue;
            // This is a copy of the section, so the merged result has to be inserted again below.
            QJsonObject sub = target.value(it.key()).toObject();
            mergeInto(sub, ref.toObject(), it.value().toObject(), key);
            target.insert(it.key(), sub);
        } else if (sameKind(ref, it.value())) {
            target.insert(it.key(), it.value());
        } else {
            qCWarning(lcLibSettings) << "setting" << key << "has the wrong type; kept";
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
        // A path that runs on past a leaf, such as Log.level.x, ends as undefined, just like an
        // unknown key.
        if (!v.isObject())
            return QJsonValue(QJsonValue::Undefined);
        v = v.toObject().value(p);
    }
    return v;
}

void LibSettings::setValue(const QString &dottedKey, const QJsonValue &value)
{
    const QJsonValue ref = lookup(defaults(), dottedKey);
    // A whole section is refused here, as writing it in one piece would skip the check of each
    // leaf; merge() is the way to change several at once.
    if (ref.isUndefined() || ref.isObject()) {
        qCWarning(lcLibSettings) << "unknown setting" << dottedKey;
        return;
    }
    if (!sameKind(ref, value)) {
        qCWarning(lcLibSettings) << "setting" << dottedKey << "has the wrong type; kept";
        return;
    }
    QJsonObject doc;
    {
        // The lock ends with this block because notify() takes the same mutex, which is not
        // recursive; calling it from inside would deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_settings = writePath(m_settings, dottedKey.split(QLatin1Char('.')), value);
        doc = m_settings;
    }
    notify(doc);
}

void LibSettings::merge(const QJsonObject &doc)
{
    QJsonObject result;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        mergeInto(m_settings, defaults(), doc, QString());
        result = m_settings;
    }
    notify(result);
}

int LibSettings::subscribe(Subscriber subscriber)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int id = m_nextSubscription++;
    m_subscribers.emplace(id, std::move(subscriber));
    return id;
}

void LibSettings::unsubscribe(int id)
{
    // Waits for a notify() in progress on another thread, so the caller may destroy what the
    // subscriber uses once this returns.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_subscribers.erase(id);
}

void LibSettings::notify(const QJsonObject &doc)
{
    // The lock stays held so that no subscriber goes away while it is told; subscribers only
    // queue the work on their own thread, so this cannot wait on a thread that waits on us.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto &subscriber : m_subscribers)
        subscriber.second(doc);
}
