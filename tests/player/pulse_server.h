// Starts a private PulseAudio server with one null sink ("test") for tests and benchmarks, and
// points this process's PulseAudio clients at it through PULSE_SERVER.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace sb::testing {

class PulseServer {
 public:
  // `extra` is appended to the null sink's arguments (e.g. "rate=48000").
  explicit PulseServer(const std::string& extra = "") : extra_(extra) {
    dir_ = std::filesystem::temp_directory_path() / ("sb_pulse_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    Start();
  }

  // Starts the server (again) on the same socket; returns once it accepts connections.
  bool Start() {
    namespace fs = std::filesystem;
    if (pid_ > 0) return true;
    const std::string socket = (dir_ / "native").string();
    const std::string log = (dir_ / "log").string();
    std::error_code ignored;
    fs::remove(socket, ignored);  // left behind by a killed server
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the test
      setenv("HOME", dir_.c_str(), 1);
      setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
      setenv("PULSE_RUNTIME_PATH", (dir_ / "runtime").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
      unsetenv("DISPLAY");
      const std::string sink = "--load=module-null-sink sink_name=test " + extra_;
      const std::string native =
          "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket;
      const std::string log_target = "--log-target=file:" + log;
      execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
             "--disallow-exit", "--use-pid-file=no", "--disable-shm=no", sink.c_str(),
             native.c_str(), log_target.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid_ < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (fs::exists(socket)) {
        server_ = "unix:" + socket;
        setenv("PULSE_SERVER", server_.c_str(), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return true;
      }
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Ends the server with `signal` (SIGKILL for a crash) and waits until it is gone. The
  // address stays set, so clients keep trying the same socket.
  void Stop(int signal = SIGTERM) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  ~PulseServer() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // Whether a server was started at all (it may have been stopped since).
  bool Running() const { return !server_.empty(); }
  pid_t Pid() const { return pid_; }
  const std::string& Address() const { return server_; }

 private:
  std::string extra_;
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  std::string server_;
};

}  // namespace sb::testing
