/*
 * Makes requests copyable field by field, which QObject does not do by itself, and has both
 * constructors register the status type under its qualified name.
 */
#include "memberrequest.h"

namespace {
void registerTypes()
{
    // Once per process: the registration is idempotent, but a member list builds many requests.
    static const bool registered = [] {
        qRegisterMetaType<MemberRequest::MEMBER_REQUEST_SPEAK_TYPE>("MemberRequest::MEMBER_REQUEST_SPEAK_TYPE");
        return true;
    }();
    Q_UNUSED(registered)
}
} // namespace

MemberRequest::MemberRequest(QObject *parent)
    : QObject(parent)
{
    registerTypes();
}

// The copy has no parent and none of the other's signal connections.
MemberRequest::MemberRequest(const MemberRequest &other)
    : QObject()
{
    registerTypes();
    copyFields(other);
}

MemberRequest &MemberRequest::operator=(const MemberRequest &other)
{
    if (this != &other)
        copyFields(other);
    return *this;
}

// A new field must be added here too, or copies silently keep its default. No change signal is
// emitted.
void MemberRequest::copyFields(const MemberRequest &other)
{
    requestType = other.requestType;
    index = other.index;
    conf_id = other.conf_id;
    member_id = other.member_id;
    requestStatus = other.requestStatus;
    number = other.number;
}
