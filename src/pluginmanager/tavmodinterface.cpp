/*
 * Supplies what runs when an operation is not overridden: requests and commands answer false,
 * notifications do nothing, and the configuration carries the name "not_set" with an empty display
 * name.
 */
#include "pluginmanager/tavmodinterface.h"

bool TavModResquest::request(const char *, void *, unsigned long, void *, unsigned long *)
{
    return false;
}

TavModInterface::TavModInterface() = default;

void TavModInterface::mainApplicationStart(QApplication *, QQmlApplicationEngine *) { }

void TavModInterface::applicationSateChanged(bool) { }

TavModInterface::ModConfig TavModInterface::getModConfig()
{
    return {"not_set", std::string(), false};
}

bool TavModInterface::commandMod(void *, unsigned long, void *, unsigned long *)
{
    return false;
}

void TavModInterface::setModRequest(TavModResquest *) { }
