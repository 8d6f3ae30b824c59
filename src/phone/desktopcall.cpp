/*
 * Empty hook bodies: calling them changes nothing and emits no signal.
 */
#include "desktopcall.h"

DesktopCall::DesktopCall(QObject *parent)
    : QObject(parent)
{
}

void DesktopCall::callFun(QString) { }

void DesktopCall::getRecord() { }

void DesktopCall::setCaing(bool) { }
