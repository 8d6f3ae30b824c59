#pragma once

#include <string>

// The SIP layer's settings, shared by the whole process. Keys are dotted paths into one JSON
// document; a change applies to every running Softphone_lib and to those created later.
class LibConfig
{
public:
    LibConfig();

    void setValue(const std::string &key, bool value);
    void setValue(const std::string &key, int value);
    void setValue(const std::string &key, double value);
    void setValue(const std::string &key, const std::string &value);
    void setValue(const std::string &key, const char *value) { setValue(key, std::string(value)); }

    // The built-in defaults as the text of one JSON object (UTF-8).
    std::string generateDefault() const;
    // Takes a whole document; keys it lacks keep their value, unknown keys are ignored.
    void setConfig(const std::string &json);
    // The settings now in force, as the text of one JSON object.
    std::string currentConfig() const;
};
