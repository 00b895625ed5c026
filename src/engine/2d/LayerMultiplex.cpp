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

bool LayerMultiplex::initWithArray(const Vector<Layer*>& layers) {
  for (Layer* layer : layers) {
    if (layer == nullptr) {
      log("LayerMultiplex::initWithArray: a layer is null");
      return false;
    }
  }
  if (!Layer::init()) return false;
  if (_enabledLayer >= 0 && _layers[_enabledLayer]) removeChild(_layers[_enabledLayer].get(), true);
  _layers.clear();
  _enabledLayer = -1;
  for (Layer* layer : layers) _layers.emplace_back(layer);
  if (!_layers.empty()) show(0);
  return true;
}

void LayerMultiplex::addLayer(Layer* layer) {
  if (layer == nullptr) {
    log("LayerMultiplex::addLayer: the layer is null");
    return;
  }
  _layers.emplace_back(layer);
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
    if (_enabledLayer != index) _layers[_enabledLayer] = RefPtr<Layer>();
  }
  show(index);
}

std::string LayerMultiplex::getDescription() const {
  return "<LayerMultiplex | Tag = " + std::to_string(_tag) + ">";
}

}  // namespace gale
