// Socket.IO peers for the network tests: the npm package socket.io 2 (Engine.IO 3), see
// node_test_server.js.
//
// sioPeer(server, options) serves Socket.IO on an http or https server (options go to
// socket.io, such as pingInterval). On the root namespace a socket answers:
//   "echo"    with "echo" and the same arguments
//   "message" (what send gives) with the message "got " + its text
//   "count"   with "count": how many arguments came and their types, as one text
//   "multi"   with "multi" and the three arguments 1, "two", {three: 3}
//   "none"    with "none" and no argument
//   "kick"    by disconnecting the socket (the server's side of a disconnect)
//   "binary"  with "binary" carrying bytes (a binary event)
//   "ack"     with "ack-me", which asks for an acknowledgement, then "after-ack"
//   "log"     with "log": every connection's disconnect reason so far, as one text
//   "lifetime" with "lifetime": how many times "lifetime" was asked, this time included
//   "pings"   (a number n) with "pings" and n once n more pings of the client have arrived
// "/chat" answers "echo" with "echo", "chat" and the arguments; "/private" refuses every
// connection with the error "not allowed".
//
// fakeEngine(kind) is a WebSocket server that speaks Engine.IO by hand at /socket.io/. Kind
// "mute" accepts the WebSocket and never sends anything (as a server that does not speak this
// Engine.IO version). The others open with a ping interval and timeout, join the root namespace
// and then
//   "silent"  never answers a ping (100 ms and 200 ms: the client soon gives up)
//   "garbage" sends packets that are not Engine.IO or Socket.IO, then the event "after" with
//             the text "still here", and answers pings (200 ms and 1 s, which a busy machine
//             keeps)
"use strict";

const http = require("http");
const socketio = require("socket.io");
const { WebSocketServer } = require("ws");

function sioPeer(server, options) {
  const io = socketio(server, Object.assign({ transports: ["websocket"] }, options || {}));
  const reasons = [];
  let lifetimes = 0;
  io.on("connection", (socket) => {
    socket.on("disconnect", (reason) => reasons.push(reason));
    socket.on("echo", (...args) => socket.emit("echo", ...args));
    socket.on("message", (text) => socket.send("got " + text));
    socket.on("count", (...args) => {
      socket.emit("count", args.length + ": " + args.map((a) => typeof a).join(","));
    });
    socket.on("multi", () => socket.emit("multi", 1, "two", { three: 3 }));
    socket.on("none", () => socket.emit("none"));
    socket.on("kick", () => socket.disconnect(true));
    socket.on("binary", () => socket.emit("binary", Buffer.from([1, 2, 3])));
    socket.on("ack", () => {
      socket.emit("ack-me", "please", () => {});
      socket.emit("after-ack");
    });
    socket.on("log", () => socket.emit("log", reasons.join(", ")));
    socket.on("lifetime", () => socket.emit("lifetime", String(++lifetimes)));
    socket.on("pings", (wanted) => {
      let heard = 0;
      const heartbeat = () => {
        if (++heard < wanted) return;
        socket.conn.removeListener("heartbeat", heartbeat);
        socket.emit("pings", heard);
      };
      socket.conn.on("heartbeat", heartbeat);
    });
  });
  io.of("/chat").on("connection", (socket) => {
    socket.on("echo", (...args) => socket.emit("echo", "chat", ...args));
  });
  io.of("/private").use((socket, next) => next(new Error("not allowed")));
  return server;
}

function fakeEngine(kind) {
  const server = http.createServer();
  const wss = new WebSocketServer({ server, path: "/socket.io/" });
  wss.on("connection", (ws) => {
    if (kind === "mute") return;
    const limits = kind === "silent" ? '"pingInterval":100,"pingTimeout":200'
                                     : '"pingInterval":200,"pingTimeout":1000';
    ws.send('0{"sid":"fake","upgrades":[],' + limits + "}");
    ws.send("40");
    if (kind === "garbage") {
      ["", "9zzz", "4", "4x", "42notjson", "42[1,2]", '42["unclosed"', "44{", "5", "6"]
          .forEach((packet) => ws.send(packet));
      ws.send(Buffer.from([1, 2, 3]), { binary: true });
      ws.send('42["after","still here"]');
    }
    ws.on("message", (data, isBinary) => {
      if (!isBinary && data.toString() === "2" && kind !== "silent") ws.send("3");
    });
  });
  return server;
}

module.exports = { sioPeer, fakeEngine };
