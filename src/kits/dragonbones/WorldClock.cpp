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
  const size_t count = _holdEntries();
  if (passedTime == 0.0f) return;
  _advanceHeld(count, passedTime);
  // Every entry has advanced: listeners see all of this tick's poses.
  if (_advancing == 0) _events.deliver();
}

size_t WorldClock::_holdEntries() {
  // Places emptied before this tick go now; a tick from inside another one leaves the list
  // alone (the outer one walks it by position).
  if (_advancing == 0) {
    _animatebles.erase(std::remove(_animatebles.begin(), _animatebles.end(), nullptr),
                       _animatebles.end());
  }
  return _animatebles.size();
}

void WorldClock::_advanceHeld(size_t count, float passedTime) {
  ++_advancing;
  _events._enterTick();
  for (size_t i = 0; i < count && i < _animatebles.size(); ++i) {
    if (IAnimateble* entry = _animatebles[i]) entry->advanceTime(passedTime);
  }
  _events._leaveTick();
  --_advancing;
}

bool WorldClock::contains(const IAnimateble* value) const {
  return std::find(_animatebles.begin(), _animatebles.end(), value) != _animatebles.end();
}

void WorldClock::add(IAnimateble* value) {
  if (value == nullptr || contains(value)) return;
  _animatebles.push_back(value);
  value->_clocks.push_back(this);
  value->_onClocksChanged();
}

void WorldClock::remove(IAnimateble* value) {
  if (value == nullptr || !contains(value)) return;
  detach(value);
  value->_onClocksChanged();
}

void WorldClock::detach(IAnimateble* value) {
  std::replace(_animatebles.begin(), _animatebles.end(), value, static_cast<IAnimateble*>(nullptr));
  auto& clocks = value->_clocks;
  clocks.erase(std::remove(clocks.begin(), clocks.end(), this), clocks.end());
}

void WorldClock::clear() {
  std::vector<IAnimateble*> left;
  for (IAnimateble* entry : _animatebles) {
    if (entry != nullptr) left.push_back(entry);
  }
  for (IAnimateble* entry : left) detach(entry);
  // Told after all have left: what one of them does then (its children joining another clock)
  // finds this clock empty.
  for (IAnimateble* entry : left) entry->_onClocksChanged();
}

}  // namespace dragonBones
