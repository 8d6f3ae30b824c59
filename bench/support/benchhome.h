#pragma once

// What the benchmarks that run the program's own storage share: a private home folder on the
// disk being measured, quiet logging, and the signed-in user's database created as at sign-in.

#include <QString>
#include <QTemporaryDir>

namespace bench {

// Warnings and worse go to stderr; the program's debug lines would swamp the figures.
void installQuietLog();

// A fresh folder "<base>/<name>-XXXXXX", removed at exit, with HOME and the XDG data and config
// folders pointed into it and the offscreen platform unless one is set. Make it before the
// application object, which reads these on construction.
class BenchHome
{
public:
    BenchHome(const QString &base, const QString &name);

    bool isValid() const { return dir_.isValid(); }
    QString path() const { return dir_.path(); }

    // After the application object: `own` signs in, and its database is created and upgraded
    // with the program's schema. Returns the database file.
    static QString openUserDatabase(const QString &own);

private:
    QTemporaryDir dir_;
};

} // namespace bench
