#pragma once

#include <functional>

#include "engine/actions/Action.h"
#include "engine/math/Vec2.h"

namespace gale {

// An action that happens at once: its step applies it (update(1)) and it is done. Stepped again
// within the same run it does nothing; a composite fires it exactly once per run. The reverse of
// an instant action is itself (a copy) unless it has an opposite.
class ActionInstant : public FiniteTimeAction {
 public:
  ActionInstant* clone() const override = 0;
  ActionInstant* reverse() const override;
  bool isDone() const override { return _done; }
  void startWithTarget(Node* target) override;
  void step(float dt) override;

 protected:
  ActionInstant() = default;

 private:
  bool _done = false;
};

class Show : public ActionInstant {
 public:
  static Show* create();
  Show() = default;
  Show* clone() const override;
  ActionInstant* reverse() const override;
  void update(float time) override;
};

class Hide : public ActionInstant {
 public:
  static Hide* create();
  Hide() = default;
  Hide* clone() const override;
  ActionInstant* reverse() const override;
  void update(float time) override;
};

class ToggleVisibility : public ActionInstant {
 public:
  static ToggleVisibility* create();
  ToggleVisibility() = default;
  ToggleVisibility* clone() const override;
  void update(float time) override;
};

// Removes the target from its parent (with cleanup by default, which stops its actions).
class RemoveSelf : public ActionInstant {
 public:
  static RemoveSelf* create(bool isNeedCleanUp = true);
  RemoveSelf() = default;
  bool init(bool isNeedCleanUp);
  RemoveSelf* clone() const override;
  void update(float time) override;

 private:
  bool _isNeedCleanUp = true;
};

// Sets a sprite target's horizontal (FlipX) or vertical (FlipY) flip; other nodes are left as
// they are.
class FlipX : public ActionInstant {
 public:
  static FlipX* create(bool x);
  FlipX() = default;
  bool initWithFlipX(bool x);
  FlipX* clone() const override;
  FlipX* reverse() const override;
  void update(float time) override;

 private:
  bool _flipX = false;
};

class FlipY : public ActionInstant {
 public:
  static FlipY* create(bool y);
  FlipY() = default;
  bool initWithFlipY(bool y);
  FlipY* clone() const override;
  FlipY* reverse() const override;
  void update(float time) override;

 private:
  bool _flipY = false;
};

// Puts the target at a position.
class Place : public ActionInstant {
 public:
  static Place* create(const Vec2& position);
  Place() = default;
  bool initWithPosition(const Vec2& position);
  Place* clone() const override;
  void update(float time) override;

 private:
  Vec2 _position;
};

// Calls a function (none: does nothing).
class CallFunc : public ActionInstant {
 public:
  static CallFunc* create(const std::function<void()>& function);
  CallFunc() = default;
  bool initWithFunction(const std::function<void()>& function);
  // Calls the function now.
  virtual void execute();
  CallFunc* clone() const override;
  void update(float time) override;

 private:
  std::function<void()> _function;
};

// Calls a function with a node: the target it runs on.
class CallFuncN : public CallFunc {
 public:
  static CallFuncN* create(const std::function<void(Node*)>& function);
  CallFuncN() = default;
  bool initWithFunction(const std::function<void(Node*)>& function);
  const std::function<void(Node*)>& getFunctionN() const { return _functionN; }
  void execute() override;
  CallFuncN* clone() const override;

 private:
  std::function<void(Node*)> _functionN;
};

}  // namespace gale
