#include "sync/sync.h"

#include <pthread.h>

namespace planwarden::sync {

namespace {

void* Trampoline(void* arg) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(arg));
  (*fn)();
  return nullptr;
}

bool Spawn(std::function<void()>& fn, size_t stack_bytes, bool detached, pthread_t* out) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, stack_bytes);
  if (detached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto* heap_fn = new std::function<void()>(std::move(fn));
  pthread_t t;
  int rc = pthread_create(&t, &attr, Trampoline, heap_fn);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    fn = std::move(*heap_fn);
    delete heap_fn;
    return false;
  }
  if (out != nullptr) *out = t;
  return true;
}

}  // namespace

bool StartDetached(std::function<void()> fn, size_t stack_bytes) {
  return Spawn(fn, stack_bytes, true, nullptr);
}

bool Thread::Start(std::function<void()> fn, size_t stack_bytes) {
  pthread_t t;
  if (!Spawn(fn, stack_bytes, false, &t)) return false;
  handle_ = static_cast<unsigned long>(t);
  started_ = true;
  return true;
}

void Thread::Join() {
  if (!started_) return;
  pthread_join(static_cast<pthread_t>(handle_), nullptr);
  started_ = false;
}

Thread::~Thread() { Join(); }

}  // namespace planwarden::sync
