#pragma once

#include <vector>

#include "engine/2d/Layer.h"
#include "engine/base/RefPtr.h"
#include "engine/base/Vector.h"

namespace gale {

// A layer that shows one of its layers at a time as its only child. It keeps every layer it was
// given; switchTo changes which one is the child. switchToAndReleaseMe also lets go of the
// layer shown so far, whose place in the list stays empty.
class LayerMultiplex : public Layer {
 public:
  static LayerMultiplex* createWithArray(const Vector<Layer*>& layers);

  LayerMultiplex() = default;
  ~LayerMultiplex() override;
  // The layers in order (none may be null); the first is shown.
  bool initWithArray(const Vector<Layer*>& layers);
  // Appends a layer (null is refused with a log line); the first layer of an empty multiplex is
  // shown at once.
  void addLayer(Layer* layer);
  // Indices outside the list, and places emptied by switchToAndReleaseMe, are logged and change
  // nothing.
  void switchTo(int index);
  void switchToAndReleaseMe(int index);
  int getEnabledLayer() const { return _enabledLayer; }
  size_t getLayerCount() const { return _layers.size(); }
  void appendKeptParts(std::vector<Node*>* parts) const override;
  std::string getDescription() const override;

 private:
  bool canSwitchTo(int index, const char* caller) const;
  void show(int index);
  void keep(Layer* layer);
  void letGo(RefPtr<Layer>& place);

  std::vector<RefPtr<Layer>> _layers;
  int _enabledLayer = -1;
};

}  // namespace gale
