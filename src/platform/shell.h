// Stand-ins for the light-weight shell utilities the program calls. Pure functions on the
// caller's own text; any thread may call them.
#pragma once

#include "platform/types.h"

namespace platform {

// Removes every leading and trailing space (0x20) of path in place; other blanks (tabs,
// full-width spaces, CR, LF) stay.
void PathRemoveBlanks(Text& path);

}  // namespace platform
