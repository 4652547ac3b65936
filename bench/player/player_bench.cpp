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

#include "board/player/backend.h"
#include "tests/player/pulse_server.h"
#include "tests/player/support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using sb::testing::PulseServer;

constexpr int kRate = 44100;
// The pause before each "after idle" click, since the player's last sound.
constexpr double kIdleGapMs = 3000;

double RealtimeUs() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

void SleepMs(double ms) {
  std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(ms * 1000)));
}

// ---------------------------------------------------------------------------------------------
// Recorder of the null sink's monitor.

// Starts a threaded main loop with a client connected to the default server. Returns with the
// loop locked once the client is ready; false (loop unlocked) when it cannot connect.
bool ConnectClient(const char* name, pa_threaded_mainloop*& loop, pa_context*& context) {
  loop = pa_threaded_mainloop_new();
  context = pa_context_new(pa_threaded_mainloop_get_api(loop), name);
  pa_context_set_state_callback(
      context,
      [](pa_context*, void* l) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(l), 0);
      },
      loop);
  pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
  pa_threaded_mainloop_lock(loop);
  pa_threaded_mainloop_start(loop);
  while (pa_context_get_state(context) != PA_CONTEXT_READY) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
      pa_threaded_mainloop_unlock(loop);
      return false;
    }
    pa_threaded_mainloop_wait(loop);
  }
  return true;
}

// Ends what ConnectClient started, with the loop locked on entry: the stream, the client and
// the loop.
void DisconnectClient(pa_threaded_mainloop*& loop, pa_context* context, pa_stream* stream) {
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  pa_context_disconnect(context);
  pa_context_unref(context);
  pa_threaded_mainloop_unlock(loop);
  pa_threaded_mainloop_stop(loop);
  pa_threaded_mainloop_free(loop);
  loop = nullptr;
}

struct Snapshot {
  double timestamp_us;
  std::int64_t write_index;  // bytes
  double source_us;
  double sink_us;
};

class Recorder {
 public:
  bool Start() {
    if (!ConnectClient("bench recorder", loop_, context_)) return false;
    const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, kRate, 1};
    stream_ = pa_stream_new(context_, "monitor", &format, nullptr);
    pa_stream_set_read_callback(stream_, &Recorder::OnRead, this);
    pa_stream_set_latency_update_callback(stream_, &Recorder::OnTiming, this);
    const std::uint32_t any = static_cast<std::uint32_t>(-1);
    pa_buffer_attr attr{any, any, any, any, static_cast<std::uint32_t>(kRate * 2 / 1000 * 4)};
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
    pa_stream_connect_record(stream_, "test.monitor", &attr, flags);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    timeval tv;
    pa_timeval_add(pa_gettimeofday(&tv), 10000);
    timer_ = api->time_new(api, &tv, &Recorder::OnTimer, this);
    pa_threaded_mainloop_unlock(loop_);
    return true;
  }

  void Stop() {
    if (loop_ == nullptr) return;
    pa_threaded_mainloop_lock(loop_);
    pa_threaded_mainloop_get_api(loop_)->time_free(timer_);
    DisconnectClient(loop_, context_, stream_);
  }

  std::size_t Frames() {
    std::lock_guard lock(mu_);
    return samples_.size();
  }

  // When frame `f` is heard, by the nearest timing snapshot; nullopt before the first.
  std::optional<double> HeardUs(std::size_t f) {
    std::lock_guard lock(mu_);
    if (snapshots_.empty()) return std::nullopt;
    const std::int64_t byte = static_cast<std::int64_t>(f) * 4;
    auto it = std::lower_bound(snapshots_.begin(), snapshots_.end(), byte,
                               [](const Snapshot& s, std::int64_t b) { return s.write_index < b; });
    if (it == snapshots_.end()) --it;
    if (it != snapshots_.begin() &&
        std::llabs(std::prev(it)->write_index - byte) < std::llabs(it->write_index - byte)) {
      --it;
    }
    return it->timestamp_us - it->source_us + it->sink_us +
           static_cast<double>(byte - it->write_index) / 4.0 / kRate * 1e6;
  }

  // The first frame heard at or after `from_us` whose magnitude passes `threshold`, and when
  // it is heard. Searches frames recorded so far.
  std::optional<double> OnsetAfter(double from_us, float threshold, double within_ms) {
    std::size_t lo = 0;
    std::size_t hi = Frames();
    // Binary search for the first frame heard at or after from_us.
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      const auto t = HeardUs(mid);
      if (!t || *t < from_us) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    std::lock_guard lock(mu_);
    const std::size_t end =
        std::min(samples_.size(), lo + static_cast<std::size_t>(within_ms / 1000 * kRate));
    for (std::size_t f = lo; f < end; ++f) {
      if (std::fabs(samples_[f]) > threshold) {
        mu_.unlock();
        const auto t = HeardUs(f);
        mu_.lock();
        return t;
      }
    }
    return std::nullopt;
  }

  int Snapshots() {
    std::lock_guard lock(mu_);
    return static_cast<int>(snapshots_.size());
  }

 private:
  static void OnRead(pa_stream* s, std::size_t, void* self_ptr) {
    auto* self = static_cast<Recorder*>(self_ptr);
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
      std::lock_guard lock(self->mu_);
      if (data != nullptr) {
        const auto* f = static_cast<const float*>(data);
        self->samples_.insert(self->samples_.end(), f, f + bytes / 4);
      } else {
        self->samples_.resize(self->samples_.size() + bytes / 4, 0.0f);  // a hole
      }
      pa_stream_drop(s);
    }
  }

  static void OnTiming(pa_stream* s, void* self_ptr) {
    auto* self = static_cast<Recorder*>(self_ptr);
    const pa_timing_info* t = pa_stream_get_timing_info(s);
    if (t == nullptr || t->write_index_corrupt) return;
    Snapshot snap{static_cast<double>(t->timestamp.tv_sec) * 1e6 + t->timestamp.tv_usec,
                  t->write_index, static_cast<double>(t->source_usec),
                  static_cast<double>(t->sink_usec)};
    std::lock_guard lock(self->mu_);
    if (!self->snapshots_.empty() && snap.write_index < self->snapshots_.back().write_index) return;
    self->snapshots_.push_back(snap);
  }

  static void OnTimer(pa_mainloop_api* api, pa_time_event* e, const timeval*, void* self_ptr) {
    auto* self = static_cast<Recorder*>(self_ptr);
    if (pa_stream_get_state(self->stream_) == PA_STREAM_READY) {
      pa_operation* op = pa_stream_update_timing_info(self->stream_, nullptr, nullptr);
      if (op != nullptr) pa_operation_unref(op);
    }
    timeval tv;
    pa_timeval_add(pa_gettimeofday(&tv), 10000);
    api->time_restart(e, &tv);
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_time_event* timer_ = nullptr;
  std::mutex mu_;
  std::vector<float> samples_;
  std::vector<Snapshot> snapshots_;
};

// ---------------------------------------------------------------------------------------------
// Self-check client: silence, with bursts scheduled to be heard at chosen times.

class Scheduler {
 public:
  bool Start() {
    if (!ConnectClient("bench scheduler", loop_, context_)) return false;
    const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, kRate, 1};
    stream_ = pa_stream_new(context_, "scheduled", &format, nullptr);
    pa_stream_set_write_callback(stream_, &Scheduler::OnWrite, this);
    const std::uint32_t any = static_cast<std::uint32_t>(-1);
    pa_buffer_attr attr{any, static_cast<std::uint32_t>(kRate * 20 / 1000 * 4), 0,
                        static_cast<std::uint32_t>(kRate * 5 / 1000 * 4), any};
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
    pa_stream_connect_playback(stream_, "test", &attr, flags, nullptr, nullptr);
    pa_threaded_mainloop_unlock(loop_);
    return true;
  }

  void Stop() {
    if (loop_ == nullptr) return;
    pa_threaded_mainloop_lock(loop_);
    DisconnectClient(loop_, context_, stream_);
  }

  // Schedules a 40 ms burst to be heard `ahead_ms` from now; returns the target time.
  std::optional<double> Schedule(double ahead_ms) {
    pa_threaded_mainloop_lock(loop_);
    const pa_timing_info* t = pa_stream_get_timing_info(stream_);
    std::optional<double> target;
    if (t != nullptr && !t->read_index_corrupt) {
      const double now = RealtimeUs();
      const double ts = static_cast<double>(t->timestamp.tv_sec) * 1e6 + t->timestamp.tv_usec;
      target = now + ahead_ms * 1000;
      // heard(k) = ts + (k - read_index) / rate + sink_usec
      const double k = static_cast<double>(t->read_index) / 4.0 +
                       (*target - ts - static_cast<double>(t->sink_usec)) / 1e6 * kRate;
      burst_at_ = static_cast<std::int64_t>(std::llround(k));
    }
    pa_threaded_mainloop_unlock(loop_);
    return target;
  }

 private:
  static void OnWrite(pa_stream* s, std::size_t bytes, void* self_ptr) {
    auto* self = static_cast<Scheduler*>(self_ptr);
    std::vector<float> block(bytes / 4, 0.0f);
    const std::int64_t start = self->written_;
    for (std::size_t i = 0; i < block.size(); ++i) {
      const std::int64_t k = start + static_cast<std::int64_t>(i) - self->burst_at_;
      if (self->burst_at_ >= 0 && k >= 0 && k < kRate * 40 / 1000) {
        block[i] = static_cast<float>(0.5 * std::cos(2 * std::numbers::pi * 1000 * k / kRate));
      }
    }
    pa_stream_write(s, block.data(), block.size() * 4, nullptr, 0, PA_SEEK_RELATIVE);
    self->written_ += static_cast<std::int64_t>(block.size());
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::int64_t written_ = 0;    // frames
  std::int64_t burst_at_ = -1;  // frame index of the next burst
};

// ---------------------------------------------------------------------------------------------
// The program under test: a window with a play and a pause button, calling the player.

class BoardWindow {
 public:
  bool Start() {
    ui_ = std::thread([this] { Run(); });
    while (!ready_.load() && !failed_.load()) SleepMs(5);
    return ready_.load();
  }
  void Stop() {
    quit_.store(true);
    if (ui_.joinable()) {
      Display* d = XOpenDisplay(nullptr);
      if (d != nullptr) {
        XEvent e{};
        e.type = ClientMessage;
        e.xclient.window = window_;
        e.xclient.format = 32;
        XSendEvent(d, window_, False, 0, &e);
        XFlush(d);
        XCloseDisplay(d);
      }
      ui_.join();
    }
  }
  void SetFile(const std::string& path) {
    std::lock_guard lock(mu_);
    file_ = path;
  }
  // Pointer position of the two buttons, in root coordinates.
  int play_x = 50, play_y = 50, pause_x = 150, pause_y = 50;
  std::atomic<double> last_event_us{0};

 private:
  void Run() {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
      failed_.store(true);
      return;
    }
    const int screen = DefaultScreen(d);
    window_ =
        XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, 200, 100, 0, 0, WhitePixel(d, screen));
    ::Window play = XCreateSimpleWindow(d, window_, 10, 10, 80, 80, 1, 0, WhitePixel(d, screen));
    ::Window pause = XCreateSimpleWindow(d, window_, 110, 10, 80, 80, 1, 0, WhitePixel(d, screen));
    XSelectInput(d, play, ButtonPressMask);
    XSelectInput(d, pause, ButtonPressMask);
    XMapWindow(d, play);
    XMapWindow(d, pause);
    XMapWindow(d, window_);
    XSync(d, False);
    auto player = sb::CreateMediaPlayer();
    ready_.store(true);
    while (!quit_.load()) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type != ButtonPress) continue;
      last_event_us.store(RealtimeUs());
      if (e.xbutton.window == play) {
        std::string file;
        {
          std::lock_guard lock(mu_);
          file = file_;
        }
        player->Open(file);  // exactly what a sound button does
        player->Play(sb::MediaPlayer::kFromStart, std::nullopt);
      } else if (e.xbutton.window == pause) {
        player->Pause();
      }
    }
    player.reset();
    XCloseDisplay(d);
  }

  std::thread ui_;
  ::Window window_ = 0;
  std::atomic<bool> ready_{false};
  std::atomic<bool> failed_{false};
  std::atomic<bool> quit_{false};
  std::mutex mu_;
  std::string file_;
};

// ---------------------------------------------------------------------------------------------

struct Stats {
  std::vector<double> ms;
  int missed = 0;
  double Median() const { return Rank(0.5); }
  double P95() const { return Rank(0.95); }
  double Rank(double p) const {  // nearest rank
    if (ms.empty()) return NAN;
    std::vector<double> s = ms;
    std::sort(s.begin(), s.end());
    const std::size_t r = static_cast<std::size_t>(std::ceil(p * static_cast<double>(s.size())));
    return s[std::max<std::size_t>(r, 1) - 1];
  }
};

class Clicker {
 public:
  Clicker() : d_(XOpenDisplay(nullptr)) {}
  ~Clicker() {
    if (d_ != nullptr) XCloseDisplay(d_);
  }
  bool Ok() const { return d_ != nullptr; }
  double Click(int x, int y) {
    XTestFakeMotionEvent(d_, -1, x, y, 0);
    XSync(d_, False);
    const double t = RealtimeUs();
    XTestFakeButtonEvent(d_, 1, True, 0);
    XFlush(d_);
    XTestFakeButtonEvent(d_, 1, False, 0);
    XFlush(d_);
    return t;
  }

 private:
  Display* d_;
};

double SpawnReference(const std::vector<std::string>& argv, pid_t& pid) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const double t = RealtimeUs();
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return t;
}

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
