// Waiting for files to change (inotify), or for the signal that ends the
// wait (SIGINT, SIGTERM). Directories are watched, not files: an editor
// that saves by writing a new file and renaming it over the old one keeps
// being seen.
//
//   auto w = files::ChangeWatch::Open();   // blocks SIGINT and SIGTERM
//   w->Add("policies");
//   auto changed = w->Wait();              // paths "policies/p.yaml", ...
//   if (w->stopped()) ...                  // a signal came
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "types/result.h"

namespace planwarden::files {

class ChangeWatch {
 public:
  // Blocks SIGINT and SIGTERM in the calling thread, and in the threads it
  // starts from then on, so that they end a wait instead of the process:
  // call it before any thread that must not take them is started.
  static types::Result<std::unique_ptr<ChangeWatch>> Open();
  ~ChangeWatch();
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;

  // Watches the entries of `dir` (not below it); a directory already
  // watched is not added twice.
  types::Result<void> Add(const std::string& dir);
  // Waits until something in a watched directory is written, created,
  // moved or removed, then until things have stayed quiet for a moment,
  // and returns the paths that changed (dir + "/" + name), each once. Empty
  // when a signal came (stopped() tells).
  types::Result<std::vector<std::string>> Wait();
  bool stopped() const { return stopped_; }

 private:
  ChangeWatch(int inotify, int signals) : inotify_(inotify), signals_(signals) {}
  bool readEvents(std::vector<std::string>& changed);

  int inotify_;
  int signals_;
  bool stopped_ = false;
  std::vector<std::pair<int, std::string>> dirs_;  // watch descriptor, directory
};

}  // namespace planwarden::files
