/*
 * Cuts the trailing spaces before the leading ones, so the head offset found first still holds.
 */
#include "platform/shell.h"

namespace platform {

void PathRemoveBlanks(Text& path) {
  const auto first = path.find_first_not_of(' ');
  if (first == Text::npos) {
    path.clear();
    return;
  }
  path.erase(path.find_last_not_of(' ') + 1);
  path.erase(0, first);
}

}  // namespace platform
