#pragma once

#include <QObject>
#include <QString>

// Strips the national country code from a dialled number.
class PhoneNumUtil : public QObject
{
    Q_OBJECT
public:
    explicit PhoneNumUtil(QObject *parent = nullptr);

    // Without "@" and beginning with "+86" or "086": the number without those three characters;
    // otherwise the number unchanged (a SIP address keeps its form).
    static QString filterCountryCode(const QString &number);
};
