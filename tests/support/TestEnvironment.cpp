/*
 * Gives a test process a temporary home folder and points HOME and the XDG variables at it. The
 * constructor creates the folders before it exports their paths, and the destructor removes the
 * whole tree. current() returns the object constructed last, or null once that one is gone.
 */
#include "TestEnvironment.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace {
TestEnvironment *s_current = nullptr;

void setEnv(const char *name, const QString &value)
{
    ::setenv(name, QFile::encodeName(value).constData(), 1);
}
} // namespace

TestEnvironment::TestEnvironment()
{
    QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/fdtest-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create the test home");
    m_home = QFile::decodeName(pattern);

    QDir dir(m_home);
    for (const char *sub : {".local/share", ".config", ".cache", "run"})
        dir.mkpath(QString::fromLatin1(sub));
    // Only the owner may enter the runtime folder, as the XDG base directory specification
    // demands.
    QFile::setPermissions(m_home + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    setEnv("HOME", m_home);
    setEnv("XDG_DATA_HOME", dataHome());
    setEnv("XDG_CONFIG_HOME", configHome());
    setEnv("XDG_CACHE_HOME", cacheHome());
    setEnv("XDG_RUNTIME_DIR", m_home + QStringLiteral("/run"));
    s_current = this;
}

TestEnvironment::~TestEnvironment()
{
    // An object that a later one has replaced leaves the pointer alone.
    if (s_current == this)
        s_current = nullptr;
    // Setting FD_KEEP_TEST_HOME, even to an empty value, keeps the folder for inspection.
    if (!m_home.isEmpty() && !qEnvironmentVariableIsSet("FD_KEEP_TEST_HOME"))
        QDir(m_home).removeRecursively();
}

QString TestEnvironment::dataHome() const { return m_home + QStringLiteral("/.local/share"); }
QString TestEnvironment::configHome() const { return m_home + QStringLiteral("/.config"); }
QString TestEnvironment::cacheHome() const { return m_home + QStringLiteral("/.cache"); }

TestEnvironment *TestEnvironment::current() { return s_current; }
