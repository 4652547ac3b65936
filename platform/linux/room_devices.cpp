// The room's devices (room_devices.h), kept on a pa_threaded_mainloop thread.
//
// The devices are kept by one idempotent step, Reconcile: it reads what the server has (the
// defaults, the modules, the sinks and sources), does the one thing that is missing or wrong
// (remove a leftover, put a default back, load the sink, the remap source or the loopback, unload a
// loopback on the wrong microphone) and reads again, until nothing is left to do. It runs when
// the connection becomes ready, when the server reports a change of its sinks, sources, modules
// or defaults, and when the mix is changed. A server that goes away leaves the loop trying to
// connect again, at first after 100 ms and then backing off to every 2 s.
//
// Leftovers: a connection's first round removes every module of ours it finds (this object
// holds the lock, so they can only be a crashed run's, or its own from before the server went
// away) and makes the set anew.
//
// Defaults: the defaults seen while none of ours is the default are remembered. For a while
// after loading a device (kGuardUs), a default that has become one of ours is set back to the
// remembered one, if that is still there; later, one of ours as the default is the user's own
// choice and kept.
//
// The default microphone, asked afresh: PipeWire's pulse server (0.3.65, Debian 12) can keep a
// connection's view of the default source stale. Once the default has fallen back on a sink's
// monitor (the default microphone went away), a new default microphone set right after may
// never reach a connection made before: no change event, and its server info still names the
// monitor, while a new connection names the microphone. So while the mix follows the default
// and the default seen is no microphone, or one seen only that way, a short-lived second
// connection reads the server's default: a second after the server last reported a change of
// its devices, then backing off to every 8 s while nothing changes.
#include "platform/linux/room_devices.h"

#include <fcntl.h>
#include <pulse/pulseaudio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <tuple>

#include "base/encoding.h"

namespace sb {
namespace {

constexpr pa_usec_t kRetryFirstUs = 100'000;   // first new connection after a failure
constexpr pa_usec_t kRetryMaxUs = 2'000'000;   // the back-off stops here
constexpr pa_usec_t kLockRetryUs = 2'000'000;  // how often a non-owner tries the lock again
constexpr pa_usec_t kGuardUs = 10'000'000;     // defaults are put back this long after a load
constexpr pa_usec_t kShutdownUs = 3'000'000;   // the longest the destructor waits for the server
// The microphone's loopback: what it is asked for. PulseAudio keeps to it; PipeWire adds about a
// graph cycle; either way the voice reaches the room within 30 ms.
constexpr int kLoopbackLatencyMs = 20;
constexpr int kRestoreTries = 3;  // puts back of a default per load, so no fight lasts
constexpr pa_usec_t kProbeFirstUs = 1'000'000;  // the default read afresh after a change
constexpr pa_usec_t kProbeMaxUs = 8'000'000;    // the back-off stops here

// The descriptions people see (GBK here; UTF-8 for the server).
constexpr char kMicDescription[] = "Vornel 音效麦克风";
constexpr char kSinkDescription[] = "Vornel 音效麦克风 (效果)";

const timeval* Deadline(pa_usec_t after) {
  static thread_local timeval tv;
  return pa_timeval_add(pa_gettimeofday(&tv), after);
}

void Forget(pa_operation* op) {
  if (op != nullptr) pa_operation_unref(op);
}

// Ends and forgets a connection; its callbacks are cleared first, so its end is not taken for a
// failure.
void Disconnect(pa_context*& context) {
  if (context == nullptr) return;
  pa_context_set_state_callback(context, nullptr, nullptr);
  pa_context_set_subscribe_callback(context, nullptr, nullptr);
  pa_context_disconnect(context);
  pa_context_unref(context);
  context = nullptr;
}

// A value quoted for the server's argument parser with `quote` (' or "), with the characters
// that would end the quote or escape one dropped (our values never hold them).
std::string Quoted(const std::string& value, char quote) {
  std::string out(1, quote);
  for (char c : value) {
    if (c != quote && c != '\\') out += c;
  }
  return out + quote;
}

// `<key>='device.description="<text>"'`: the property list is the argument's value, and the
// description (spaces, non-ASCII) is quoted inside it.
std::string DescriptionArgument(const std::string& key, const std::string& utf8_text) {
  std::string text;
  for (char c : utf8_text) {
    if (c != '\'') text += c;
  }
  return key + "=" + Quoted("device.description=" + Quoted(text, '"'), '\'');
}

// Whether `argument` holds `name` as a whole word (not as the start of a longer name).
bool MentionsName(const std::string& argument, const std::string& name) {
  const auto is_name_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  };
  for (std::size_t at = argument.find(name); at != std::string::npos;
       at = argument.find(name, at + 1)) {
    const std::size_t end = at + name.size();
    const bool starts = at == 0 || !is_name_char(argument[at - 1]);
    const bool ends = end == argument.size() || !is_name_char(argument[end]);
    if (starts && ends) return true;
  }
  return false;
}

std::string DefaultLockPath() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (dir != nullptr && dir[0] == '/') return std::string(dir) + "/vornel-soundboard-room.lock";
  return "/tmp/vornel-soundboard-room-" + std::to_string(getuid()) + ".lock";
}

}  // namespace

class RoomDevices::Impl {
 public:
  Impl(const RoomMix& mix, const RoomNames& names)
      : names_(names),
        mix_on_(mix.on),
        mix_source_(GbkToUtf8(mix.source)),
        loop_(pa_threaded_mainloop_new()) {
    if (names_.lock_path.empty()) names_.lock_path = DefaultLockPath();
    if (loop_ == nullptr) {
      state_ = State::kFailed;
      return;
    }
    api_ = pa_threaded_mainloop_get_api(loop_);
    pa_threaded_mainloop_set_name(loop_, "sb-room");
    // The loop thread does not run yet: no lock needed. The retry timer fires at once.
    retry_timer_ = api_->time_new(api_, Deadline(0), &Impl::OnRetry, this);
    guard_timer_ = api_->time_new(api_, nullptr, &Impl::OnGuardEnd, this);
    shutdown_timer_ = api_->time_new(api_, nullptr, &Impl::OnShutdownLimit, this);
    probe_timer_ = api_->time_new(api_, nullptr, &Impl::OnProbeTimer, this);
    if (pa_threaded_mainloop_start(loop_) < 0) {
      pa_threaded_mainloop_free(loop_);
      loop_ = nullptr;
      state_ = State::kFailed;
    }
  }

  ~Impl() {
    if (loop_ != nullptr) {
      pa_threaded_mainloop_lock(loop_);
      Shutdown();
      api_->time_free(retry_timer_);
      api_->time_free(guard_timer_);
      api_->time_free(shutdown_timer_);
      api_->time_free(probe_timer_);
      Disconnect(probe_);
      Disconnect(context_);
      pa_threaded_mainloop_unlock(loop_);
      pa_threaded_mainloop_stop(loop_);
      pa_threaded_mainloop_free(loop_);
    }
    if (lock_fd_ >= 0) close(lock_fd_);  // gives up the ownership
  }

  void SetMix(const RoomMix& mix) {
    if (loop_ == nullptr) return;
    pa_threaded_mainloop_lock(loop_);
    mix_on_ = mix.on;
    mix_source_ = GbkToUtf8(mix.source);
    loopback_failed_.clear();
    Reconcile();
    pa_threaded_mainloop_unlock(loop_);
  }

  State GetState() const {
    std::lock_guard hold(shared_mutex_);
    return state_;
  }

  void SetOnChange(std::function<void()> on_change) {
    std::lock_guard hold(shared_mutex_);
    on_change_ = std::move(on_change);
  }

  std::vector<Microphone> Microphones() const {
    std::lock_guard hold(shared_mutex_);
    return microphones_;
  }

  const std::string& SinkName() const { return names_.sink; }

 private:
  struct Module {
    std::uint32_t index;
    std::string name;
    std::string argument;
  };
  struct Source {
    std::string name;
    std::string description;
    bool monitor;
  };

  // --- Shared with other threads. ---

  void SetState(State state) {
    std::function<void()> notify;
    {
      std::lock_guard hold(shared_mutex_);
      if (state_ == state) return;
      state_ = state;
      notify = on_change_;
    }
    if (notify) notify();
  }

  void PublishMicrophones() {
    std::vector<Microphone> list;
    for (const Source& s : sources_) {
      if (s.monitor || IsOurs(s.name)) continue;
      list.push_back({Utf8ToGbk(s.name), Utf8ToGbk(s.description)});
    }
    std::function<void()> notify;
    {
      std::lock_guard hold(shared_mutex_);
      const auto same = [](const Microphone& a, const Microphone& b) {
        return a.name == b.name && a.description == b.description;
      };
      if (std::equal(list.begin(), list.end(), microphones_.begin(), microphones_.end(), same)) {
        return;
      }
      microphones_ = std::move(list);
      notify = on_change_;
    }
    if (notify) notify();
  }

  // --- Everything below runs on the loop thread (or with its lock held). ---

  // Takes the ownership lock; false when another holds it, or when its file cannot be made
  // (said as a failure).
  bool TakeLock() {
    if (lock_fd_ < 0) {
      lock_fd_ = open(names_.lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      struct stat st;
      if (lock_fd_ >= 0 && (fstat(lock_fd_, &st) != 0 || st.st_uid != getuid())) {
        close(lock_fd_);  // another user's file (in a shared folder) is no lock of ours
        lock_fd_ = -1;
      }
      if (lock_fd_ < 0) {
        SetState(State::kFailed);
        return false;
      }
    }
    if (flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) return true;
    SetState(State::kHeldElsewhere);
    return false;
  }

  static void OnRetry(pa_mainloop_api*, pa_time_event*, const timeval*, void* self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    if (self->shutting_) return;
    if (!self->owner_) {
      self->owner_ = self->TakeLock();
      if (!self->owner_) {
        self->api_->time_restart(self->retry_timer_, Deadline(kLockRetryUs));
        return;
      }
      self->SetState(State::kConnecting);
    }
    self->EnsureConnection();
  }

  void EnsureConnection() {
    if (context_ != nullptr) {
      if (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) return;
      Disconnect(context_);
    }
    api_->time_restart(retry_timer_, nullptr);
    context_ = pa_context_new(api_, "Sound board room");
    if (context_ == nullptr) {
      ConnectionLost();
      return;
    }
    pa_context_set_state_callback(context_, &Impl::OnContextState, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      ConnectionLost();
    }
  }

  void ConnectionLost() {
    busy_ = false;
    pending_ = 0;
    SetState(State::kNoServer);
    pa_threaded_mainloop_signal(loop_, 0);
    if (shutting_) return;
    api_->time_restart(retry_timer_, Deadline(retry_us_));
    retry_us_ = std::min(retry_us_ * 2, kRetryMaxUs);
  }

  bool Ready() const {
    return context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY;
  }

  static void OnContextState(pa_context* c, void* self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    if (c != self->context_) return;
    switch (pa_context_get_state(c)) {
      case PA_CONTEXT_READY: {
        self->retry_us_ = kRetryFirstUs;
        self->fresh_ = true;
        self->busy_ = false;
        self->pending_ = 0;
        self->failed_ = false;
        self->loopback_failed_.clear();
        self->loopbacks_.clear();
        self->probed_source_.clear();
        pa_context_set_subscribe_callback(c, &Impl::OnEvent, self);
        const auto mask = static_cast<pa_subscription_mask_t>(
            PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_MODULE |
            PA_SUBSCRIPTION_MASK_SERVER);
        Forget(pa_context_subscribe(c, mask, nullptr, nullptr));
        self->Reconcile();
        break;
      }
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        self->ConnectionLost();
        break;
      default:
        break;
    }
  }

  static void OnEvent(pa_context* c, pa_subscription_event_type_t type, std::uint32_t,
                      void* self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    if (c != self->context_) return;
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // A microphone that failed to mix in is tried again once the sources change.
    if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && kind == PA_SUBSCRIPTION_EVENT_NEW) {
      self->loopback_failed_.clear();
    }
    // A default set right after a change may be missed (see the top): read it soon again.
    self->probe_us_ = kProbeFirstUs;
    if (self->probe_armed_) self->api_->time_restart(self->probe_timer_, Deadline(kProbeFirstUs));
    self->Reconcile();
  }

  static void OnGuardEnd(pa_mainloop_api*, pa_time_event*, const timeval*, void* self_ptr) {
    static_cast<Impl*>(self_ptr)->guard_ = false;
  }

  bool IsOurs(const std::string& device) const {
    return device == names_.sink || device == names_.source || device == names_.sink + ".monitor";
  }

  // What a module of ours is, by its name and the names of ours in its argument.
  enum class Role { kNone, kSink, kMic, kLoopback };
  Role RoleOf(const Module& m) const {
    const bool sink = MentionsName(m.argument, names_.sink);
    const bool source = MentionsName(m.argument, names_.source);
    if (!sink && !source) return Role::kNone;
    if (m.name == "module-null-sink") return Role::kSink;
    if (m.name == "module-remap-source") return Role::kMic;
    if (m.name == "module-loopback") return Role::kLoopback;
    return Role::kNone;
  }

  // Starts a round: reads the server's defaults, modules and sources; Decide() follows. A round
  // asked for while one runs is made once it ends.
  void Reconcile() {
    if (!Ready() || shutting_) return;
    if (busy_) {
      again_ = true;
      return;
    }
    busy_ = true;
    again_ = false;
    modules_.clear();
    sources_.clear();
    sinks_.clear();
    pending_ = 4;
    pa_operation* ops[] = {
        pa_context_get_server_info(context_, &Impl::OnServerInfo, this),
        pa_context_get_module_info_list(context_, &Impl::OnModuleInfo, this),
        pa_context_get_source_info_list(context_, &Impl::OnSourceInfo, this),
        pa_context_get_sink_info_list(context_, &Impl::OnSinkInfo, this),
    };
    for (pa_operation* op : ops) {
      if (op == nullptr) {
        --pending_;
      } else {
        pa_operation_unref(op);
      }
    }
    if (pending_ == 0) busy_ = false;  // the connection is failing; its end is reported
  }

  static void OnServerInfo(pa_context* c, const pa_server_info* info, void* self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    if (c != self->context_) return;
    if (info != nullptr) {
      self->default_sink_ = info->default_sink_name != nullptr ? info->default_sink_name : "";
      std::string source = info->default_source_name != nullptr ? info->default_source_name : "";
      // A change this connection sees itself is newer than what a fresh one said before.
      if (source != self->default_source_) self->probed_source_.clear();
      self->default_source_ = std::move(source);
    }
    self->Gathered();
  }

  static void OnModuleInfo(pa_context* c, const pa_module_info* info, int eol, void* self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    if (c != self->context_) return;
    if (eol != 0) {
      self->Gathered();
      return;
    }
    if (info == nullptr || info->name == nullptr) return;
    self->modules_.push_back(
        {info->index, info->name, info->argument != nullptr ? info->argument : ""});
  }

  static void OnSourceInfo(pa_context* c, const pa_source_info* info, int eol, void* self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    if (c != self->context_) return;
    if (eol != 0) {
      self->Gathered();
      return;
    }
    if (info == nullptr || info->name == nullptr) return;
    self->sources_.push_back({info->name, info->description != nullptr ? info->description : "",
                              info->monitor_of_sink != PA_INVALID_INDEX});
  }

  static void OnSinkInfo(pa_context* c, const pa_sink_info* info, int eol, void* self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    if (c != self->context_) return;
    if (eol != 0) {
      self->Gathered();
      return;
    }
    if (info != nullptr && info->name != nullptr) self->sinks_.push_back(info->name);
  }

  void Gathered() {
    if (pending_ > 0 && --pending_ == 0) Decide();
  }

  bool SourceExists(const std::string& name) const {
    return std::any_of(sources_.begin(), sources_.end(),
                       [&](const Source& s) { return s.name == name; });
  }

  const Source* FindSource(const std::string& name) const {
    for (const Source& s : sources_) {
      if (s.name == name) return &s;
    }
    return nullptr;
  }

  // The microphone to mix in now, or "" for none: the chosen one, or the default source (not
  // a monitor, not ours) when none is chosen. While the default is not a microphone, a
  // loopback on a default taken before stays as long as its source is there.
  std::string WantedMicrophone(const std::string& current) const {
    if (!mix_on_) return "";
    if (!mix_source_.empty()) return IsOurs(mix_source_) ? "" : mix_source_;
    for (const std::string* name : {&default_source_, &probed_source_}) {
      if (IsMicrophone(*name)) return *name;
    }
    return SourceExists(current) ? current : "";
  }

  // A source there now that people would speak into: not a monitor, not ours.
  bool IsMicrophone(const std::string& name) const {
    const Source* s = FindSource(name);
    return s != nullptr && !s->monitor && !IsOurs(s->name);
  }

  // Whether the default is to be read afresh (see the top of the file): the mix follows the
  // default, and this connection's default is no microphone, or a fresh one said otherwise.
  bool ProbeWanted() const {
    return mix_on_ && mix_source_.empty() && Ready() && !shutting_ &&
           (!IsMicrophone(default_source_) || !probed_source_.empty());
  }

  void UpdateProbe() {
    if (!ProbeWanted()) {
      api_->time_restart(probe_timer_, nullptr);
      Disconnect(probe_);
      probe_armed_ = false;
    } else if (!probe_armed_) {
      probe_armed_ = true;
      api_->time_restart(probe_timer_, Deadline(probe_us_));
    }
  }

  static void OnProbeTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    Disconnect(self->probe_);  // one not done by the next tick is given up
    if (!self->ProbeWanted()) {
      self->probe_armed_ = false;
      return;
    }
    self->api_->time_restart(self->probe_timer_, Deadline(self->probe_us_));
    self->probe_us_ = std::min(self->probe_us_ * 2, kProbeMaxUs);
    self->probe_ = pa_context_new(self->api_, "Sound board room (default check)");
    if (self->probe_ == nullptr) return;
    pa_context_set_state_callback(self->probe_, &Impl::OnProbeState, self);
    if (pa_context_connect(self->probe_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      pa_context_set_state_callback(self->probe_, nullptr, nullptr);
    }
  }

  static void OnProbeState(pa_context* c, void* self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    if (c != self->probe_ || pa_context_get_state(c) != PA_CONTEXT_READY) return;
    Forget(pa_context_get_server_info(c, &Impl::OnProbeInfo, self));
  }

  static void OnProbeInfo(pa_context* c, const pa_server_info* info, void* self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    if (c != self->probe_) return;
    pa_context_set_state_callback(c, nullptr, nullptr);
    pa_context_disconnect(c);  // forgotten at the next tick or at the end
    if (info == nullptr) return;
    std::string source = info->default_source_name != nullptr ? info->default_source_name : "";
    if (source == self->default_source_) source.clear();  // this connection sees it too
    if (source == self->probed_source_) return;
    self->probed_source_ = std::move(source);
    self->Reconcile();
  }

  // The one step of a round, once the server's view is read.
  void Decide() {
    if (shutting_) {
      Teardown();
      return;
    }
    PublishMicrophones();
    std::vector<const Module*> sink_modules;
    std::vector<const Module*> mic_modules;
    std::vector<const Module*> loopback_modules;
    for (const Module& m : modules_) {
      switch (RoleOf(m)) {
        case Role::kSink:
          sink_modules.push_back(&m);
          break;
        case Role::kMic:
          mic_modules.push_back(&m);
          break;
        case Role::kLoopback:
          loopback_modules.push_back(&m);
          break;
        case Role::kNone:
          break;
      }
    }

    // A connection's first round: whatever of ours is there goes.
    if (fresh_) {
      fresh_ = false;
      for (const Module& m : modules_) {
        if (RoleOf(m) != Role::kNone) Unload(m.index);
      }
      NextRound();
      return;
    }

    // The defaults: remembered while they are not ours, put back when a load made one ours.
    bool restoring = false;
    for (auto [current, saved, is_sink] : {std::tuple{&default_sink_, &saved_sink_, true},
                                           std::tuple{&default_source_, &saved_source_, false}}) {
      if (!IsOurs(*current)) {
        *saved = *current;
      } else if (guard_ && restore_tries_ < kRestoreTries &&
                 (is_sink ? std::find(sinks_.begin(), sinks_.end(), *saved) != sinks_.end()
                          : SourceExists(*saved))) {
        pa_operation* op =
            is_sink ? pa_context_set_default_sink(context_, saved->c_str(), &Impl::OnDone, this)
                    : pa_context_set_default_source(context_, saved->c_str(), &Impl::OnDone, this);
        if (op != nullptr) {
          pa_operation_unref(op);
          ++pending_;
          restoring = true;
        }
      }
    }
    if (restoring) {
      ++restore_tries_;
      NextRound();
      return;
    }

    // More than one of a kind (never made by us): all but the first go.
    for (auto* list : {&sink_modules, &mic_modules}) {
      for (std::size_t i = 1; i < list->size(); ++i) Unload((*list)[i]->index);
    }
    if (pending_ > 0) {
      NextRound();
      return;
    }

    if (sink_modules.empty() || mic_modules.empty()) {
      if (failed_) {
        Finish(State::kFailed);
        return;
      }
      if (sink_modules.empty()) {
        Load("module-null-sink",
             "sink_name=" + names_.sink + " " +
                 DescriptionArgument("sink_properties", GbkToUtf8(kSinkDescription)),
             true);
      } else {
        Load("module-remap-source",
             "master=" + names_.sink + ".monitor source_name=" + names_.source + " " +
                 DescriptionArgument("source_properties", GbkToUtf8(kMicDescription)),
             true);
      }
      NextRound();
      return;
    }

    // The microphone's loopback: one, on the wanted source.
    std::string current;
    for (const Module* m : loopback_modules) {
      const auto known = std::find_if(loopbacks_.begin(), loopbacks_.end(),
                                      [&](const auto& l) { return l.first == m->index; });
      if (current.empty() && known != loopbacks_.end() && SourceExists(known->second)) {
        current = known->second;
      }
    }
    const std::string wanted = WantedMicrophone(current);
    bool kept = false;
    for (const Module* m : loopback_modules) {
      const auto known = std::find_if(loopbacks_.begin(), loopbacks_.end(),
                                      [&](const auto& l) { return l.first == m->index; });
      if (!kept && !wanted.empty() && known != loopbacks_.end() && known->second == wanted) {
        kept = true;
      } else {
        Unload(m->index);
      }
    }
    if (pending_ > 0) {
      NextRound();
      return;
    }
    if (!kept && !wanted.empty() && SourceExists(wanted) && loopback_failed_ != wanted) {
      pending_loopback_source_ = wanted;
      Load("module-loopback",
           "source=" + Quoted(wanted, '"') + " sink=" + names_.sink + " latency_msec=" +
               std::to_string(kLoopbackLatencyMs) + " source_dont_move=true sink_dont_move=true",
           false);
      NextRound();
      return;
    }
    Finish(mix_on_ && !kept ? State::kNoMicrophone : State::kConnected);
  }

  // The round ends once the operations it started are done; then the next one reads again.
  void NextRound() {
    again_ = true;
    if (pending_ == 0) Finish(std::nullopt);
  }

  // Ends the round; `state` is what it found, or none when it changed something and the next
  // round is to tell.
  void Finish(std::optional<State> state) {
    busy_ = false;
    if (state.has_value()) {
      SetState(*state);
      UpdateProbe();
    }
    pa_threaded_mainloop_signal(loop_, 0);
    if (shutting_) {
      Teardown();
    } else if (again_) {
      Reconcile();
    }
  }

  void Unload(std::uint32_t index) {
    pa_operation* op = pa_context_unload_module(context_, index, &Impl::OnDone, this);
    if (op == nullptr) return;
    pa_operation_unref(op);
    ++pending_;
    std::erase_if(loopbacks_, [index](const auto& l) { return l.first == index; });
  }

  // `device`: the sink or the remap source, after whose load the defaults are guarded.
  void Load(const char* module, const std::string& argument, bool device) {
    if (device) {
      guard_ = true;
      restore_tries_ = 0;
      api_->time_restart(guard_timer_, Deadline(kGuardUs));
    }
    pa_operation* op =
        pa_context_load_module(context_, module, argument.c_str(),
                               device ? &Impl::OnDeviceLoaded : &Impl::OnLoopbackLoaded, this);
    if (op == nullptr) return;
    pa_operation_unref(op);
    ++pending_;
  }

  static void OnDeviceLoaded(pa_context* c, std::uint32_t index, void* self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    if (c != self->context_) return;
    if (index == PA_INVALID_INDEX) self->failed_ = true;
    self->OperationDone();
  }

  static void OnLoopbackLoaded(pa_context* c, std::uint32_t index, void* self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    if (c != self->context_) return;
    if (index == PA_INVALID_INDEX) {
      self->loopback_failed_ = self->pending_loopback_source_;
    } else {
      self->loopbacks_.emplace_back(index, self->pending_loopback_source_);
    }
    self->OperationDone();
  }

  static void OnDone(pa_context* c, int, void* self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    if (c != self->context_) return;
    self->OperationDone();
  }

  void OperationDone() {
    if (pending_ > 0 && --pending_ == 0) {
      if (tearing_down_) {
        torn_down_ = true;
        pa_threaded_mainloop_signal(loop_, 0);
      } else {
        Finish(std::nullopt);
      }
    }
  }

  // --- Shutdown: the caller holds the loop's lock. ---

  void Shutdown() {
    shutting_ = true;
    api_->time_restart(retry_timer_, nullptr);
    api_->time_restart(probe_timer_, nullptr);
    Disconnect(probe_);
    if (!owner_ || !Ready()) return;
    api_->time_restart(shutdown_timer_, Deadline(kShutdownUs));
    if (!busy_) Teardown();
    while (!torn_down_ && !gave_up_ && Ready()) pa_threaded_mainloop_wait(loop_);
  }

  // The last round: every module of ours goes. Runs once the round in progress has ended.
  void Teardown() {
    if (tearing_down_) return;
    if (busy_ && pending_ > 0) return;  // Finish() comes back here
    tearing_down_ = true;
    busy_ = true;
    pending_ = 1;
    pa_operation* op = pa_context_get_module_info_list(context_, &Impl::OnTeardownList, this);
    if (op == nullptr) {
      gave_up_ = true;
      pa_threaded_mainloop_signal(loop_, 0);
      return;
    }
    pa_operation_unref(op);
  }

  static void OnTeardownList(pa_context* c, const pa_module_info* info, int eol, void* self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    if (c != self->context_) return;
    if (eol == 0) {
      if (info != nullptr && info->name != nullptr &&
          self->RoleOf({info->index, info->name,
                        info->argument != nullptr ? info->argument : ""}) != Role::kNone) {
        self->Unload(info->index);
      }
      return;
    }
    self->OperationDone();  // the list's own count
  }

  static void OnShutdownLimit(pa_mainloop_api*, pa_time_event*, const timeval*, void* self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    self->gave_up_ = true;
    pa_threaded_mainloop_signal(self->loop_, 0);
  }

  RoomNames names_;
  // Under the loop's lock.
  bool mix_on_;
  std::string mix_source_;  // UTF-8
  pa_threaded_mainloop* loop_;
  pa_mainloop_api* api_ = nullptr;
  // Under shared_mutex_.
  mutable std::mutex shared_mutex_;
  State state_ = State::kConnecting;
  std::function<void()> on_change_;
  std::vector<Microphone> microphones_;
  // The loop thread only.
  pa_time_event* retry_timer_ = nullptr;
  pa_time_event* guard_timer_ = nullptr;
  pa_time_event* shutdown_timer_ = nullptr;
  pa_time_event* probe_timer_ = nullptr;
  pa_context* context_ = nullptr;
  pa_context* probe_ = nullptr;  // a short-lived connection that reads the default afresh
  bool probe_armed_ = false;
  pa_usec_t probe_us_ = kProbeFirstUs;
  std::string probed_source_;  // the default a fresh connection named, where this one differs
  pa_usec_t retry_us_ = kRetryFirstUs;
  int lock_fd_ = -1;
  bool owner_ = false;
  bool fresh_ = false;  // the connection's first round is still to come
  bool busy_ = false;   // a round is in progress
  bool again_ = false;  // another round is wanted once this one ends
  int pending_ = 0;     // the round's operations still to answer
  bool guard_ = false;  // defaults that become ours are put back
  int restore_tries_ = 0;
  bool failed_ = false;
  std::string loopback_failed_;  // a microphone the server would not mix in
  std::string pending_loopback_source_;
  std::vector<std::pair<std::uint32_t, std::string>> loopbacks_;  // module index, source
  std::string default_sink_;
  std::string default_source_;
  std::string saved_sink_;
  std::string saved_source_;
  std::vector<Module> modules_;
  std::vector<Source> sources_;
  std::vector<std::string> sinks_;
  bool shutting_ = false;
  bool tearing_down_ = false;
  bool torn_down_ = false;
  bool gave_up_ = false;
};

RoomDevices::RoomDevices(const RoomMix& mix, const RoomNames& names)
    : impl_(std::make_unique<Impl>(mix, names)) {}

RoomDevices::~RoomDevices() = default;

void RoomDevices::SetMix(const RoomMix& mix) {
  impl_->SetMix(mix);
}

RoomDevices::State RoomDevices::GetState() const {
  return impl_->GetState();
}

const char* RoomDevices::StateText(State state) {
  switch (state) {
    case State::kConnecting:
      return "正在连接声音服务器";
    case State::kConnected:
      return "已连接";
    case State::kNoServer:
      return "声音服务器未运行";
    case State::kNoMicrophone:
      return "麦克风不可用";
    case State::kHeldElsewhere:
      return "虚拟麦克风已由另一个程序使用";
    case State::kFailed:
      return "无法创建虚拟麦克风";
  }
  return "";
}

void RoomDevices::SetOnChange(std::function<void()> on_change) {
  impl_->SetOnChange(std::move(on_change));
}

std::vector<RoomDevices::Microphone> RoomDevices::Microphones() const {
  return impl_->Microphones();
}

const std::string& RoomDevices::SinkName() const {
  return impl_->SinkName();
}

}  // namespace sb
