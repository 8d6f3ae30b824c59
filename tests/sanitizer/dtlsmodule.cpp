// A library with dynamic TLS of its own, opened at run time by tst_dtlsleakcheck: each thread's
// block of it is allocated on the heap the first time the thread reaches it.
extern "C" __attribute__((visibility("default"))) void *fdDtlsBlock()
{
    static thread_local char block[16];
    return block;
}
