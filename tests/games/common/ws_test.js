// Helpers of the WebSocket games. require("port.js") and require("net_test.js") first; the
// server's ports are SERVER_PORTS.ws and SERVER_PORTS.wss (see tests/tools/ws_peer.js).
var wsTest = (function () {
  function url(path, secure, host) {
    return (secure ? "wss" : "ws") + "://" + (host || "127.0.0.1") + ":" +
           SERVER_PORTS[secure ? "wss" : "ws"] + path;
  }

  // A message's data for the log: strings as JSON (zero bytes show as \u0000), ArrayBuffers as
  // their bytes in hex.
  function show(data) {
    if (data instanceof ArrayBuffer) {
      var bytes = Array.prototype.map.call(new Uint8Array(data), function (b) {
        return (b < 16 ? "0" : "") + b.toString(16);
      });
      return "ArrayBuffer(" + data.byteLength + ")[" + bytes.join(" ") + "]";
    }
    return typeof data + " " + JSON.stringify(data);
  }

  // Logs every event of ws; `on` may add a function per event type, called after the line.
  function trace(ws, label, on) {
    on = on || {};
    ws.onopen = function (event) {
      log(label + ": open, readyState " + this.readyState + ", protocol " +
          JSON.stringify(this.protocol) + ", event " + event.type + ", target is the socket " +
          (event.target === this));
      if (on.open) on.open.call(this, event);
    };
    ws.onmessage = function (event) {
      log(label + ": message " + show(event.data));
      if (on.message) on.message.call(this, event);
    };
    ws.onerror = function (event) {
      log(label + ": error, readyState " + this.readyState + ", event " + event.type);
      if (on.error) on.error.call(this, event);
    };
    ws.onclose = function (event) {
      log(label + ": close, readyState " + this.readyState + ", event " + event.type);
      if (on.close) on.close.call(this, event);
    };
    return ws;
  }

  return { url: url, show: show, trace: trace };
})();
