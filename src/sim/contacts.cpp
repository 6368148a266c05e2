// Contacts and stepping: the pair filter and contact joints of the collision
// callback, and one world step with its contacts created and removed again.
#include "sim/physics_world.h"

// Whether the engine body (null: the static environment) is welded to the world.
static bool isWelded(dBodyID b) { return static_cast<const DCBody*>(dBodyGetData(b))->isFixed; }

// Whether both engine bodies are bodies of URDF links (whose meshes often overlap where
// two joints share an origin, so they touch each other only with linkSelfCollision).
static bool bothLinks(dBodyID b1, dBodyID b2) {
  return static_cast<const DCBody*>(dBodyGetData(b1))->hasInertial &&
         static_cast<const DCBody*>(dBodyGetData(b2))->hasInertial;
}

// Contact joints for the pair (o1, o2) unless the filter rejects it: one body,
// joined bodies, a welded body against the environment or another welded body, or
// two URDF link bodies unless the world lets links collide with each other.
void contactCallback(void* physicsWorld, dGeomID o1, dGeomID o2) {
  PhysicsWorld& pw = *static_cast<PhysicsWorld*>(physicsWorld);

  // pair filter
  dBodyID b1 = dGeomGetBody(o1), b2 = dGeomGetBody(o2);
  if (b1 == b2) return;
  if (b1 && b2 && dAreConnected(b1, b2)) return;
  if (!b1 && isWelded(b2)) return;
  if (!b2 && isWelded(b1)) return;
  if (b1 && b2 && isWelded(b1) && isWelded(b2)) return;
  if (b1 && b2 && !pw.linkSelfCollision && bothLinks(b1, b2)) return;

  // contact points, at most the buffer's size
  int n = dCollide(o1, o2, PhysicsWorld::contactBufferSize, &pw.contactBuffer[0].geom, sizeof(dContact));

  // one frictionless contact joint per point, living until the end of the step
  for (int i = 0; i < n; i++) {
    dContact& contact = pw.contactBuffer[i];
    contact.surface.mode = dContactSoftCFM;
    contact.surface.mu = pw.contactMu;
    contact.surface.soft_cfm = pw.contactSoftCfm;
    dJointID c = dJointCreateContact(pw.world, pw.contactGroup, &contact);
    dJointAttach(c, b1, b2);
  }
}

// Advances the world by dt: contacts of this step, the exact stepper, contacts removed.
void PhysicsWorld::step(double dt) {
  dSpaceCollide(space, this, &contactCallback);
  dWorldStep(world, dt);
  dJointGroupEmpty(contactGroup);
}
