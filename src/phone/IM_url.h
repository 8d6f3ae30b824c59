#pragma once

#include <QString>

// The parts of one IM address "user@domain/resource" (see Utils::parseImAddr).
struct IM_url
{
    QString input;
    QString user;
    QString resource;
    QString domain;
    QString bareJid; // user@domain
    bool matched = false;
};
