/*
 * Swaps the single observer pointer, handing back the previous one so callers can restore it.
 */
#include "engine/2d/SceneGraphObserver.h"

namespace gale {

SceneGraphObserver* SceneGraphObserver::sInstalled = nullptr;

SceneGraphObserver* SceneGraphObserver::install(SceneGraphObserver* observer) {
  SceneGraphObserver* before = sInstalled;
  sInstalled = observer;
  return before;
}

}  // namespace gale
