/*
 * Makes a group's member model on demand and deletes it on request.
 */
#include "groupinfo.h"

#include "contact/contactlistmodel.h"

ContactListModel *GroupInfo::getP_contactListModel()
{
    if (!p_contactListModel) {
        p_contactListModel = new ContactListModel();
        p_contactListModel->updateSIPContacts2(members);
    }
    return p_contactListModel;
}

void GroupInfo::free()
{
    delete p_contactListModel;
    // A repeated call then deletes nothing.
    p_contactListModel = nullptr;
}
