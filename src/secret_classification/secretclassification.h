#pragma once

#include <QObject>
#include <QString>

#include <memory>

class AbstractFileEncry;

// QML's questions about a file's document security label, answered by one label client chosen once
// from "EnFile/use_local_encry" of "config.ini": the program's own label service when it is true or
// missing, the customer's when it is false. A change of the setting takes effect at the next start.
class SecretClassification : public QObject
{
    Q_OBJECT
public:
    explicit SecretClassification(QObject *parent = nullptr);
    ~SecretClassification() override;

    static SecretClassification *instance();

    Q_INVOKABLE bool fileIsLable(QString filePath);
    Q_INVOKABLE int fileStatus(QString filePath);
    Q_INVOKABLE int fileLeaveAuth(QString filePath);
    Q_INVOKABLE bool fileEncryption(QString filePath);
    Q_INVOKABLE bool encryFile(QString filePath, QString fromId, int level);
    Q_INVOKABLE bool decryptFile(QString filePath);
    Q_INVOKABLE void initLevel(int leave);
    Q_INVOKABLE int getLevel();

    bool usesLocalService() const { return m_useLocalEncry; }

private:
    bool m_useLocalEncry = true;
    int m_level = -1;
    std::unique_ptr<AbstractFileEncry> m_client;
};
