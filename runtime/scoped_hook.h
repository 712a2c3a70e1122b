#pragma once
// The one way to install a hook of a native stand-in (the host controls of host_posix.h, the
// recorder's answer hook of run_ui_posix.h): a ScopedHook puts its value in place for as long as
// it lives and puts the previous value back when it goes, however its scope is left. A failed
// assertion that returns from a test therefore leaves no hook behind for the tests after it.
//
//   ScopedHook find(HostPosix::FindHook, FakeFind);     // a test, or a fixture's member
//
// Native only: the stub has no hooks.
template <typename T>
class ScopedHook {
 public:
  ScopedHook(T& hook, T value) : hook_(hook), previous_(hook) { hook_ = value; }
  ~ScopedHook() { hook_ = previous_; }
  ScopedHook(const ScopedHook&) = delete;
  ScopedHook& operator=(const ScopedHook&) = delete;

 private:
  T& hook_;
  T previous_;
};

// The hook's type decides (a lambda without captures becomes the hook's function pointer).
template <typename T, typename U>
ScopedHook(T&, U) -> ScopedHook<T>;
