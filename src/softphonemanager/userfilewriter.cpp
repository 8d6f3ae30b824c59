#include "softphonemanager/userfilewriter.h"

#include "softphonemanager/softphonemanager.h"

UserFileWriter::UserFileWriter()
    : m_worker(QStringLiteral("userFileWriter"))
{
    SoftPhoneManager::setUserFileWriter(this);
}

UserFileWriter::~UserFileWriter()
{
    SoftPhoneManager::setUserFileWriter(nullptr);
    m_worker.stop();
    if (m_queued.load())
        write();
}

void UserFileWriter::requestWrite()
{
    if (m_queued.exchange(true))
        return;
    m_worker.post([this] { write(); });
}

void UserFileWriter::write()
{
    // Cleared before the file is read: a value set meanwhile queues the next write.
    m_queued.store(false);
    SoftPhoneManager::saveUserFile();
}
