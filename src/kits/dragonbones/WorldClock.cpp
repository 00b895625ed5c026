#include "kits/dragonbones/WorldClock.h"

#include <algorithm>
#include <cmath>

namespace dragonBones {

WorldClock WorldClock::clock;

IAnimateble::~IAnimateble() { _leaveClocks(); }

void IAnimateble::_leaveClocks() {
  while (!_clocks.empty()) _clocks.back()->remove(this);
}

WorldClock::~WorldClock() { clear(); }

void WorldClock::advanceTime(float passedTime) {
  if (!(passedTime > 0.0f)) passedTime = 0.0f;  // negative and NaN
  passedTime *= timeScale;
  if (!std::isfinite(passedTime) || passedTime < 0.0f) passedTime = 0.0f;
  time += passedTime;
  // Places emptied before this advance go now; an advance from inside another one leaves the
  // list alone (the outer one walks it by position).
  if (_advancing == 0) {
    _animatebles.erase(std::remove(_animatebles.begin(), _animatebles.end(), nullptr),
                       _animatebles.end());
  }
  if (passedTime == 0.0f) return;
  ++_advancing;
  const size_t count = _animatebles.size();
  for (size_t i = 0; i < count && i < _animatebles.size(); ++i) {
    if (IAnimateble* entry = _animatebles[i]) entry->advanceTime(passedTime);
  }
  --_advancing;
}

bool WorldClock::contains(const IAnimateble* value) const {
  return std::find(_animatebles.begin(), _animatebles.end(), value) != _animatebles.end();
}

void WorldClock::add(IAnimateble* value) {
  if (value == nullptr || contains(value)) return;
  _animatebles.push_back(value);
  value->_clocks.push_back(this);
}

void WorldClock::remove(IAnimateble* value) {
  if (value == nullptr) return;
  auto it = std::find(_animatebles.begin(), _animatebles.end(), value);
  if (it == _animatebles.end()) return;
  *it = nullptr;
  auto& clocks = value->_clocks;
  clocks.erase(std::remove(clocks.begin(), clocks.end(), this), clocks.end());
}

void WorldClock::clear() {
  for (IAnimateble*& entry : _animatebles) {
    if (entry == nullptr) continue;
    auto& clocks = entry->_clocks;
    clocks.erase(std::remove(clocks.begin(), clocks.end(), this), clocks.end());
    entry = nullptr;
  }
}

}  // namespace dragonBones
