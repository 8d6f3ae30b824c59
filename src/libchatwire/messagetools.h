#pragma once

#include "chatwire_global.h"

#include <QJsonObject>
#include <QString>

// Converts rich chat bodies between their plain-text, image-path and inline-image JSON forms.
class CHATWIRE_EXPORT MessageTools
{
public:
    MessageTools() = default;

    QString formatTextMessage(QString text);
    QJsonObject formatEncodeImageMessage(QString path);
    QJsonObject formatDecodeImageMessage(QString encoded);
    QString parserMessage(QString message);
};
