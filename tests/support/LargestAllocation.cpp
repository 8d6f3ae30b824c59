/*
 * Keeps a running maximum of allocation sizes in atomics, fed by the sanitizer's hook between
 * start() and stop(); builds without AddressSanitizer get stubs.
 */
#include "LargestAllocation.h"

#if defined(__SANITIZE_ADDRESS__)
#include <atomic>
#include <mutex>

// The sanitizer runtime reports every allocation to hooks installed here (they cannot be removed).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                                         void (*free_hook)(const volatile void *));
namespace {
std::atomic<bool> s_tracking {false};
std::atomic<size_t> s_largest {0};

void noteAllocation(const volatile void *, size_t size)
{
    if (!s_tracking.load())
        return;
    size_t seen = s_largest.load();
    // A failed exchange reloads seen, so the loop ends once this size is stored or another thread
    // has stored one at least as large: 100 gives way to a concurrent 200.
    while (size > seen && !s_largest.compare_exchange_weak(seen, size)) { }
}

void noteFree(const volatile void *) { }
} // namespace

bool LargestAllocation::supported()
{
    return true;
}

void LargestAllocation::start()
{
    static std::once_flag installed;
    std::call_once(installed, [] { __sanitizer_install_malloc_and_free_hooks(noteAllocation, noteFree); });
    // Cleared before tracking is turned on, so that an allocation noted from then on is not wiped.
    s_largest = 0;
    s_tracking = true;
}

size_t LargestAllocation::stop()
{
    s_tracking = false;
    return s_largest.load();
}
#else
bool LargestAllocation::supported()
{
    return false;
}

void LargestAllocation::start() { }

size_t LargestAllocation::stop()
{
    return 0;
}
#endif
