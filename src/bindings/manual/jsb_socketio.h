#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "bindings/jsbridge/v8/se.h"
#include "engine/base/Ref.h"
#include "engine/network/SocketIO.h"

// Calls a client's script handlers (one per event name, set with `on`) with the event's data
// text, or null for empty data. "disconnect" comes from onClose, "error" from onError. Two
// references are held on it while its client lives: one for the script object, dropped by the
// finalizer, and one dropped by onClose.
class JSB_SocketIODelegate : public gale::Ref, public gale::network::SocketIO::SIODelegate {
 public:
  JSB_SocketIODelegate() = default;

  void onConnect(gale::network::SIOClient* client) override;
  void onMessage(gale::network::SIOClient* client, const std::string& data) override;
  void onClose(gale::network::SIOClient* client) override;
  void onError(gale::network::SIOClient* client, const std::string& data) override;
  void dispatchScriptEvent(gale::network::SIOClient* client, const std::string& eventName,
                           const std::string& data) override;

  // Replaces the handler of `eventName`. The table holds the function and the client's script
  // object, neither rooted: the function is linked to that object, so it lives as long as the
  // client's script object does (a root would keep a handler that refers to its client, and so
  // the client, alive for good). A client with at least one function handler stays alive (its
  // script object rooted) until its "disconnect" has run, as a browser keeps a connection whose
  // events someone listens to.
  void setEventHandler(const std::string& eventName, const se::Value& callback,
                       const se::Value& target);

 private:
  ~JSB_SocketIODelegate() override = default;

  bool hasFunctionHandler() const;
  // Roots or unroots `self` as hasFunctionHandler and the end still to come ask.
  void updateHold(se::Object* self);

  std::unordered_map<std::string, std::vector<se::Value>> _eventRegistry;
  bool _held = false;
  bool _closed = false;
};

// The script class SocketIO on the global object (registration entry 23).
extern se::ScriptClass* js_socketio_class;

bool js_socketio_register_all(se::Object* global);
