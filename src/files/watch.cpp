/*
 * Turns directory events and the arrival of SIGINT or SIGTERM into results for a wait loop. Open
 * blocks both signals, then creates a signalfd for them and a nonblocking inotify descriptor. Add
 * registers directories and remembers which directory each watch descriptor names. Wait polls both
 * descriptors and drains events through readEvents into a list without duplicates. It returns that
 * list once events go quiet for kQuietMs or kMostWait has passed since the first, or an empty list
 * when a signal arrives.
 */
#include "files/watch.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "files/system_error.h"

namespace planwarden::files {

namespace {

constexpr uint32_t kEvents =
    IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;
// Changes closer together than this are one change: a save that writes, then
// renames, or a checkout that touches many files.
constexpr int kQuietMs = 60;
// Caps the gathering: even if changes keep coming less than kQuietMs apart, Wait returns this long
// after the first read that found events.
constexpr auto kMostWait = std::chrono::milliseconds(600);

}  // namespace

types::Result<std::unique_ptr<ChangeWatch>> ChangeWatch::Open() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // The signals are blocked before signalfd so that they stay pending for the descriptor instead
  // of taking their default action.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  const int signals = signalfd(-1, &set, SFD_CLOEXEC);
  if (signals < 0) return SystemError("signalfd", "", errno);
  const int inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (inotify < 0) {
    // errno is saved first because close may overwrite it.
    const int err = errno;
    close(signals);
    return SystemError("inotify_init", "", err);
  }
  return std::unique_ptr<ChangeWatch>(new ChangeWatch(inotify, signals));
}

ChangeWatch::~ChangeWatch() {
  close(inotify_);
  close(signals_);
}

types::Result<void> ChangeWatch::Add(const std::string& dir) {
  // IN_ONLYDIR makes this fail on a path that is not a directory. Watching the same directory
  // again returns the same descriptor, which the check below keeps out of dirs_.
  const int wd = inotify_add_watch(inotify_, dir.c_str(), kEvents | IN_ONLYDIR);
  if (wd < 0) return SystemError("watch", dir, errno, FirstLetter::kSmall);
  const bool known =
      std::any_of(dirs_.begin(), dirs_.end(), [&](const auto& d) { return d.first == wd; });
  if (!known) dirs_.emplace_back(wd, dir);
  return {};
}

// Takes the events waiting; false when none were.
bool ChangeWatch::readEvents(std::vector<std::string>& changed) {
  alignas(inotify_event) char buf[16384];
  bool any = false;
  for (;;) {
    const ssize_t n = read(inotify_, buf, sizeof buf);
    // The descriptor is nonblocking, so once the queue is drained read fails and the loop ends.
    if (n <= 0) return any;
    any = true;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      // Each record is a fixed header followed by `len` name bytes, so the next one starts that
      // far on.
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      auto d =
          std::find_if(dirs_.begin(), dirs_.end(), [&](const auto& p) { return p.first == e->wd; });
      // Events for an unknown descriptor, or with no name (about the watched directory itself),
      // add no path.
      if (d == dirs_.end() || e->len == 0) continue;
      std::string path = d->second + "/" + e->name;
      if (std::find(changed.begin(), changed.end(), path) == changed.end()) {
        changed.push_back(std::move(path));
      }
    }
  }
}

types::Result<std::vector<std::string>> ChangeWatch::Wait() {
  std::vector<std::string> changed;
  // A zero time point means no events have been read yet in this Wait.
  std::chrono::steady_clock::time_point first{};
  for (;;) {
    pollfd fds[2] = {{signals_, POLLIN, 0}, {inotify_, POLLIN, 0}};
    // Block until the first change; then wait only for a quiet moment.
    const int timeout = changed.empty() ? -1 : kQuietMs;
    const int r = poll(fds, 2, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      return SystemError("poll", "", errno);
    }
    if ((fds[0].revents & POLLIN) != 0) {
      signalfd_siginfo info;
      (void)!read(signals_, &info, sizeof info);
      stopped_ = true;
      return std::vector<std::string>{};
    }
    // With `changed` non-empty the timeout is kQuietMs, so a timeout means no event came for that
    // long.
    if (r == 0) return changed;  // quiet since the last change
    if (readEvents(changed) && first == std::chrono::steady_clock::time_point{}) {
      first = std::chrono::steady_clock::now();
    }
    if (!changed.empty() && std::chrono::steady_clock::now() - first >= kMostWait) return changed;
  }
}

}  // namespace planwarden::files
