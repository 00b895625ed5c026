// Helpers of the Socket.IO games. require("port.js") and require("net_test.js") first; the
// server's port is SERVER_PORTS.sio (see tests/tools/sio_peer.js).
var sioTest = (function () {
  function url(path, port) { return "http://127.0.0.1:" + (port || SERVER_PORTS.sio) + (path || "/"); }
  function show(data) { return data === null ? "null" : typeof data + " " + JSON.stringify(data); }

  // Logs every event in `names` that `client` receives; `on` may add a function per name.
  function trace(client, label, names, on) {
    on = on || {};
    names.forEach(function (name) {
      client.on(name, function (data) {
        log(label + ": " + name + " " + show(data) + (this === client ? "" : " (this is not the client)"));
        if (on[name]) on[name].call(this, data);
      });
    });
    return client;
  }

  return { url: url, show: show, trace: trace };
})();
