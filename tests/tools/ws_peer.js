// WebSocket peers for the network tests, on the npm package ws (see node_test_server.js).
//
// peer(server) answers WebSocket upgrades on an http or https server by path:
//   /echo       echoes every message as it came (text as text, binary as binary), except the
//               text commands: "close-me" (the server closes with 4000 "bye"), "zero-first"
//               (text of the bytes 00 61 62), "zero-middle" ("ab", 00, "cd"), "empty" (an empty
//               text message), "push N" (N text messages "push 1" .. "push N");
//               "release" (the number release() gives, as text);
//               sub-protocols: the first offered of "chat" and "superchat", else none
//   /tracked    a connection that /watch connections hear about: "closed CODE" when it closes
//   /watch      see /tracked; a new watch first hears of every earlier close
//   /count      sends how many /count connections there have been, this one included
//   /fragments  sends "fragmented" as three text fragments, then 01 02 03 as two binary ones
//   /big?bytes=N  sends one binary message of N bytes
//   /ping       pings with "hello" and answers a pong with the text "pong " + its payload
// Any other path is refused with 404.
//
// rawPeer(kind) is a TCP server that never answers the upgrade ("mute"), or completes it by hand
// and then misbehaves:
//   "silent"    never sends or answers anything again
//   "garbage"   sends a frame with a reserved opcode
//   "goodbye"   sends a close frame (1000) but never ends the TCP connection
//   "protocol"  accepts with a sub-protocol nobody offered
//   "extension" accepts with the extension permessage-deflate, which nobody offered, and sends a
//               compressed text frame ("hello")
//   "bad-extension" accepts with a Sec-WebSocket-Extensions header that does not parse
//   "bad-opcode", "bad-close-code", "long-ping", "fragmented-ping": sends one frame that breaks
//               the protocol (reserved opcode 3; a close frame with code 1005; a ping of 126
//               bytes; a ping without FIN) and holds the TCP connection open, whatever the client
//               sends, until release() (see below)
//
// release() ends every connection a raw peer holds and tells how many there were.
"use strict";

const crypto = require("crypto");
const net = require("net");
const zlib = require("zlib");
const { WebSocketServer } = require("ws");

const SUPPORTED = ["chat", "superchat"];

// What the 101 answer of a raw peer adds to the headers every upgrade needs.
const ANSWER_HEADERS = {
  protocol: "Sec-WebSocket-Protocol: bogus\r\n",
  extension: "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits=15\r\n",
  "bad-extension": "Sec-WebSocket-Extensions: permessage-deflate; =15\r\n",
};

// A final text frame with RSV1 set: its payload compressed as permessage-deflate sends it.
function compressedTextFrame(text) {
  const deflated = zlib.deflateRawSync(Buffer.from(text),
                                       { finishFlush: zlib.constants.Z_SYNC_FLUSH });
  const payload = deflated.subarray(0, deflated.length - 4);  // without 00 00 ff ff
  return Buffer.concat([Buffer.from([0xc1, payload.length]), payload]);
}

// The frame each breaking kind sends after the upgrade.
const BREAKING_FRAMES = {
  "bad-opcode": Buffer.from([0x83, 0x00]),
  "bad-close-code": Buffer.from([0x88, 0x02, 0x03, 0xed]),
  "long-ping": Buffer.concat([Buffer.from([0x89, 0x7e, 0x00, 0x7e]), Buffer.alloc(126, 0x61)]),
  "fragmented-ping": Buffer.from([0x09, 0x01, 0x61]),
};

// Connections of breaking raw peers, held until release().
const held = new Set();

function release() {
  const count = held.size;
  held.forEach((socket) => socket.destroy());
  held.clear();
  return count;
}

function echo(ws) {
  ws.on("message", (data, isBinary) => {
    if (!isBinary) {
      const text = data.toString();
      if (text === "close-me") return ws.close(4000, "bye");
      if (text === "zero-first") return ws.send(Buffer.from([0, 0x61, 0x62]), { binary: false });
      if (text === "zero-middle") return ws.send(Buffer.from("ab\0cd"), { binary: false });
      if (text === "empty") return ws.send("");
      if (text === "release") return ws.send(String(release()));
      const push = /^push (\d+)$/.exec(text);
      if (push) {
        for (let i = 1; i <= Number(push[1]); ++i) ws.send("push " + i);
        return;
      }
    }
    ws.send(data, { binary: isBinary });
  });
}

function peer(server) {
  const watchers = new Set();
  const closes = [];
  let counted = 0;
  const wss = new WebSocketServer({
    noServer: true,
    maxPayload: 64 * 1024 * 1024,
    handleProtocols: (offered) => SUPPORTED.find((p) => offered.has(p)) || false,
  });
  const routes = {
    "/echo": echo,
    "/tracked": (ws) => ws.on("close", (code) => {
      closes.push("closed " + code);
      watchers.forEach((w) => w.send("closed " + code));
    }),
    "/watch": (ws) => {
      closes.forEach((line) => ws.send(line));
      watchers.add(ws);
      ws.on("close", () => watchers.delete(ws));
    },
    "/count": (ws) => ws.send(String(++counted)),
    "/fragments": (ws) => {
      ws.send("frag", { fin: false });
      ws.send("ment", { fin: false });
      ws.send("ed", { fin: true });
      ws.send(Buffer.from([1, 2]), { binary: true, fin: false });
      ws.send(Buffer.from([3]), { binary: true, fin: true });
    },
    "/big": (ws, url) => ws.send(Buffer.alloc(Number(url.searchParams.get("bytes")), 0x5a)),
    "/ping": (ws) => {
      ws.on("pong", (data) => ws.send("pong " + data.toString()));
      ws.ping("hello");
    },
  };
  server.on("upgrade", (request, socket, head) => {
    const url = new URL(request.url, "http://127.0.0.1");
    const route = routes[url.pathname];
    if (!route) {
      socket.end("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    wss.handleUpgrade(request, socket, head, (ws) => route(ws, url));
  });
  return server;
}

function rawPeer(kind) {
  return net.createServer((socket) => {
    let request = "";
    socket.on("error", () => {});
    socket.on("data", function onData(chunk) {
      request += chunk.toString("latin1");
      if (!request.includes("\r\n\r\n") || kind === "mute") return;
      socket.removeListener("data", onData);
      const key = /sec-websocket-key:\s*(\S+)/i.exec(request)[1];
      const accept = crypto.createHash("sha1")
                         .update(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11")
                         .digest("base64");
      let answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n" +
                   "Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept + "\r\n";
      socket.write(answer + (ANSWER_HEADERS[kind] || "") + "\r\n");
      if (kind === "extension") socket.write(compressedTextFrame("hello"));
      if (kind === "garbage") socket.write(Buffer.from([0x83, 0x00]));
      if (kind === "goodbye") socket.write(Buffer.from([0x88, 0x02, 0x03, 0xe8]));
      if (BREAKING_FRAMES[kind]) {
        held.add(socket);
        socket.on("close", () => held.delete(socket));
        socket.write(BREAKING_FRAMES[kind]);
      }
      // "silent": whatever comes next stays unanswered.
      socket.on("data", () => {});
    });
  });
}

module.exports = { peer, rawPeer, release };
