#pragma once

// Fast calls: V8 calls a binding's C function straight from optimised code, without the
// function-callback machinery. While such a function runs, V8 may neither allocate on its heap
// nor run script (the optimised frame below it is not prepared for either). So:
//
// - every generated method with fast forms has one FastCallSite, and its fast functions run
//   the engine member inside a FastCallScope;
// - every operation of se that would allocate script objects or run script (property access,
//   object creation, calls, evaluation) first asks refuseInFastCall(): inside a fast call it
//   fails instead. The first time that happens for a site, one error line names the method and
//   the site is switched off, so every later call takes the ordinary path, where script may run.
//
// Members that can reach script (node events, listeners, scheduled functions) are marked in
// their class table and get no fast form at all; the refusal is the safety net for a member
// whose table line misses the mark.

#include <cstdint>

namespace se {

class FastCallSite {
 public:
  explicit FastCallSite(const char* name);
  FastCallSite(const FastCallSite&) = delete;
  FastCallSite& operator=(const FastCallSite&) = delete;

  const char* name() const { return _name; }
  // Off: the method's fast function and its direct entry hand every call to the generic body.
  bool enabled() const { return _enabled; }
  void setEnabled(bool enabled) { _enabled = enabled; }
  // How many calls each fast layer took to its end (for tests and benchmarks).
  uint64_t fastCalls() const { return _fastCalls; }
  uint64_t directCalls() const { return _directCalls; }
  void countFast() { ++_fastCalls; }
  void countDirect() { ++_directCalls; }

  // Every site of the process, by name; null when there is none of that name.
  static FastCallSite* find(const char* name);
  // Switches every site on or off (tests compare the fast layers with the generic bodies).
  static void setAllEnabled(bool enabled);

 private:
  const char* _name;
  bool _enabled = true;
  uint64_t _fastCalls = 0;
  uint64_t _directCalls = 0;
  FastCallSite* _next;
};

namespace internal {
// The site whose fast function is running; null outside fast calls.
extern FastCallSite* g_fastCallSite;
bool refuseForSite(FastCallSite* site);

// True when the caller must not touch the script heap now: a fast call is running. Reports
// the first refusal of each site and switches it off.
inline bool refuseInFastCall() {
  FastCallSite* site = g_fastCallSite;
  return site != nullptr && refuseForSite(site);
}
}  // namespace internal

// Marks the running fast function (engine thread only; fast calls never nest).
class FastCallScope {
 public:
  FastCallScope() = default;
  ~FastCallScope() {
    if (_entered) internal::g_fastCallSite = _previous;
  }
  FastCallScope(const FastCallScope&) = delete;
  FastCallScope& operator=(const FastCallScope&) = delete;

  void enter(FastCallSite* site) {
    _previous = internal::g_fastCallSite;
    internal::g_fastCallSite = site;
    _entered = true;
  }

 private:
  FastCallSite* _previous = nullptr;
  bool _entered = false;
};

}  // namespace se
