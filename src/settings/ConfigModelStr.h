#pragma once

#include <QObject>
#include <QString>

// One row of the SIP library's settings list: a dotted key and its value as text.
class ConfigModelStr : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(QString value READ value WRITE setValue NOTIFY valueChanged)
public:
    explicit ConfigModelStr(QObject *parent = nullptr);

    QString key() const { return m_key; }
    QString value() const { return m_value; }
    // Both setters signal every time, also when the text is unchanged.
    void setKey(const QString &key);
    void setValue(const QString &value);

signals:
    void keyChanged();
    void valueChanged();

private:
    QString m_key;
    QString m_value;
};
