/*
 * Makes a uniquely named folder with mkdtemp, which fills in the XXXXXX, and removes it
 * recursively in the destructor; FileNames lists a folder's entries by name.
 */
#include "support/temp_folder.h"

#include <stdlib.h>

#include <algorithm>
#include <string>
#include <system_error>

namespace test_support {

TempFolder::TempFolder() {
  std::error_code error;
  std::string pattern = (std::filesystem::temp_directory_path(error) / "dc-test-XXXXXX").string();
  // Any failure leaves path_ empty, which the destructor skips.
  if (!error && mkdtemp(pattern.data())) path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> FileNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace test_support
