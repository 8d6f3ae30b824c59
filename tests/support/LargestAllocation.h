#pragma once

#include <cstddef>

// The largest single allocation of the process while a watch runs, as AddressSanitizer's
// allocation hooks report it. Without AddressSanitizer there is nothing to watch: supported()
// is false and stop() gives 0.
class LargestAllocation
{
public:
    static bool supported();
    static void start();
    // Ends the watch; the largest allocation seen since start().
    static size_t stop();
};
