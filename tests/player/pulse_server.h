// Starts a private sound server with one null sink ("test") for tests and benchmarks, and points
// this process's PulseAudio clients at it through PULSE_SERVER: PulseAudio itself, or PipeWire
// with WirePlumber and its pulse server (pipewire-pulse) on a D-Bus session bus of its own, set
// up as tests/lib/desktop.sh sets it up for the scripts (its settings are written by that file's
// pipewire_config). Nothing of the user's own session is used.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace sb::testing {

enum class SoundServer { kPulseAudio, kPipeWire };

// The server the tests run against: PipeWire when SB_SOUND_SERVER is "pipewire" (ctest runs the
// output's tests once that way), PulseAudio otherwise.
inline SoundServer SoundServerFromEnvironment() {
  const char* name = std::getenv("SB_SOUND_SERVER");
  return name != nullptr && std::string(name) == "pipewire" ? SoundServer::kPipeWire
                                                            : SoundServer::kPulseAudio;
}

inline const char* SoundServerName(SoundServer kind) {
  return kind == SoundServer::kPipeWire ? "PipeWire" : "PulseAudio";
}

// What a shell command (pactl, usually) prints on its standard output.
inline std::string Shell(const std::string& command) {
  FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return "";
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  pclose(p);
  return out;
}

class PulseServer {
 public:
  // What Stop ends. On PulseAudio both are the one process; on PipeWire kPulse is
  // pipewire-pulse alone, and kWhole is pipewire, which takes WirePlumber and pipewire-pulse
  // with it (as the desktop's service manager does).
  enum class Part { kPulse, kWhole };

  // `extra` is appended to PulseAudio's null sink's arguments (e.g. "rate=48000").
  explicit PulseServer(SoundServer kind = SoundServer::kPulseAudio, const std::string& extra = "")
      : kind_(kind), extra_(extra) {
    dir_ = std::filesystem::temp_directory_path() / ("sb_pulse_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_ / "run" / "pulse");
    std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all);
    if (kind_ == SoundServer::kPipeWire && !WritePipeWireConfig()) {
      why_ = "its settings could not be written";
      return;
    }
    Start();
  }

  // Starts the server (again, whatever of it is not running) on the same socket; returns once
  // it accepts connections.
  bool Start() { return kind_ == SoundServer::kPipeWire ? StartPipeWire() : StartPulseAudio(); }

  // Ends the server (or a part of it) with `signal` (SIGKILL for a crash) and waits until it is
  // gone. The address stays set, so clients keep trying the same socket.
  void Stop(int signal = SIGTERM, Part part = Part::kWhole) {
    if (kind_ == SoundServer::kPulseAudio) {
      End(pid_, signal);
      return;
    }
    if (part == Part::kPulse) {
      End(pulse_pid_, signal);
      return;
    }
    // pipewire first: its clients see it go and end on their own, as they do on a desktop.
    End(pid_, signal);
    for (pid_t* p : {&pulse_pid_, &session_pid_}) {
      if (!Reap(*p, std::chrono::seconds(3))) End(*p, SIGKILL);
    }
  }

  ~PulseServer() {
    Stop();
    End(bus_pid_, SIGTERM);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // Whether a server was started at all (it may have been stopped since).
  bool Running() const { return !server_.empty(); }
  // Why it could not be started, for the message of a skipped test.
  std::string Why() const { return std::string(SoundServerName(kind_)) + ": " + why_; }
  SoundServer Kind() const { return kind_; }
  // The process that serves the pulse socket (pulseaudio or pipewire-pulse).
  pid_t Pid() const { return kind_ == SoundServer::kPipeWire ? pulse_pid_ : pid_; }
  const std::string& Address() const { return server_; }

 private:
  std::string Socket() const { return (dir_ / "run" / "pulse" / "native").string(); }

  bool StartPulseAudio() {
    namespace fs = std::filesystem;
    if (pid_ > 0) return true;
    const std::string socket = Socket();
    const std::string log = (dir_ / "log").string();
    std::error_code ignored;
    fs::remove(socket, ignored);  // left behind by a killed server
    pid_ = Spawn([&] {
      const std::string sink = "--load=module-null-sink sink_name=test " + extra_;
      const std::string native =
          "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket;
      const std::string log_target = "--log-target=file:" + log;
      execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
             "--disallow-exit", "--use-pid-file=no", "--disable-shm=no", sink.c_str(),
             native.c_str(), log_target.c_str(), static_cast<char*>(nullptr));
    });
    if (pid_ < 0) return false;
    if (!WaitUntil([&] { return fs::exists(socket); }, pid_)) {
      why_ = "pulseaudio did not start (see " + log + ")";
      return false;
    }
    Listening();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return true;
  }

  bool StartPipeWire() {
    namespace fs = std::filesystem;
    const fs::path run = dir_ / "run";
    std::error_code ignored;
    if (bus_pid_ <= 0) {
      fs::remove(run / "bus", ignored);
      const std::string address = "--address=unix:path=" + (run / "bus").string();
      bus_pid_ = Spawn([&] {
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
               address.c_str(), static_cast<char*>(nullptr));
      });
      if (!WaitUntil([&] { return fs::exists(run / "bus"); }, bus_pid_)) {
        why_ = "dbus-daemon did not start";
        return false;
      }
    }
    if (pid_ <= 0) {
      fs::remove(run / "pipewire-0", ignored);
      fs::remove(run / "pipewire-0.lock", ignored);
      pid_ = Spawn([] { execlp("pipewire", "pipewire", static_cast<char*>(nullptr)); });
      if (!WaitUntil([&] { return fs::exists(run / "pipewire-0"); }, pid_)) {
        why_ = "pipewire did not start (see " + (dir_ / "log").string() + ")";
        return false;
      }
    }
    if (session_pid_ <= 0) {
      session_pid_ =
          Spawn([] { execlp("wireplumber", "wireplumber", static_cast<char*>(nullptr)); });
    }
    if (pulse_pid_ <= 0) {
      fs::remove(Socket(), ignored);
      pulse_pid_ =
          Spawn([] { execlp("pipewire-pulse", "pipewire-pulse", static_cast<char*>(nullptr)); });
    }
    Listening();
    // Ready once the session manager has made the null sink the default.
    if (!WaitUntil([] { return DefaultSinkIsTest(); }, pulse_pid_)) {
      why_ = "pipewire-pulse or wireplumber did not start (see " + (dir_ / "log").string() + ")";
      return false;
    }
    return true;
  }

  // Points this process's clients at the server: pulse clients, and PipeWire's own (pw-dump).
  void Listening() {
    server_ = "unix:" + Socket();
    setenv("PULSE_SERVER", server_.c_str(), 1);
    if (kind_ == SoundServer::kPipeWire) {
      setenv("PIPEWIRE_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
    }
  }

  static bool DefaultSinkIsTest() {
    FILE* p = popen("pactl info 2>/dev/null", "r");
    if (p == nullptr) return false;
    bool found = false;
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) {
      found = found || std::string(line) == "Default Sink: test\n";
    }
    return pclose(p) == 0 && found;
  }

  // The settings of tests/lib/desktop.sh's pipewire_config, in this server's folder.
  bool WritePipeWireConfig() {
    const std::string command = "bash -c '. \"$0\" && pipewire_config \"$1\" test' \"" SB_SOURCE_DIR
                                "/tests/lib/desktop.sh\" \"" +
                                (dir_ / "config").string() + "\"";
    return std::system(command.c_str()) == 0;
  }

  // Forks a child of this process in the server's private session, which runs `exec`; the
  // child never outlives the test.
  template <typename Exec>
  pid_t Spawn(Exec exec) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    setenv("HOME", dir_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
    setenv("PIPEWIRE_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", (dir_ / "run" / "pulse").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir_ / "run" / "bus").string()).c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("PIPEWIRE_REMOTE");
    if (kind_ == SoundServer::kPipeWire) {
      const std::string log = (dir_ / "log").string();
      std::FILE* out = std::fopen(log.c_str(), "a");
      if (out != nullptr) {
        dup2(fileno(out), 1);
        dup2(fileno(out), 2);
      }
    }
    exec();
    _exit(127);
  }

  // Polls `ready` for up to 10 s; false at once when the process `pid` ends meanwhile.
  template <typename Ready>
  static bool WaitUntil(Ready ready, pid_t& pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (ready()) return true;
      int status = 0;
      if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Waits up to `limit` for the process to end on its own.
  static bool Reap(pid_t& pid, std::chrono::seconds limit) {
    if (pid <= 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  static void End(pid_t& pid, int signal) {
    if (pid <= 0) return;
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
  }

  SoundServer kind_;
  std::string extra_;
  std::filesystem::path dir_;
  pid_t pid_ = -1;          // pulseaudio, or pipewire
  pid_t pulse_pid_ = -1;    // pipewire-pulse
  pid_t session_pid_ = -1;  // wireplumber
  pid_t bus_pid_ = -1;      // dbus-daemon
  std::string server_;
  std::string why_ = "did not start";
};

}  // namespace sb::testing
