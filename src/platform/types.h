// The value types that every layer shares. Text is GBK bytes (code page 936); it becomes
// UTF-8 or UTF-16 only at the edges of Qt and the regex engine. File paths are not Text: they
// keep the file system's own bytes (std::filesystem::path, see files.h).
#pragma once

#include <string>
#include <vector>

namespace platform {

// GBK bytes. Positions count bytes from 1; -1 means "not found".
using Text = std::string;
// Indexes in results count from 1, as the routines that return them say.
using TextArray = std::vector<Text>;
// Raw bytes (a response body, a file's content).
using ByteArray = std::string;

}  // namespace platform
