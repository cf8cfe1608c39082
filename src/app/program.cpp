#include "app/program.h"

namespace app {

int32_t ProgramEntry() { return 0; }

}  // namespace app
