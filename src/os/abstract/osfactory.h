#pragma once

class OSProduct;
class QThread;

// Hands out the one platform product and owns its worker thread "OSProductThread", on which the
// local address book is read. Both live until the process ends.
class OSFactory
{
public:
    // The product, made on the first call (from whichever thread comes first: the local web
    // server's workers call this too) and moved to the unstarted worker thread. Never null.
    static OSProduct *get_OS_Instance();

    // Whether the local address book is due for a read; marks it read now when it is.
    static bool checkIfNeedGetContacts();
    // Reads the local address book on the worker thread when it is due or force is set.
    static void startUpdateLocalContact(bool force);

    // The worker thread, null before the product exists.
    static QThread *productThread();

    // Puts product in place of the Linux one, before anything asked for the product; false (and
    // nothing changed) once a product exists. Tests record the platform calls this way.
    static bool installProduct(OSProduct *product);

private:
    static void adoptLocked(OSProduct *product);

    static OSProduct *instanceOS;
    static QThread *thread;
};
