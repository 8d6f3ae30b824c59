#pragma once

#include <QObject>
#include <QString>

// Where a page keeps the outcome of a payment. Every setStatus is announced, a repeated one too:
// the page reacts to each report, not to a change.
class PayResult : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY statusChanged)
public:
    explicit PayResult(QObject *parent = nullptr);

    QString status() const { return m_status; }
    void setStatus(const QString &status);

signals:
    void statusChanged(QString status);

private:
    QString m_status;
};
