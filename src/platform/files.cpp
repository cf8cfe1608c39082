#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "platform/codepage.h"

namespace platform {
namespace {

constexpr size_t kTempStemLimit = 100;

Text Describe(int error) {
  const char* description = strerrordesc_np(error);
  return description ? Text(description) : "error " + std::to_string(error);
}

// The folder part of a UTF-8 path, with its slash; empty for a bare name.
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// At most kTempStemLimit bytes of the target's own name, cut between UTF-8 characters, so
// that a left-over temporary file still tells whose it was without outgrowing the name limit.
std::string TempStem(const std::string& path) {
  std::string name = path.substr(FolderOf(path).size());
  if (name.size() > kTempStemLimit) {
    size_t cut = kTempStemLimit;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return name;
}

std::string RandomSuffix() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
  std::string suffix(8, ' ');
  for (char& c : suffix) c = kAlphabet[pick(engine)];
  return suffix;
}

// An open temporary file beside the target, removed again unless Keep() is called.
class TempFile {
 public:
  explicit TempFile(const std::string& target) {
    const std::string prefix = FolderOf(target) + "." + TempStem(target) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = prefix + RandomSuffix() + ".tmp";
      // 0666 so that the umask, not this code, decides who may read the export.
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0 || errno != EEXIST) break;
    }
    opened_ = fd_ >= 0;
    if (!opened_) error_ = errno;
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_ && opened_) ::unlink(path_.c_str());
  }

  bool IsOpen() const { return opened_; }
  int error() const { return error_; }

  bool Write(const ByteArray& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail();
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // An existing target keeps its permission bits, as it would had it been truncated.
  bool TakeModeOf(const std::string& target) {
    struct stat existing {};
    if (::stat(target.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) return true;
    return ::fchmod(fd_, existing.st_mode & 07777) == 0 || Fail();
  }

  // Flushed to the disk before the move, so that the target is never replaced by a file
  // whose bytes are not stored yet.
  bool Finish() {
    if (::fsync(fd_) != 0) return Fail();
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 || Fail();
  }

  bool MoveOver(const std::string& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return Fail();
    kept_ = true;
    return true;
  }

 private:
  bool Fail() {
    error_ = errno;
    return false;
  }

  std::string path_;
  int fd_ = -1;
  int error_ = 0;
  bool opened_ = false;
  bool kept_ = false;
};

// The errno that opening an existing target for writing would meet, 0 when it may be written
// (or is absent). Moving a new file over the target needs only the folder's permission, so
// without this a file marked read-only would be replaced.
int WriteDenied(const std::string& target) {
  struct stat existing {};
  if (::stat(target.c_str(), &existing) != 0 || S_ISDIR(existing.st_mode)) return 0;
  return ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

}  // namespace

std::filesystem::path ProgramFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return program.parent_path();
}

Text PathText(const std::filesystem::path& path) { return Utf8ToGbk(path.native()); }

ByteArray ToBytes(const Text& text) { return text; }

bool WriteFileBytes(const std::filesystem::path& path, const ByteArray& bytes, Text* reason) {
  const std::string& target = path.native();
  if (const int denied = WriteDenied(target); denied != 0) {
    if (reason) *reason = Describe(denied);
    return false;
  }
  TempFile temp(target);
  const bool written = temp.IsOpen() && temp.Write(bytes) && temp.TakeModeOf(target) &&
                       temp.Finish() && temp.MoveOver(target);
  if (!written && reason) *reason = Describe(temp.error());
  return written;
}

}  // namespace platform
