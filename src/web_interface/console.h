#pragma once

#include "cplugin.h"

// "com.cordova.Console": a page's console lines in the program's log. Not enabled by the plug-in
// list, so no page reaches it unless the list changes. Made during static initialisation.
class Console : public CPlugin
{
    Q_OBJECT
public:
    static Console *instance();

public slots:
    void log(int scId, int ecId, QString p_message);

private:
    Console();
};
