/*
 * One camera's number and name; a fresh entry has id -1.
 */
#pragma once

#include <QString>

struct CameraDevice
{
    int id = -1;
    QString name;
};
