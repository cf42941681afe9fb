#pragma once

#include "KXStringOps.h"

// A new GUID in the stored text form: 36 upper-case hexadecimal digits and hyphens.
inline QString ZPNewGuidString() { return KXString::guidString(); }
