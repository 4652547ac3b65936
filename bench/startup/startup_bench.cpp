// Start-up to a mapped window: each command is started the way a person starts a program
// (a new process, nothing warm but the system's own caches) and timed from just before it is
// spawned to the moment the X server tells us its window is mapped. The commands take turns
// run by run, so that they share the machine's state; each is ended before the next starts.
// Beside the time, the CPU time the process has used until then (its own threads only: under
// wine the Wine server's share is not in it); on a busy machine it is the steadier figure.
//
// A second figure per program: the time until the window is drawn, that is until its contents
// stop changing. From the map on, the window's pixels are read every few milliseconds; the
// time of the last read that differed from the one before counts, once nothing has changed
// for kQuietMs (a window that keeps changing counts as drawn at kDrawnTimeoutMs).
//
// Usage: startup_bench RUNS NAME CMD [ARGS...] [:: NAME CMD [ARGS...]]...
// The window counted is the first top-level window of at least 300 x 300 mapped after the
// spawn (no window manager runs, so top-level windows are children of the root window).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr double kQuietMs = 300;
constexpr double kDrawnTimeoutMs = 5000;
constexpr useconds_t kPollUs = 4000;

double NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Command {
  std::string name;
  std::vector<std::string> argv;
  std::vector<double> ms;
  std::vector<double> cpu_ms;  // CPU time of the process (all its threads) until then
  std::vector<double> drawn_ms;
  int failed = 0;
};

double Rank(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const std::size_t r = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size())));
  return v[std::max<std::size_t>(r, 1) - 1];
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

struct Mapped {
  double when = NAN;
  Window window = 0;
  int width = 0, height = 0;
};

// Waits for the first large top-level window mapped after the spawn; its time is NAN after
// `timeout_ms` or when the process ended first.
Mapped WaitForMappedWindow(Display* d, pid_t pid, double timeout_ms) {
  const double start = NowMs();
  const int fd = ConnectionNumber(d);
  while (NowMs() - start < timeout_ms) {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type != MapNotify || e.xmap.event != DefaultRootWindow(d)) continue;
      const double when = NowMs();
      XWindowAttributes attributes;
      if (XGetWindowAttributes(d, e.xmap.window, &attributes) != 0 && attributes.width >= 300 &&
          attributes.height >= 300) {
        return Mapped{when, e.xmap.window, attributes.width, attributes.height};
      }
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return Mapped{};
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tv{0, 20000};
    select(fd + 1, &set, nullptr, nullptr, &tv);
  }
  return Mapped{};
}

// A window that goes away while it is read gives X errors; they only end the reading.
bool g_x_error = false;
int NoteXError(Display*, XErrorEvent*) {
  g_x_error = true;
  return 0;
}

// FNV-1a over the rows of an image (the padding at a row's end left out).
std::uint64_t Hash(const XImage& image) {
  std::uint64_t h = 1469598103934665603ull;
  const int row_bytes = std::min(image.bytes_per_line, image.width * image.bits_per_pixel / 8);
  for (int y = 0; y < image.height; ++y) {
    const auto* row = reinterpret_cast<const unsigned char*>(image.data) +
                      static_cast<std::ptrdiff_t>(y) * image.bytes_per_line;
    for (int x = 0; x < row_bytes; ++x) h = (h ^ row[x]) * 1099511628211ull;
  }
  return h;
}

// For a look at what changes: each new picture of the window as a PPM file named by the
// X window and the milliseconds since the map (SB_STARTUP_FRAMES=directory; 24-bit TrueColor
// servers).
void SaveFrame(const char* dir, Window window, XImage& image, double ms) {
  char name[512];
  static int frame = 0;
  std::snprintf(name, sizeof name, "%s/frame-%lx-%04d-%06.1f.ppm", dir, window, frame++, ms);
  std::FILE* f = std::fopen(name, "wb");
  if (f == nullptr) return;
  std::fprintf(f, "P6 %d %d 255\n", image.width, image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const unsigned long p = XGetPixel(&image, x, y);
      const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                                    static_cast<unsigned char>(p >> 8),
                                    static_cast<unsigned char>(p)};
      std::fwrite(rgb, 1, 3, f);
    }
  }
  std::fclose(f);
}

// Reads the mapped window's pixels until they have not changed for kQuietMs; the time of the
// last change (the first read counts as one), or NAN when the window could not be read.
double WaitForDrawnWindow(Display* d, const Mapped& mapped) {
  double last_change = NAN;
  std::uint64_t last_hash = 0;
  g_x_error = false;
  XErrorHandler old = XSetErrorHandler(NoteXError);
  while (true) {
    const double now = NowMs();
    XImage* image = XGetImage(d, mapped.window, 0, 0, static_cast<unsigned>(mapped.width),
                              static_cast<unsigned>(mapped.height), AllPlanes, ZPixmap);
    XSync(d, False);
    if (image == nullptr || g_x_error) {
      if (image != nullptr) XDestroyImage(image);
      // Not viewable yet (the map is on its way) or gone: try again until the time is up.
      if (now - mapped.when > kDrawnTimeoutMs) break;
      g_x_error = false;
      usleep(kPollUs);
      continue;
    }
    const std::uint64_t hash = Hash(*image);
    const bool changed = std::isnan(last_change) || hash != last_hash;
    const char* frames = std::getenv("SB_STARTUP_FRAMES");
    if (changed && frames != nullptr) SaveFrame(frames, mapped.window, *image, now - mapped.when);
    XDestroyImage(image);
    if (changed) {
      last_change = now;
      last_hash = hash;
    } else if (now - last_change >= kQuietMs) {
      break;
    }
    if (now - mapped.when > kDrawnTimeoutMs) {
      last_change = mapped.when + kDrawnTimeoutMs;
      break;
    }
    usleep(kPollUs);
  }
  XSetErrorHandler(old);
  return last_change;
}

double CpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return NAN;
  std::istringstream rest(line.substr(close + 2));
  std::vector<std::string> f;
  for (std::string w; rest >> w;) f.push_back(w);
  if (f.size() < 13) return NAN;
  // Fields after the name start at field 3 (state); utime is field 14, stime 15.
  return (std::stod(f[11]) + std::stod(f[12])) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void End(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s RUNS NAME CMD [ARGS...] [:: NAME CMD [ARGS...]]...\n", argv[0]);
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  std::vector<Command> commands(1);
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "::") == 0) {
      commands.emplace_back();
    } else if (commands.back().name.empty()) {
      commands.back().name = argv[i];
    } else {
      commands.back().argv.push_back(argv[i]);
    }
  }
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  // The pointer away from the windows: a control under it would change when the program
  // first reads its messages (hot tracking), which is no part of drawing the window.
  const Screen* screen = DefaultScreenOfDisplay(d);
  XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, WidthOfScreen(screen) - 1,
               HeightOfScreen(screen) - 1);
  XSync(d, False);

  const std::string load_before = LoadAverage();
  // Run 0 warms the system's caches and is not counted.
  for (int run = 0; run <= runs; ++run) {
    for (Command& c : commands) {
      std::vector<char*> args;
      for (std::string& a : c.argv) args.push_back(a.data());
      args.push_back(nullptr);
      XSync(d, True);  // nothing left over from the last program
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      pid_t pid = -1;
      const double t0 = NowMs();
      const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
      posix_spawn_file_actions_destroy(&actions);
      if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s\n", args[0]);
        return 1;
      }
      const Mapped mapped = WaitForMappedWindow(d, pid, 20000);
      const double t1 = mapped.when;
      const double cpu = CpuMs(pid);
      const double t2 = std::isnan(t1) ? NAN : WaitForDrawnWindow(d, mapped);
      if (run > 0 && (std::isnan(t1) || std::isnan(t2))) ++c.failed;
      if (run > 0 && !std::isnan(t1) && !std::isnan(t2)) {
        c.ms.push_back(t1 - t0);
        c.cpu_ms.push_back(cpu);
        c.drawn_ms.push_back(t2 - t0);
      }
      End(pid);
      usleep(400000);  // let the window go and the machine settle
    }
    std::fprintf(stderr, "\rstart-up run %d/%d", run, runs);
  }
  std::fprintf(stderr, "\n");
  const std::string load_after = LoadAverage();

  std::printf("start-up to a mapped window, %d runs each (load before %s, after %s)\n", runs,
              load_before.c_str(), load_after.c_str());
  std::printf("%-30s %4s %6s %9s %9s %9s %-8s %s\n", "program", "n", "failed", "median", "min",
              "p95", "ratio", "CPU until mapped (median)");
  const double reference = Rank(commands.front().ms, 0.5);
  for (const Command& c : commands) {
    const double median = Rank(c.ms, 0.5);
    std::printf("%-30s %4zu %6d %6.1f ms %6.1f ms %6.1f ms %-8.2f %.0f ms\n", c.name.c_str(),
                c.ms.size(), c.failed, median,
                c.ms.empty() ? NAN : *std::min_element(c.ms.begin(), c.ms.end()), Rank(c.ms, 0.95),
                median / reference, Rank(c.cpu_ms, 0.5));
  }
  std::printf("\nstart-up to a drawn window (contents unchanged for %.0f ms after)\n", kQuietMs);
  std::printf("%-30s %4s %9s %9s %9s %-8s\n", "program", "n", "median", "min", "p95", "ratio");
  const double drawn_reference = Rank(commands.front().drawn_ms, 0.5);
  for (const Command& c : commands) {
    const double median = Rank(c.drawn_ms, 0.5);
    std::printf("%-30s %4zu %6.1f ms %6.1f ms %6.1f ms %-8.2f\n", c.name.c_str(), c.drawn_ms.size(),
                median,
                c.drawn_ms.empty() ? NAN : *std::min_element(c.drawn_ms.begin(), c.drawn_ms.end()),
                Rank(c.drawn_ms, 0.95), median / drawn_reference);
  }
  XCloseDisplay(d);
  bool all = true;
  for (const Command& c : commands) all = all && c.failed == 0;
  return all ? 0 : 1;
}
