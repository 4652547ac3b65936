// Click-to-sound, as a listener would hear it, of the Linux media player and of reference
// players, all on one private PulseAudio server with a null sink.
//
// Method
// - Trigger: a real X click. A minimal Xlib window of this program holds a "play" and a
//   "pause" button; its event loop calls the player exactly as the sound board does (open, then
//   play(-1)). A driver thread moves the pointer there and sends the button press with XTest on
//   its own X connection, taking CLOCK_REALTIME just before the event.
// - Recorder: a PulseAudio client on the null sink's monitor with a 2 ms fragment. Besides the
//   samples it logs the server's timing snapshots (timestamp, write index, source and sink
//   latency) every 10 ms, and maps each recorded frame to the moment it is heard:
//       heard(f) = timestamp - source_usec + sink_usec + (f - write_index) / rate
//   using the snapshot nearest to f. (Counting frames since the recorder started is wrong here:
//   the null sink renders far ahead at first, and rewinds add and cut frames.)
// - Self-check: a separate client keeps a playback stream of silence and, 300 ms ahead, puts a
//   burst at the frame its own timing says will be heard at a chosen time:
//       heard(k) = timestamp + (k - read_index) / rate + sink_usec.
//   The recorder must find those bursts at their times; the run counts only if the median
//   error is within 0 +/- 1 ms.
// - Onset: the first recorded frame after the trigger whose magnitude passes 0.1 (the test
//   sounds are tones of amplitude 0.5 starting at their peak).
// - Reference players (paplay, mpg123, gst-play-1.0) are timed from just before their
//   process is spawned, with the same recorder and self-check running.
// - Also: CPU of this program and of the server while idle and while playing, and the peak
//   memory added by playing a 10-minute MP3 (measured in a child process, VmHWM after
//   clearing it).
// - Clicks come in two kinds: rapid ones (a few hundred milliseconds after the last sound) and,
//   once per round, one after an idle gap of a few seconds.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <pulse/pulseaudio.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/player/sink_bench.h"
#include "board/player/backend.h"
#include "tests/player/pulse_server.h"
#include "tests/player/support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using sb::testing::PulseServer;
using namespace sb::bench;

// The pause before each "after idle" click, since the player's last sound.
constexpr double kIdleGapMs = 3000;

// ---------------------------------------------------------------------------------------------

double ProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) + "/stat");
  std::string line;
  std::getline(in, line);
  const auto close = line.rfind(')');
  std::istringstream rest(line.substr(close + 2));
  std::vector<std::string> f;
  for (std::string w; rest >> w;) f.push_back(w);
  // Fields after the name start at field 3 (state); utime is field 14, stime 15.
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  return (std::stod(f[11]) + std::stod(f[12])) / ticks;
}

pid_t ServerPid() {
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "cmdline");
    std::string cmd;
    std::getline(in, cmd, '\0');
    if (cmd == "pulseaudio") {
      std::ifstream status(e.path() / "status");
      std::string line;
      while (std::getline(status, line)) {
        if (line.rfind("PPid:", 0) == 0 && std::stoi(line.substr(5)) == getpid()) {
          return std::stoi(name);
        }
      }
    }
  }
  return -1;
}

long VmHwmKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Child mode: peak memory added by playing a long MP3 through the player.
int MemoryMode(const std::string& short_file, const std::string& long_file) {
  auto player = sb::CreateMediaPlayer();
  player->Open(short_file);
  player->Play(-1, std::nullopt);
  SleepMs(500);
  { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets VmHWM to the current RSS
  const long before = VmHwmKb();
  player->Open(long_file);
  player->Play(-1, std::nullopt);
  SleepMs(10000);
  const long after = VmHwmKb();
  std::printf("%ld %ld\n", before, after);
  return 0;
}

std::string Fmt(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", v);
  return b;
}

std::string WinePath(const std::string& unix_path) {
  std::string w = "Z:" + unix_path;
  std::replace(w.begin(), w.end(), '/', '\\');
  return w;
}

// The Windows build under wine: the same recorder and self-check; the trigger is a command on
// the check program's stdin, timed inside it (GetSystemTimePreciseAsFileTime, which wine takes
// from the same realtime clock) just before it calls the player. Baseline: MCI "mpegvideo".
int WineMode(const std::string& exe, const std::string& wav, const std::string& mp3,
             const std::string& long_mp3, int clicks) {
  PulseServer server;
  if (!server.Running()) return 1;
  Recorder recorder;
  Scheduler scheduler;
  if (!recorder.Start() || !scheduler.Start()) return 1;
  int to_child[2];
  int from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const char* wine = std::getenv("WINE") ? std::getenv("WINE") : "/usr/lib/wine/wine64";
  std::vector<std::string> argv_s{wine, exe, "--serve"};
  std::vector<char*> args;
  for (auto& a : argv_s) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, wine, &actions, nullptr, args.data(), environ) != 0) return 1;
  posix_spawn_file_actions_destroy(&actions);
  close(to_child[0]);
  close(from_child[1]);
  FILE* in = fdopen(from_child[0], "r");
  FILE* out = fdopen(to_child[1], "w");
  char line[256];
  if (std::fgets(line, sizeof line, in) == nullptr) return 1;  // "ready"
  auto command = [&](const std::string& c) -> double {
    std::fprintf(out, "%s\n", c.c_str());
    std::fflush(out);
    if (std::fgets(line, sizeof line, in) == nullptr) return NAN;
    long long t = 0;
    return std::sscanf(line, "t %lld", &t) == 1 ? static_cast<double>(t) : NAN;
  };
  SleepMs(3000);
  std::mt19937 rng(2);
  std::uniform_real_distribution<double> jitter(0, 40);
  Stats self_check;
  struct Case {
    std::string name;
    std::string verb;
    std::string file;
    Stats stats;
  };
  std::vector<Case> cases = {{"wine player, short WAV", "play", wav, {}},
                             {"wine player, short MP3", "play", mp3, {}},
                             {"wine player, 10-min MP3", "play", long_mp3, {}},
                             {"wine MCI mpegvideo, MP3", "mci", mp3, {}}};
  auto measure = [&](Stats& stats, double trigger_us, double wait_ms) {
    SleepMs(wait_ms);
    const auto onset = recorder.OnsetAfter(trigger_us - 5000, 0.1f, 3000);
    if (onset && !std::isnan(trigger_us)) {
      stats.ms.push_back((*onset - trigger_us) / 1000);
    } else {
      ++stats.missed;
    }
  };
  for (int round = 0; round < clicks; ++round) {
    if (auto target = scheduler.Schedule(300)) measure(self_check, *target, 600 + jitter(rng));
    for (Case& c : cases) {
      const double t = command(c.verb + " " + WinePath(c.file));
      measure(c.stats, t, (c.verb == "mci" ? 2500 : 300) + jitter(rng));
      command("pause");
      SleepMs(100 + jitter(rng));
    }
    std::fprintf(stderr, "\rwine round %d/%d", round + 1, clicks);
  }
  std::fprintf(stderr, "\n");
  std::fprintf(out, "quit\n");
  std::fflush(out);
  fclose(out);
  fclose(in);
  waitpid(pid, nullptr, 0);
  recorder.Stop();
  scheduler.Stop();
  const bool valid = !self_check.ms.empty() && std::fabs(self_check.Median()) <= 1.0;
  std::printf("self-check: n=%zu missed=%d median %+.2f ms, p95 %+.2f ms -> run %s\n",
              self_check.ms.size(), self_check.missed, self_check.Median(), self_check.P95(),
              valid ? "counts" : "DOES NOT COUNT");
  const double mci_median = cases[3].stats.Median();
  std::printf("%-26s %4s %6s %9s %9s %s\n", "trigger to first sound", "n", "missed", "median",
              "p95", "median / MCI's");
  for (const Case& c : cases) {
    std::printf("%-26s %4zu %6d %7s ms %7s ms %.2f\n", c.name.c_str(), c.stats.ms.size(),
                c.stats.missed, Fmt(c.stats.Median()).c_str(), Fmt(c.stats.P95()).c_str(),
                c.stats.Median() / mci_median);
  }
  return valid ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--memory") return MemoryMode(argv[2], argv[3]);
  int clicks = 60;
  std::string wine_exe;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--clicks") clicks = std::atoi(argv[i + 1]);
    if (std::string(argv[i]) == "--wine") wine_exe = argv[i + 1];
  }
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  const fs::path dir = fs::temp_directory_path() / ("sb_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // Test sounds: tones of amplitude 0.5 that start at their peak.
  const std::string wav = (dir / "short.wav").string();
  const std::string mp3 = (dir / "short.mp3").string();
  const std::string long_mp3 = (dir / "long.mp3").string();
  auto tone = [](double seconds) {
    std::vector<double> s;
    for (int i = 0; i < static_cast<int>(kRate * seconds); ++i) {
      const double v = 0.5 * std::cos(2 * std::numbers::pi * 1000 * i / kRate);
      s.push_back(v);
      s.push_back(v);
    }
    return s;
  };
  sb::testing::WriteFile(wav, sb::testing::MakeWav({kRate, 2, 16, false, false}, tone(0.12)));
  const std::string make = "lame --quiet -b 128 '" + wav + "' '" + mp3 +
                           "' && sox -n -r 44100 -c 2 '" + (dir / "long.wav").string() +
                           "' synth 600 sine 1000 vol 0.5 && lame --quiet -b 128 '" +
                           (dir / "long.wav").string() + "' '" + long_mp3 + "' && rm '" +
                           (dir / "long.wav").string() + "'";
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "lame and sox are needed to make the test MP3s\n");
    return 1;
  }

  if (!wine_exe.empty()) {
    const int rc = WineMode(wine_exe, wav, mp3, long_mp3, clicks);
    fs::remove_all(dir);
    return rc;
  }

  // An X server of our own unless one is given.
  pid_t xvfb = -1;
  if (std::getenv("DISPLAY") == nullptr) {
    int number = 90;
    while (number < 200 && (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
                            fs::exists("/tmp/.X" + std::to_string(number) + "-lock"))) {
      ++number;
    }
    const std::string display = ":" + std::to_string(number);
    std::vector<std::string> args{"Xvfb",       display,     "-screen", "0",
                                  "320x200x24", "-nolisten", "tcp"};
    SpawnReference(args, xvfb);
    setenv("DISPLAY", display.c_str(), 1);
    for (int i = 0; i < 200 && !fs::exists("/tmp/.X11-unix/X" + display.substr(1)); ++i)
      SleepMs(20);
    SleepMs(200);
  }

  int rc = 0;
  {
    PulseServer server;
    if (!server.Running()) {
      std::fprintf(stderr, "could not start pulseaudio\n");
      return 1;
    }
    const pid_t server_pid = ServerPid();

    // Peak memory of a 10-minute MP3, in a child with nothing else in it.
    {
      const std::string cmd =
          std::string("'") + argv[0] + "' --memory '" + mp3 + "' '" + long_mp3 + "'";
      FILE* p = popen(cmd.c_str(), "r");
      long before = 0, after = 0;
      if (p != nullptr && std::fscanf(p, "%ld %ld", &before, &after) == 2) {
        std::printf(
            "peak memory: %ld kB before the 10-minute MP3, %ld kB while it plays (+%ld kB)\n",
            before, after, after - before);
      }
      if (p != nullptr) pclose(p);
    }

    BoardWindow window;
    Clicker clicker;
    if (!clicker.Ok() || !window.Start()) {
      std::fprintf(stderr, "no X display\n");
      return 1;
    }
    // CPU while idle, then while the long MP3 plays; nothing else is connected meanwhile.
    SleepMs(3000);
    {
      const double s0 = ProcessCpuSeconds(0), v0 = ProcessCpuSeconds(server_pid);
      SleepMs(20000);
      const double s1 = ProcessCpuSeconds(0), v1 = ProcessCpuSeconds(server_pid);
      window.SetFile(long_mp3);
      clicker.Click(window.play_x, window.play_y);
      SleepMs(500);
      const double s2 = ProcessCpuSeconds(0), v2 = ProcessCpuSeconds(server_pid);
      SleepMs(10000);
      const double s3 = ProcessCpuSeconds(0), v3 = ProcessCpuSeconds(server_pid);
      clicker.Click(window.pause_x, window.pause_y);
      std::printf("CPU idle (20 s): program %.2f%%, server %.2f%% of one core\n", (s1 - s0) * 5,
                  (v1 - v0) * 5);
      std::printf("CPU playing (10 s): program %.2f%%, server %.2f%% of one core\n", (s3 - s2) * 10,
                  (v3 - v2) * 10);
      // The same idle, with the sink suspended after 1 s of idleness as a desktop server does
      // (module-suspend-on-idle, there after 5 s).
      const auto pactl = [](std::vector<std::string> args) {
        pid_t pid = -1;
        args.insert(args.begin(), "pactl");
        SpawnReference(args, pid);
        if (pid > 0) waitpid(pid, nullptr, 0);
      };
      pactl({"load-module", "module-suspend-on-idle", "timeout=1"});
      SleepMs(3000);
      const double s4 = ProcessCpuSeconds(0), v4 = ProcessCpuSeconds(server_pid);
      SleepMs(20000);
      const double s5 = ProcessCpuSeconds(0), v5 = ProcessCpuSeconds(server_pid);
      pactl({"unload-module", "module-suspend-on-idle"});
      std::printf("CPU idle, sink suspended when idle (20 s): program %.2f%%, server %.2f%%\n",
                  (s5 - s4) * 5, (v5 - v4) * 5);
    }

    Recorder recorder;
    Scheduler scheduler;
    if (!recorder.Start() || !scheduler.Start()) {
      std::fprintf(stderr, "recorder or scheduler could not connect\n");
      return 1;
    }
    // Let the recording settle (its first data is late) and collect timing snapshots.
    SleepMs(3000);

    std::mt19937 rng(1);
    std::uniform_real_distribution<double> jitter(0, 40);
    Stats self_check;
    struct Case {
      std::string name;
      Stats stats;
    };
    std::vector<Case> cases = {{"player, short WAV", {}},     {"player, short MP3", {}},
                               {"player, 10-min MP3", {}},    {"paplay (WAV)", {}},
                               {"mpg123 (MP3)", {}},          {"gst-play-1.0 (MP3)", {}},
                               {"player, WAV after idle", {}}};
    auto measure = [&](Stats& stats, double trigger_us, double wait_ms) {
      SleepMs(wait_ms);
      const auto onset = recorder.OnsetAfter(trigger_us - 5000, 0.1f, 3000);
      if (onset) {
        stats.ms.push_back((*onset - trigger_us) / 1000);
      } else {
        ++stats.missed;
      }
    };
    for (int round = 0; round < clicks; ++round) {
      // One self-check burst per round, 300 ms ahead.
      if (auto target = scheduler.Schedule(300)) measure(self_check, *target, 600 + jitter(rng));
      const std::string files[] = {wav, mp3, long_mp3};
      for (int c = 0; c < 3; ++c) {
        window.SetFile(files[c]);
        const double t = clicker.Click(window.play_x, window.play_y);
        measure(cases[static_cast<std::size_t>(c)].stats, t, 250 + jitter(rng));
        clicker.Click(window.pause_x, window.pause_y);
        SleepMs(100 + jitter(rng));
      }
      const std::vector<std::vector<std::string>> refs = {
          {"paplay", wav}, {"mpg123", "-q", mp3}, {"gst-play-1.0", "-q", "--no-interactive", mp3}};
      for (std::size_t r = 0; r < refs.size(); ++r) {
        pid_t pid = -1;
        const double t = SpawnReference(refs[r], pid);
        int status = 0;
        if (pid > 0) waitpid(pid, &status, 0);
        measure(cases[3 + r].stats, t, 200 + jitter(rng));
      }
      // A click after the player has been idle for a while (no sound of its own for
      // kIdleGapMs), as most clicks of a sound board are: the player may have released what it
      // holds while idle, and this click pays for getting it back.
      SleepMs(kIdleGapMs + jitter(rng));
      window.SetFile(wav);
      const double t = clicker.Click(window.play_x, window.play_y);
      measure(cases[6].stats, t, 250 + jitter(rng));
      clicker.Click(window.pause_x, window.pause_y);
      std::fprintf(stderr, "\rround %d/%d", round + 1, clicks);
    }
    std::fprintf(stderr, "\n");
    recorder.Stop();
    scheduler.Stop();
    window.Stop();

    const bool valid = !self_check.ms.empty() && std::fabs(self_check.Median()) <= 1.0;
    std::printf(
        "self-check (bursts scheduled 300 ms ahead): n=%zu missed=%d median %+.2f ms, p95 %+.2f "
        "ms, range %+.2f..%+.2f ms -> run %s\n",
        self_check.ms.size(), self_check.missed, self_check.Median(), self_check.P95(),
        *std::min_element(self_check.ms.begin(), self_check.ms.end()),
        *std::max_element(self_check.ms.begin(), self_check.ms.end()),
        valid ? "counts" : "DOES NOT COUNT");
    const double paplay_median = cases[3].stats.Median();
    std::printf("(\"after idle\": each click follows %.0f s without a sound of the player's)\n",
                kIdleGapMs / 1000);
    std::printf("%-22s %4s %6s %9s %9s %s\n", "trigger to first sound", "n", "missed", "median",
                "p95", "median / paplay's");
    for (const Case& c : cases) {
      std::printf("%-22s %4zu %6d %7s ms %7s ms %.2f\n", c.name.c_str(), c.stats.ms.size(),
                  c.stats.missed, Fmt(c.stats.Median()).c_str(), Fmt(c.stats.P95()).c_str(),
                  c.stats.Median() / paplay_median);
    }
    rc = valid ? 0 : 2;
  }
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
  fs::remove_all(dir);
  return rc;
}
