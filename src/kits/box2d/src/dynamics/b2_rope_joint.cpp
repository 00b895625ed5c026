/*
 * Keeps two bodies' anchors from moving further apart than a maximum length, while letting them
 * come closer freely. InitVelocityConstraints must run first in a step: it caches the solver
 * indices, masses, arms, rope direction and effective mass that both solve methods read.
 * SolveVelocityConstraints then corrects velocities and can be repeated, adding to m_impulse,
 * while SolvePositionConstraints corrects the remaining stretch directly in the positions.
 * m_impulse carries over to the next step as a warm start and also feeds GetReactionForce.
 */
#include "box2d/b2_rope_joint.h"

#include "box2d/b2_body.h"
#include "box2d/b2_time_step.h"

// Limit:
// C = norm(pB - pA) - L
// u = (pB - pA) / norm(pB - pA)
// Cdot = dot(u, vB + cross(wB, rB) - vA - cross(wA, rA))
// J = [-u -cross(rA, u) u cross(rB, u)]
// K = J * invM * JT
//   = invMassA + invIA * cross(rA, u)^2 + invMassB + invIB * cross(rB, u)^2

b2RopeJoint::b2RopeJoint(const b2RopeJointDef* def) : b2Joint(def) {
  m_localAnchorA = def->localAnchorA;
  m_localAnchorB = def->localAnchorB;
  m_maxLength = def->maxLength;

  m_length = 0.0f;
  m_impulse = 0.0f;
  m_mass = 0.0f;
  m_state = e_inactiveLimit;

  m_indexA = 0;
  m_indexB = 0;
  m_u.SetZero();
  m_rA.SetZero();
  m_rB.SetZero();
  m_localCenterA.SetZero();
  m_localCenterB.SetZero();
  m_invMassA = 0.0f;
  m_invMassB = 0.0f;
  m_invIA = 0.0f;
  m_invIB = 0.0f;
}

void b2RopeJoint::InitVelocityConstraints(const b2SolverData& data) {
  m_indexA = m_bodyA->m_islandIndex;
  m_indexB = m_bodyB->m_islandIndex;
  m_localCenterA = m_bodyA->m_sweep.localCenter;
  m_localCenterB = m_bodyB->m_sweep.localCenter;
  m_invMassA = m_bodyA->m_invMass;
  m_invMassB = m_bodyB->m_invMass;
  m_invIA = m_bodyA->m_invI;
  m_invIB = m_bodyB->m_invI;

  b2Vec2 cA = data.positions[m_indexA].c;
  float aA = data.positions[m_indexA].a;
  b2Vec2 cB = data.positions[m_indexB].c;
  float aB = data.positions[m_indexB].a;

  b2Rot qA(aA), qB(aB);

  // The arms run from the centre of mass, not the body origin, because the solver's positions and
  // angular velocities refer to that centre.
  m_rA = b2Mul(qA, m_localAnchorA - m_localCenterA);
  m_rB = b2Mul(qB, m_localAnchorB - m_localCenterB);
  m_u = cB + m_rB - cA - m_rA;

  m_length = m_u.Length();

  float C = m_length - m_maxLength;
  // The state is kept for GetLimitState; the solve methods work from the lengths and do not read
  // it.
  m_state = C > 0.0f ? e_atUpperLimit : e_inactiveLimit;

  if (m_length > b2_linearSlop) {
    m_u *= 1.0f / m_length;
  } else {
    // The anchors coincide: no direction to pull along.
    m_u.SetZero();
    // A zero mass makes both solve methods compute a zero impulse, and the cleared m_impulse
    // leaves nothing to warm start from.
    m_mass = 0.0f;
    m_impulse = 0.0f;
    return;
  }

  float crA = b2Cross(m_rA, m_u);
  float crB = b2Cross(m_rB, m_u);
  // With inverse masses of 0.5 each and both arms parallel to the rope, the cross terms vanish,
  // the sum is 1 and m_mass is 1. Two bodies that cannot move give 0, which must not be divided
  // by.
  float invMass = m_invMassA + m_invIA * crA * crA + m_invMassB + m_invIB * crB * crB;
  m_mass = invMass != 0.0f ? 1.0f / invMass : 0.0f;

  if (data.step.warmStarting) {
    // Scale the impulse to support a variable time step.
    m_impulse *= data.step.dtRatio;
    // Applying the previous impulse first gives the iterations a closer starting point;
    // SolveVelocityConstraints then adjusts the same total.
    ApplyImpulse(data, m_impulse * m_u);
  } else {
    m_impulse = 0.0f;
  }
}

void b2RopeJoint::SolveVelocityConstraints(const b2SolverData& data) {
  const b2Velocity& velocityA = data.velocities[m_indexA];
  const b2Velocity& velocityB = data.velocities[m_indexB];
  b2Vec2 vpA = velocityA.v + b2Cross(velocityA.w, m_rA);
  b2Vec2 vpB = velocityB.v + b2Cross(velocityB.w, m_rB);
  float C = m_length - m_maxLength;
  float Cdot = b2Dot(m_u, vpB - vpA);

  // Predictive constraint: a slack rope lets the anchors approach the limit within this step.
  if (C < 0.0f) {
    // At 60 steps per second, a rope 0.1 short of its limit gives -6, so the anchors may separate
    // at up to 6 units per second before the rope pulls.
    Cdot += data.step.inv_dt * C;
  }

  // The rope only pulls: the accumulated impulse stays at or below zero.
  float impulse = -m_mass * Cdot;
  float oldImpulse = m_impulse;
  // The total is clamped, not the increment, so a later iteration can take back an earlier pull:
  // from -3, an increment of +5 gives 0, and +3 is applied.
  m_impulse = b2Min(0.0f, m_impulse + impulse);
  impulse = m_impulse - oldImpulse;

  ApplyImpulse(data, impulse * m_u);
}

// P acts on body B and its opposite on body A, so the pair's linear momentum is unchanged.
void b2RopeJoint::ApplyImpulse(const b2SolverData& data, const b2Vec2& P) const {
  b2Velocity& velocityA = data.velocities[m_indexA];
  b2Velocity& velocityB = data.velocities[m_indexB];
  velocityA.v -= m_invMassA * P;
  velocityA.w -= m_invIA * b2Cross(m_rA, P);
  velocityB.v += m_invMassB * P;
  velocityB.w += m_invIB * b2Cross(m_rB, P);
}

bool b2RopeJoint::SolvePositionConstraints(const b2SolverData& data) {
  b2Vec2 cA = data.positions[m_indexA].c;
  float aA = data.positions[m_indexA].a;
  b2Vec2 cB = data.positions[m_indexB].c;
  float aB = data.positions[m_indexB].a;

  b2Rot qA(aA), qB(aB);

  // The geometry is rebuilt from the current positions because they may have moved since
  // InitVelocityConstraints; only m_mass is reused from there.
  b2Vec2 rA = b2Mul(qA, m_localAnchorA - m_localCenterA);
  b2Vec2 rB = b2Mul(qB, m_localAnchorB - m_localCenterB);
  b2Vec2 u = cB + rB - cA - rA;

  float length = u.Normalize();
  // The lower bound keeps a slack rope from pushing: length 4 with maximum 5 gives 0, not -1. The
  // upper bound limits how far one pass may move the bodies.
  float C = b2Clamp(length - m_maxLength, 0.0f, b2_maxLinearCorrection);

  float impulse = -m_mass * C;
  b2Vec2 P = impulse * u;

  cA -= m_invMassA * P;
  aA -= m_invIA * b2Cross(rA, P);
  cB += m_invMassB * P;
  aB += m_invIB * b2Cross(rB, P);

  data.positions[m_indexA].c = cA;
  data.positions[m_indexA].a = aA;
  data.positions[m_indexB].c = cB;
  data.positions[m_indexB].a = aB;

  // The test uses the stretch measured before this pass's correction, and a slack rope passes at
  // once.
  return length - m_maxLength < b2_linearSlop;
}

b2Vec2 b2RopeJoint::GetAnchorA() const { return m_bodyA->GetWorldPoint(m_localAnchorA); }

b2Vec2 b2RopeJoint::GetAnchorB() const { return m_bodyB->GetWorldPoint(m_localAnchorB); }

b2Vec2 b2RopeJoint::GetReactionForce(float inv_dt) const {
  // An impulse divided by the step time is a force: -2 at 60 steps per second gives 120 along
  // -m_u.
  b2Vec2 F = (inv_dt * m_impulse) * m_u;
  return F;
}

float b2RopeJoint::GetReactionTorque(float inv_dt) const {
  B2_NOT_USED(inv_dt);
  return 0.0f;
}

float b2RopeJoint::GetMaxLength() const { return m_maxLength; }

b2LimitState b2RopeJoint::GetLimitState() const { return m_state; }

void b2RopeJoint::Dump() {
  int32 indexA = m_bodyA->m_islandIndex;
  int32 indexB = m_bodyB->m_islandIndex;

  // %.9g keeps every float exact: FLT_DECIMAL_DIG == 9.
  b2Dump("  b2RopeJointDef jd;\n");
  b2Dump("  jd.bodyA = bodies[%d];\n", indexA);
  b2Dump("  jd.bodyB = bodies[%d];\n", indexB);
  b2Dump("  jd.collideConnected = bool(%d);\n", m_collideConnected);
  b2Dump("  jd.localAnchorA.Set(%.9g, %.9g);\n", m_localAnchorA.x, m_localAnchorA.y);
  b2Dump("  jd.localAnchorB.Set(%.9g, %.9g);\n", m_localAnchorB.x, m_localAnchorB.y);
  b2Dump("  jd.maxLength = %.9g;\n", m_maxLength);
  b2Dump("  joints[%d] = m_world->CreateJoint(&jd);\n", m_index);
}
