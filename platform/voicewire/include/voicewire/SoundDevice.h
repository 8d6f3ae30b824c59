/*
 * One sound device; a fresh entry has id -1 and is inactive.
 */
#pragma once

#include <QString>

struct SoundDevice
{
    int id = -1;
    QString name;
    QString driver;
    int inputCount = 0;
    int outputCount = 0;
    bool active = false;
};
