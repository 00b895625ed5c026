#pragma once

#include "engine/actions/ActionInterval.h"

namespace gale {

// An interval action that reshapes the time of an inner interval action (retained): it lasts as
// long as the inner action when initialised, starts and stops it with itself, and updates it
// with easedTime(time). This base leaves the time as it is; an easing curve overrides easedTime
// (with clone and reverse). Without an inner action it changes nothing.
class ActionEase : public ActionInterval {
 public:
  static ActionEase* create(ActionInterval* action);
  ActionEase() = default;
  ~ActionEase() override;

  // Refuses a null action and one that would contain this ease.
  bool initWithAction(ActionInterval* action);
  virtual ActionInterval* getInnerAction() const { return _inner; }

  ActionEase* clone() const override;
  ActionEase* reverse() const override;
  void startWithTarget(Node* target) override;
  void stop() override;
  void update(float time) override;
  bool contains(const Action* other) const override;
  int nestingDepth() const override;

 protected:
  virtual float easedTime(float time) const { return time; }

  ActionInterval* _inner = nullptr;
};

}  // namespace gale
