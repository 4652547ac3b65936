// The operating system's shell and the main window, as the handlers see them.
// Every text is GBK bytes; implementations convert at their edge.
#pragma once

#include <string>
#include <string_view>

namespace sb {

class Shell {
 public:
  virtual ~Shell() = default;
  // The directory of the given special-folder number, ending in a path separator.
  // Empty when the system has no such folder.
  virtual std::string SpecialFolder(int folder) = 0;
  // The directory that holds the running executable, without a trailing separator.
  virtual std::string ProgramDirectory() = 0;
  // The separator used when joining paths: "\" on Windows, "/" elsewhere.
  virtual std::string_view PathSeparator() const = 0;
  // Opens an address with the system's default handler for its scheme.
  // Never through a command line; failures are silent.
  virtual void OpenAddress(const std::string& address) = 0;
};

class MainWindowOps {
 public:
  virtual ~MainWindowOps() = default;
  virtual void SetAlwaysOnTop(bool on) = 0;
};

class Slider {
 public:
  virtual ~Slider() = default;
  virtual int Position() = 0;
};

}  // namespace sb
