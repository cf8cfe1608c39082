// Files for the exports: the program's folder and whole-file writes. Paths are not GBK text:
// they hold the file system's own bytes for a name (UTF-8, as Qt names files here) and pass
// through unchanged. Owns no open file between calls; any thread may call these.
#pragma once

#include <filesystem>

#include "platform/types.h"

namespace platform {

// The folder that holds the program file, without a trailing slash ("/" for the root).
// Empty when the program file cannot be found.
std::filesystem::path ProgramFolder();

// A path as GBK text for a message; a character that GBK lacks shows as '?'.
Text PathText(const std::filesystem::path& path);

// The text's bytes as they are (a Text holds no terminating zero to drop).
ByteArray ToBytes(const Text& text);

// Replaces the file at path with exactly bytes, creating it when absent. The bytes go to a
// new file beside the target first, which is moved over the target only once complete, so a
// failed write leaves an existing target as it was and leaves no partial file behind. An
// existing target that this process may not write is refused, as opening it would be.
// True on success; on failure false, with a short description of the cause in reason
// (when given).
bool WriteFileBytes(const std::filesystem::path& path, const ByteArray& bytes,
                    Text* reason = nullptr);

}  // namespace platform
