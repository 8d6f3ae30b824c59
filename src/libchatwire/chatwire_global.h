#pragma once

#include <QtGlobal>

// Marks the classes and functions libchatwire exports; the rest of the library is hidden.
#if defined(CHATWIRE_LIBRARY)
#define CHATWIRE_EXPORT Q_DECL_EXPORT
#else
#define CHATWIRE_EXPORT Q_DECL_IMPORT
#endif
