#include "SoftphoneEngine.h"

// Out of line, so that the interface's type information lives in this library, where the module
// binds to it.
SoftphoneEngine::~SoftphoneEngine() = default;
