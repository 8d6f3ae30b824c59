#pragma once

// Included once by a test program whose tests measure the process's memory as what the code under
// test holds: freed memory the address sanitizer would keep back for a while (256 MB of it by
// default) would hide it. Options given in ASAN_OPTIONS still apply over this one.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=8";
}
