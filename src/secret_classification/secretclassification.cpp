/*
 * Forwards label questions to the one client its constructor picks, so callers need not know which
 * service answers. The shared object is made by the first call of instance, and that is when the
 * configuration is read. The level kept beside the client is a plain value in memory that is not
 * passed to it.
 */
#include "secretclassification.h"

#include "customized_version/customizedversion.h"
#include "grelvanefileencry.h"
#include "kvrfileencry.h"

#include <QDebug>
#include <QSettings>

namespace {
SecretClassification *s_instance = nullptr;
}

SecretClassification::SecretClassification(QObject *parent)
    : QObject(parent)
{
    m_useLocalEncry
        = CustomizedVersion::instance()->getConfigSet()->value(QStringLiteral("EnFile/use_local_encry"), true).toBool();
    if (m_useLocalEncry)
        m_client = std::make_unique<KvrFileEncry>();
    else
        m_client = std::make_unique<GrelvaneFileEncry>();
    qDebug() << "SecretClassification: local label service" << m_useLocalEncry;
}

// Defined here because the header only declares AbstractFileEncry, and unique_ptr needs the
// complete type to delete the client.
SecretClassification::~SecretClassification() = default;

SecretClassification *SecretClassification::instance()
{
    if (!s_instance)
        s_instance = new SecretClassification();
    return s_instance;
}

bool SecretClassification::fileIsLable(QString filePath)
{
    return m_client->fileIsLable(filePath);
}

int SecretClassification::fileStatus(QString filePath)
{
    return m_client->fileStatus(filePath);
}

int SecretClassification::fileLeaveAuth(QString filePath)
{
    return m_client->fileLeaveAuth(filePath);
}

bool SecretClassification::fileEncryption(QString filePath)
{
    return m_client->fileEncryption(filePath);
}

bool SecretClassification::encryFile(QString filePath, QString fromId, int level)
{
    return m_client->encryFile(filePath, fromId, level);
}

bool SecretClassification::decryptFile(QString filePath)
{
    return m_client->decryptFile(filePath);
}

void SecretClassification::initLevel(int leave)
{
    // Reads back through getLevel, which gives -1 until the first call here; fileLeaveAuth is
    // separate and asks the client.
    m_level = leave;
}

int SecretClassification::getLevel()
{
    return m_level;
}
