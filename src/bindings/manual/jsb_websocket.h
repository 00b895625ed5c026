#pragma once

#include "bindings/jsbridge/v8/se.h"
#include "engine/base/Ref.h"
#include "engine/network/WebSocket.h"

// Turns an engine socket's events into the script events "open", "message", "close" and
// "error" on the socket's script object (its onopen, onmessage, onclose and onerror).
// Two references are held on it while its socket lives: one for the script object, dropped by
// the finalizer, and one dropped by onClose.
class JSB_WebSocketDelegate : public gale::Ref, public gale::network::WebSocket::Delegate {
 public:
  JSB_WebSocketDelegate() = default;

  void onOpen(gale::network::WebSocket* ws) override;
  void onMessage(gale::network::WebSocket* ws, const gale::network::WebSocket::Data& data) override;
  void onClose(gale::network::WebSocket* ws) override;
  void onError(gale::network::WebSocket* ws,
               const gale::network::WebSocket::ErrorCode& error) override;

  // The script object whose handlers are called (held without a root).
  void setJSDelegate(const se::Value& jsDelegate) { _JSDelegate = jsDelegate; }

  // A socket that has an event handler stays alive until its close event has run, as in
  // browsers: `self` (the socket's script object) is rooted while `hasHandlers` and the close
  // event is still to come, and unrooted otherwise.
  void holdForHandlers(se::Object* self, bool hasHandlers);

 private:
  ~JSB_WebSocketDelegate() override = default;

  se::Value _JSDelegate;
  bool _heldForHandlers = false;
  bool _closeDelivered = false;
};

// True when script can be called and `native` still has its script object, which is returned
// (without a reference of its own); null otherwise. Shared by the network delegates.
se::Object* jsb_mappedScriptObject(gale::Ref* native);

// The script class WebSocket on the global object (registration entry 22).
extern se::ScriptClass* js_websocket_class;

bool js_websocket_register_all(se::Object* global);
