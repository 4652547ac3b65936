// The `Files` contract (tests/contract/files_contract.h) for PosixFiles on a temporary folder
// and for the in-memory fake the core's tests use.
#include "tests/contract/files_contract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "platform/posix/posix_files.h"
#include "tests/core/fakes.h"

namespace {

namespace fs = std::filesystem;

class PosixEnv {
 public:
  PosixEnv() {
    std::string pattern = (fs::temp_directory_path() / "sb-contract-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
  }
  ~PosixEnv() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  sb::Files& files() { return files_; }
  std::string Path(const std::string& name) { return dir_ + "/" + name; }
  void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(sb::GbkToFileName(path), std::ios::binary) << bytes;
  }
  std::optional<std::string> Contents(const std::string& path) {
    std::ifstream in(sb::GbkToFileName(path), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void MakeFolder(const std::string& path) { ::mkdir(sb::GbkToFileName(path).c_str(), 0755); }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) {
      names.push_back(sb::FileNameToGbk(e.path().filename().string()));
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> KeptBeside(const std::string& name) { return {"." + name + ".lock"}; }
  std::vector<std::string> Leftovers(const std::string& name) {
    return {"." + name + ".sb~AbC123", "." + name + ".sb~zzzzzz"};
  }
  std::vector<std::string> Lookalikes(const std::string& name) {
    return {"." + name + ".backup",    "." + name + ".sb~AbC12", "." + name + ".sb~AbC1234",
            "." + name + ".sb~AbC-23", name + ".sb~AbC123",      ".other.ini.sb~AbC123"};
  }

 private:
  std::string dir_;
  sb::PosixFiles files_;
};

class FakeEnv {
 public:
  sb::Files& files() { return files_; }
  std::string Path(const std::string& name) { return "/fake/" + name; }
  void Write(const std::string& path, const std::string& bytes) { files_.files[path] = bytes; }
  std::optional<std::string> Contents(const std::string& path) {
    const auto found = files_.files.find(path);
    if (found == files_.files.end()) return std::nullopt;
    return found->second;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& [path, bytes] : files_.files) names.push_back(path.substr(6));
    return names;
  }
  std::vector<std::string> KeptBeside(const std::string&) { return {}; }

 private:
  sb::testing::FakeFiles files_;
};

}  // namespace

namespace sb::contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Posix, FilesContract, PosixEnv);
INSTANTIATE_TYPED_TEST_SUITE_P(Posix, DiskFilesContract, PosixEnv);
INSTANTIATE_TYPED_TEST_SUITE_P(Fake, FilesContract, FakeEnv);
}  // namespace sb::contract
