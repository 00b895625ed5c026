// The rope joint: a maximum distance between a point on each of two bodies.

#ifndef B2_ROPE_JOINT_H
#define B2_ROPE_JOINT_H

#include "b2_api.h"
#include "b2_joint.h"

/// Rope joint definition. This requires two body anchor points and a maximum length.
/// Note: by default the connected objects will not collide; see collideConnected in b2JointDef.
struct B2_API b2RopeJointDef : public b2JointDef {
  b2RopeJointDef() {
    type = e_ropeJoint;
    localAnchorA.Set(-1.0f, 0.0f);
    localAnchorB.Set(1.0f, 0.0f);
    maxLength = 0.0f;
  }

  /// The local anchor point relative to bodyA's origin.
  b2Vec2 localAnchorA;

  /// The local anchor point relative to bodyB's origin.
  b2Vec2 localAnchorB;

  /// The maximum length of the rope.
  float maxLength;
};

/// A rope joint enforces a maximum distance between two points on two bodies; the distance
/// shrinks freely. The joint is solved as an inequality constraint with a predictive bias, so a
/// rope is never stretched by more than the solver's slop.
class B2_API b2RopeJoint : public b2Joint {
 public:
  b2Vec2 GetAnchorA() const override;
  b2Vec2 GetAnchorB() const override;

  /// The reaction force along the rope on body B.
  b2Vec2 GetReactionForce(float inv_dt) const override;
  /// Always 0: a rope pulls along its line.
  float GetReactionTorque(float inv_dt) const override;

  /// The local anchor point relative to bodyA's origin.
  const b2Vec2& GetLocalAnchorA() const { return m_localAnchorA; }

  /// The local anchor point relative to bodyB's origin.
  const b2Vec2& GetLocalAnchorB() const { return m_localAnchorB; }

  /// Set/Get the maximum length of the rope. The setter neither checks the value nor wakes the
  /// bodies.
  void SetMaxLength(float length) { m_maxLength = length; }
  float GetMaxLength() const;

  /// e_atUpperLimit when the rope was taut at the start of the last step that solved it,
  /// otherwise (and before the first step) e_inactiveLimit.
  b2LimitState GetLimitState() const;

  /// Dump joint to the log.
  void Dump() override;

 protected:
  friend class b2Joint;
  b2RopeJoint(const b2RopeJointDef* data);

  void InitVelocityConstraints(const b2SolverData& data) override;
  void SolveVelocityConstraints(const b2SolverData& data) override;
  bool SolvePositionConstraints(const b2SolverData& data) override;

  // Applies the impulse P along the rope: -P on body A's anchor, P on body B's.
  void ApplyImpulse(const b2SolverData& data, const b2Vec2& P) const;

  // Solver shared
  b2Vec2 m_localAnchorA;
  b2Vec2 m_localAnchorB;
  float m_maxLength;
  float m_length;
  float m_impulse;

  // Solver temp
  int32 m_indexA;
  int32 m_indexB;
  b2Vec2 m_u;
  b2Vec2 m_rA;
  b2Vec2 m_rB;
  b2Vec2 m_localCenterA;
  b2Vec2 m_localCenterB;
  float m_invMassA;
  float m_invMassB;
  float m_invIA;
  float m_invIB;
  float m_mass;
  b2LimitState m_state;
};

#endif
