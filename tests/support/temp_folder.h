// A fresh folder under the system's temporary directory, removed with everything in it when
// the owner goes. One thread owns it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

class TempFolder {
 public:
  TempFolder();  // an empty path() when the folder could not be made
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The names of the entries directly inside folder, sorted.
std::vector<std::string> FileNames(const std::filesystem::path& folder);

}  // namespace test_support
