// The leak check while a thread holds a block of dynamic TLS that starts 16 bytes into a page
// (address builds only). The runtime's record of dynamic TLS takes the 16 bytes before such a block
// for an old C library's header; on ours they are the allocator's chunk header, and the check scans
// a made-up range and dies. The suite's options (tests/CMakeLists.txt) keep the runtime out of
// dynamic TLS, so the check must run through; the block's own pointer still keeps what it points to.
#include "TestEnvironment.h"

#include <QtTest>

#include <sanitizer/lsan_interface.h>

#include <dlfcn.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

class TestDtlsLeakCheck : public QObject
{
    Q_OBJECT

private slots:
    void checkRunsWhileABlockStartsAPage();
};

void TestDtlsLeakCheck::checkRunsWhileABlockStartsAPage()
{
    void *module = dlopen(FD_DTLS_MODULE, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(module, dlerror());
    auto blockOf = reinterpret_cast<void *(*)()>(dlsym(module, "fdDtlsBlock"));
    QVERIFY(blockOf);

    // Each new thread's block comes from the heap after the last one; a small block of padding
    // now and then moves the next one along, so that one lands 16 bytes into a page.
    std::vector<void *> padding;
    bool checked = false;
    for (int round = 0; round < 20000 && !checked; ++round) {
        std::mutex mutex;
        std::condition_variable changed;
        std::uintptr_t block = 0;
        bool release = false;
        std::thread holder([&] {
            std::unique_lock<std::mutex> lock(mutex);
            block = reinterpret_cast<std::uintptr_t>(blockOf());
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        });
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return block != 0; });
        }
        if (block % 4096 == 16) {
            // The process dies here if the runtime scans the block's made-up range.
            QCOMPARE(__lsan_do_recoverable_leak_check(), 0);
            checked = true;
        } else if (round % 3 == 0) {
            padding.push_back(std::malloc(16));
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            release = true;
        }
        changed.notify_all();
        holder.join();
    }
    for (void *p : padding)
        std::free(p);
    QVERIFY2(checked, "no thread's block started 16 bytes into a page");
}

FD_TEST_MAIN(TestDtlsLeakCheck)

#include "tst_dtlsleakcheck.moc"
