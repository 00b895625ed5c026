/*
 * Keeps a list of layers and makes one of them at a time a child, so the others stay alive without
 * being in the scene. Each switch checks the index, removes the shown layer and then has show add
 * the new one. _enabledLayer is the index of the shown layer, or -1 before there is one.
 */
#include "engine/2d/LayerMultiplex.h"

#include "engine/base/Log.h"

namespace gale {

LayerMultiplex* LayerMultiplex::createWithArray(const Vector<Layer*>& layers) {
  auto* multiplex = new LayerMultiplex();
  if (!multiplex->initWithArray(layers)) {
    multiplex->release();
    return nullptr;
  }
  multiplex->autorelease();
  return multiplex;
}

// Clears the keeper of each layer, since one that is still referenced elsewhere outlives this
// object.
LayerMultiplex::~LayerMultiplex() {
  for (RefPtr<Layer>& place : _layers) letGo(place);
}

// The multiplex is the keeper of every layer it holds (see Node::getKeeper).
void LayerMultiplex::keep(Layer* layer) {
  layer->setKeeper(this);
  _layers.emplace_back(layer);
}

// The keeper is cleared only while it is still this multiplex, because another one may have taken
// the layer over since.
void LayerMultiplex::letGo(RefPtr<Layer>& place) {
  if (place && place->getKeeper() == this) place->setKeeper(nullptr);
  place = RefPtr<Layer>();
}

// The shown layer is left out, as it is already among the children.
void LayerMultiplex::appendKeptParts(std::vector<Node*>* parts) const {
  for (const RefPtr<Layer>& place : _layers)
    if (place && place->getParent() != this) parts->push_back(place.get());
}

// The nulls are looked for first, so a refused array leaves the present layers untouched.
bool LayerMultiplex::initWithArray(const Vector<Layer*>& layers) {
  for (Layer* layer : layers) {
    if (layer == nullptr) {
      log("LayerMultiplex::initWithArray: a layer is null");
      return false;
    }
  }
  if (!Layer::init()) return false;
  // On a repeated call the old child has to leave while its index still leads to it.
  if (_enabledLayer >= 0 && _layers[_enabledLayer]) removeChild(_layers[_enabledLayer].get(), true);
  for (RefPtr<Layer>& place : _layers) letGo(place);
  _layers.clear();
  _enabledLayer = -1;
  for (Layer* layer : layers) keep(layer);
  if (!_layers.empty()) show(0);
  return true;
}

void LayerMultiplex::addLayer(Layer* layer) {
  if (layer == nullptr) {
    log("LayerMultiplex::addLayer: the layer is null");
    return;
  }
  keep(layer);
  if (_enabledLayer < 0) show(static_cast<int>(_layers.size()) - 1);
}

bool LayerMultiplex::canSwitchTo(int index, const char* caller) const {
  if (index < 0 || static_cast<size_t>(index) >= _layers.size()) {
    log("LayerMultiplex::%s: index %d is outside the %zu layers", caller, index, _layers.size());
    return false;
  }
  if (!_layers[index]) {
    log("LayerMultiplex::%s: the layer at %d was released", caller, index);
    return false;
  }
  return true;
}

// The index must lead to a filled place; callers check it with canSwitchTo or have just added the
// layer. The list's reference keeps the layer alive while it changes parents.
void LayerMultiplex::show(int index) {
  _enabledLayer = index;
  Layer* layer = _layers[index].get();
  // A layer can belong to one parent only: it leaves another parent to be shown here.
  if (layer->getParent() != nullptr && layer->getParent() != this) layer->removeFromParent();
  if (layer->getParent() == nullptr) addChild(layer);
}

void LayerMultiplex::switchTo(int index) {
  if (!canSwitchTo(index, "switchTo")) return;
  if (_enabledLayer >= 0 && _layers[_enabledLayer]) removeChild(_layers[_enabledLayer].get(), true);
  show(index);
}

void LayerMultiplex::switchToAndReleaseMe(int index) {
  if (!canSwitchTo(index, "switchToAndReleaseMe")) return;
  if (_enabledLayer >= 0 && _layers[_enabledLayer]) {
    removeChild(_layers[_enabledLayer].get(), true);
    // Switching to the layer already shown must not empty its place, or show would find null
    // there. Otherwise the place stays as a gap, so later indices don't shift: going from 0 to 2
    // of three layers still leaves a count of three.
    if (_enabledLayer != index) letGo(_layers[_enabledLayer]);
  }
  show(index);
}

std::string LayerMultiplex::getDescription() const {
  return "<LayerMultiplex | Tag = " + std::to_string(_tag) + ">";
}

}  // namespace gale
