/*
 * Keeps the library's JSON configuration as one document, shows it as a flat list of dotted keys,
 * and wipes the program's data on request. The document is the source: reloadModel flattens it
 * into m_settings and from there into the list that getValue searches. A change goes into the
 * document first, then to the list, the library and the file in turn. Wiping runs from deletdir
 * through cleardata, which checks the location, to removeTree, which relies on that check.
 */
#include "ConfigSettings.h"

#include "ConfigModelList.h"
#include "database/ConfigDatabase.h"
#include "softphonemanager/filemanager.h"

#include <voicewire/LibConfig.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>

namespace {
LibConfig lib;

QJsonObject parseObject(const QByteArray &bytes)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // Broken text or a top-level array gives an empty object, and so an empty settings list.
    if (!doc.isObject())
        qWarning() << "configs.json is not a JSON object:" << error.errorString();
    return doc.object();
}

// A write that fails leaves the previous file in place. Unbuffered, so that a short write shows
// here: a buffered one can fail in the final flush without stopping the commit.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // commit() is reached only when the whole length was written; without it QSaveFile drops its
    // temporary file.
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    qWarning() << "could not write" << path << ":" << file.errorString();
    return false;
}

// Integral values print exactly (six significant digits would turn 1234567 into 1234570 when
// written back); others print with the fewest digits that read back to the same double.
QString numberText(double value)
{
    // 5060.0 has no fraction and prints as 5060, while 0.25 takes the shortest form. The bound is
    // 2 to the power 53, which also keeps the cast within qint64.
    double whole = 0;
    if (std::modf(value, &whole) == 0.0 && std::fabs(value) < 9007199254740992.0)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}
QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

// Where the entry itself lies, its folder resolved: for a link, the link and not its target.
QString ownLocation(const QFileInfo &entry)
{
    const QString folder = QFileInfo(entry.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + entry.fileName();
}

bool isSameOrBelow(const QString &path, const QString &folder)
{
    // The added slash keeps /data/app2 from passing as below /data/app. Empty paths are refused,
    // since an empty folder would make the prefix a lone slash, which matches any absolute Unix
    // path.
    return !path.isEmpty() && !folder.isEmpty() && (path == folder || path.startsWith(folder + QLatin1Char('/')));
}

// A wipe removes only what lies in the program's data folder, whatever ".." or links a path holds.
// A link is removed as a link, never followed, so where the link itself lies is what counts.
bool insideDataFolder(const QFileInfo &entry)
{
    const QFileInfo root(dataFolder());
    const QString realRoot = root.canonicalFilePath();
    if (!entry.isSymLink())
        return isSameOrBelow(entry.canonicalFilePath(), realRoot);
    const QString location = ownLocation(entry);
    // The second test serves a data folder that is itself a link: with /home/app pointing to
    // /disk/app, the location /home/app is not below /disk/app but equals the root's own location.
    return isSameOrBelow(location, realRoot) || isSameOrBelow(location, ownLocation(root));
}

bool removeTree(const QString &path)
{
    const QFileInfo root(path);
    if (root.isSymLink()) {
        // The link is the folder's entry; its target is not ours to clear.
        return QFile::remove(root.absoluteFilePath());
    }
    QDir dir(path);
    if (!dir.exists())
        return true;
    QString folder = QDir::toNativeSeparators(path);
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();

    // A failure does not end the loop: the other entries still go, and the result is false.
    bool ok = true;
    // Hidden and system entries must be listed too, because the rmdir below removes only an empty
    // folder.
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                              QDir::Unsorted);
    for (const QString &name : entries) {
        const QString full = folder + name;
        const QFileInfo info(full);
        // Tested before isDir(), which follows links and is true for a link to a folder.
        if (info.isSymLink()) {
            // Changing permissions would reach through the link, so only the link goes.
            if (!QFile::remove(full)) {
                qDebug() << "remove file" << full << " faild!";
                ok = false;
            }
        } else if (info.isDir()) {
            if (!removeTree(full))
                ok = false;
        } else if (info.isFile()) {
            // Windows refuses to delete a read-only file, so write permission comes first.
            QFile::setPermissions(full, QFileDevice::WriteOwner);
            if (!QFile::remove(full)) {
                qDebug() << "remove file" << full << " faild!";
                ok = false;
            }
        }
    }
    if (!QDir().rmdir(QDir::toNativeSeparators(path))) {
        qDebug() << "remove dir" << folder << " faild!";
        ok = false;
    }
    return ok;
}

} // namespace

ConfigSettings::ConfigSettings(QObject *parent) : QObject(parent), m_model(new ConfigModelList)
{
    qRegisterMetaType<ConfigModelList *>("ConfigModelList*");
    const QString path = getFilePath();
    if (QFile::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qDebug() << "ERROR: could't open projects json";
            return;
        }
        m_document = parseObject(file.readAll());
    } else {
        const QByteArray defaults = QString::fromStdString(lib.generateDefault()).toUtf8();
        // QSaveFile does not create missing folders.
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, defaults);
        m_document = parseObject(defaults);
    }
    reloadModel();
}

ConfigSettings::~ConfigSettings()
{
    delete m_model;
}

QString ConfigSettings::getFilePath()
{
    return QStringLiteral("%1/configs.json").arg(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
}

QString ConfigSettings::getValue(const QString &key) const
{
    return m_model->getValueToVoice(key);
}

void ConfigSettings::setValue(const QString &key, const QString &value)
{
    m_document = setValue(key, value, m_document);
    reloadModel();
    const QByteArray text = QJsonDocument(m_document).toJson(QJsonDocument::Indented);
    lib.setConfig(text.toStdString());
    writeFile(getFilePath(), text);
}

// Takes one part of the dotted key per call and keeps the member's JSON type. For {"a":{"b":1}},
// key a.b and value 2, the outer call takes a, the inner one stores the number 2 in b, and the
// outer puts the changed object back, because toObject() returns a separate value. An unknown
// part, an array or a null leaves the document unchanged.
QJsonObject ConfigSettings::setValue(const QString &key, const QString &value, QJsonObject obj)
{
    // An empty key still splits into one empty part, so takeFirst() has an element to take.
    QStringList parts = key.split(QLatin1Char('.'));
    const QString member = parts.takeFirst();
    const auto it = obj.find(member);
    if (it == obj.end())
        return obj;
    const QJsonValue current = it.value();
    switch (current.type()) {
    case QJsonValue::Object:
        obj.insert(member, setValue(parts.join(QLatin1Char('.')), value, current.toObject()));
        break;
    case QJsonValue::String:
        obj.insert(member, value);
        break;
    case QJsonValue::Bool:
        // Only the text 1 means true, matching what fromJson writes; the word true would store
        // false.
        obj.insert(member, value == QLatin1String("1"));
        break;
    case QJsonValue::Double:
        obj.insert(member, value.toDouble());
        break;
    default:
        break;
    }
    return obj;
}

// {"a":{"b":true,"c":2.5}} becomes a.b = 1 and a.c = 2.5. Arrays and nulls get no entry but stay
// in the document.
QMap<QString, QString> ConfigSettings::fromJson(const QString &prefix, const QJsonObject &obj) const
{
    QMap<QString, QString> result;
    const QStringList keys = obj.keys();
    for (const QString &k : keys) {
        const QString full = prefix.isEmpty() ? k : prefix + QLatin1Char('.') + k;
        const QJsonValue value = obj.value(k);
        switch (value.type()) {
        case QJsonValue::Object:
            result.insert(fromJson(full, value.toObject()));
            break;
        case QJsonValue::String:
            result.insert(full, value.toString());
            break;
        case QJsonValue::Bool:
            result.insert(full, value.toBool() ? QStringLiteral("1") : QStringLiteral("0"));
            break;
        case QJsonValue::Double:
            result.insert(full, numberText(value.toDouble()));
            break;
        default:
            break;
        }
    }
    return result;
}

void ConfigSettings::reloadModel()
{
    m_settings = fromJson(QString(), m_document);
    // Without the clear, keys would appear twice and getValue would find the old row first.
    m_model->clear();
    for (auto it = m_settings.cbegin(); it != m_settings.cend(); ++it)
        m_model->appendData(it.key(), it.value());
    emit modelChanged();
}

void ConfigSettings::reInit()
{
    const QByteArray defaults = QString::fromStdString(lib.generateDefault()).toUtf8();
    writeFile(getFilePath(), defaults);
    // Parsed from the generated bytes, not from the file, so the defaults reach the list even if
    // the write failed.
    m_document = parseObject(defaults);
    reloadModel();
}

bool ConfigSettings::deletdir()
{
    // The server-profile database must let go of its file first.
    ConfigDatabase *database = new ConfigDatabase;
    database->deleteDir();
    delete database;

    const QString dataPath = dataFolder();
    qDebug() << "+++++++++++++++++" << dataPath << "++++++++++++++++++";
    cleardata(dataPath);

    const QString userPath = FileManager::getInstance()->getUserStandardPath();
    qDebug() << "+++++++++++++++++" << userPath << "++++++++++++++++++";
    return cleardata(userPath);
}

bool ConfigSettings::cleardata(const QString &path)
{
    // An empty path would mean the working directory.
    if (path.isEmpty())
        return true;
    const QFileInfo root(path);
    // exists() follows links and is false for a dangling one; the isSymLink() test lets such a
    // link go on to be removed.
    if (!root.exists() && !root.isSymLink())
        return true;
    if (!insideDataFolder(root)) {
        qWarning() << "cleardata: refused, not inside the data folder:" << path;
        return false;
    }
    return removeTree(path);
}
