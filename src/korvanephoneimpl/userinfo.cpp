/*
 * Orders and compares group members; two that differ only in name or icon are unequal, yet neither
 * sorts first.
 */
#include "userinfo.h"

bool UserInfo::operator<(const UserInfo &other) const
{
    if (online != other.online)
        return online;
    return id < other.id;
}

bool UserInfo::operator==(const UserInfo &other) const
{
    return icon == other.icon && id == other.id && name == other.name && online == other.online;
}
