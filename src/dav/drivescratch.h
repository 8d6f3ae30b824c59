#pragma once

#include <QString>

// The drive's scratch folder, the hidden folder ".zizorida_0" in the user's home folder, where the
// drive classes keep request bodies and replies.
class DriveScratch
{
public:
    // "<home>/.zizorida_0/", created when missing (empty when it cannot be).
    static QString folder();
    // The path of a file in it (the folder created when missing).
    static QString filePath(const QString &name);
    // Replaces the file's content with text in UTF-8; false, logged, when it cannot be written.
    static bool writeText(const QString &name, const QString &text);
};
