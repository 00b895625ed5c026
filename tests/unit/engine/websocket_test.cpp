/*
 * Checks the network layer from the bottom up: URL parsing, handshake checks and Socket.IO packets
 * as plain functions over tables, then sockets, the transport, timers and Socket.IO clients
 * against a local Node.js server. One server process serves the whole suite, and a test picks the
 * peer's behaviour by port name and path. Apart from closeAllConnections(), which delivers its
 * closes at once, callbacks arrive while the main thread pumps the scheduler. A typical test
 * therefore starts a connection, sets hooks on a recorder, pumps until the recorder has seen the
 * close, and compares the recorded events as one list.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/network/SocketIO.h"
#include "engine/network/SocketIOPacket.h"
#include "engine/network/WebSocket.h"
#include "engine/network/WebSocketHandshake.h"
#include "engine/network/WebSocketTransport.h"
#include "engine/network/WebUrl.h"
#include "tests/support/scheduler_pump.h"
#include "tests/support/server_process.h"

namespace {

using gale::Director;
using gale::network::NetworkTimer;
using gale::network::SIOClient;
using gale::network::SocketIO;
using gale::network::WebSocket;
using gale::network::WebSocketConnection;
using gale::network::WebSocketFailure;
using gale::network::WebSocketListener;
using gale::network::WebSocketOptions;
using gale::network::WebUrl;
using Clock = std::chrono::steady_clock;
using test_support::pumpUntil;
namespace sio = gale::network::sio;

// ---- Pure parts: URLs and Socket.IO packets ---------------------------------------------------

TEST(WebUrlTest, AcceptsAndSplitsUsableUrls) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    const char* port;
    const char* path;
    const char* query;
    const char* authority;
  };
  // The scheme is lowered but the host keeps its case. The host loses the brackets of an IPv6
  // address and authority() puts them back. A port is left out of the authority when it is the
  // scheme's default, so :80 goes under ws while :443 stays under http. A missing path becomes /,
  // even before a query.
  const Case cases[] = {
      {"ws://example.com", "ws", "example.com", "80", "/", "", "example.com"},
      {"WSS://Example.com:8443/a/b?x=1&y", "wss", "Example.com", "8443", "/a/b", "x=1&y",
       "Example.com:8443"},
      {"ws://127.0.0.1:80?q", "ws", "127.0.0.1", "80", "/", "q", "127.0.0.1"},
      {"wss://[::1]:9000/p", "wss", "::1", "9000", "/p", "", "[::1]:9000"},
      {"https://h/chat", "https", "h", "443", "/chat", "", "h"},
      {"http://h:443/", "http", "h", "443", "/", "", "h:443"},
  };
  for (const Case& c : cases) {
    WebUrl url;
    ASSERT_TRUE(WebUrl::parse(c.text, &url)) << c.text;
    EXPECT_EQ(url.scheme, c.scheme) << c.text;
    EXPECT_EQ(url.host, c.host) << c.text;
    EXPECT_EQ(url.port, c.port) << c.text;
    EXPECT_EQ(url.path, c.path) << c.text;
    EXPECT_EQ(url.query, c.query) << c.text;
    EXPECT_EQ(url.authority(), c.authority) << c.text;
  }
}

TEST(WebUrlTest, RefusesUrlsThatCannotBeUsedSafely) {
  // One over the limit: a host name may have 253 characters, which the last check of this test
  // shows by dropping one letter.
  const std::string longHost(254, 'a');
  // Ports must be 1 to 65535 in digits. User information, fragments, spaces and control bytes are
  // refused instead of being dropped or encoded; a line break in the path could otherwise add a
  // header to the request. The row with a NUL gives its length, or the string would end before it.
  const std::vector<std::string> refused = {"",
                                            "ws:/h",
                                            "://h",
                                            "1ws://h",
                                            "ws://",
                                            "ws://:80",
                                            "ws://h:0",
                                            "ws://h:65536",
                                            "ws://h:8x",
                                            "ws://h:",
                                            "ws://u:p@h/",
                                            "ws://h/#f",
                                            "ws://h/a b",
                                            "ws://h/\r\nX: y",
                                            std::string("ws://h/\0", 8),
                                            "ws://[::1",
                                            "ws://[]/",
                                            "ws://[::1]x/",
                                            "ws://h_ost!/",
                                            "ws://" + longHost + "/"};
  for (const std::string& text : refused) {
    WebUrl url;
    EXPECT_FALSE(WebUrl::parse(text, &url)) << text;
  }
  WebUrl longest;
  EXPECT_TRUE(WebUrl::parse("ws://" + longHost.substr(1) + "/", &longest));
}

TEST(WebUrlTest, PrintableTextIsOneBoundedLine) {
  // Line breaks and other control bytes come out as visible escapes, so text from a peer cannot
  // start a new line.
  EXPECT_EQ(gale::network::printableText("a\r\nb\x01\x7f"), "a\\r\\nb\\x01\\x7f");
  EXPECT_EQ(gale::network::printableText(std::string(300, 'x'), 10), "xxxxxxxxxx...");
  // The query is cut off, so a token in it does not reach the printed text.
  EXPECT_EQ(gale::network::printableUrl("ws://h/p?token=secret"), "ws://h/p");
}

TEST(WebUrlTest, EncodesUrlsAsBrowsersSendThem) {
  // Path and query have different rules: the backtick becomes %60 in the path but stays in the
  // query, where the single quote becomes %27. Percent signs are kept, so nothing is encoded
  // twice. Spaces and bytes below 0x20 go at the ends, tabs and line breaks inside as well, and
  // the fragment is cut off. Host bytes stay as they are. The host literal is split after \xBC
  // because the c that follows would be read as another hex digit.
  const struct {
    const char* given;
    const char* sent;
  } cases[] = {
      {"http://h/a b/\xC3\xA9?q=a b&r=\xC3\xBC", "http://h/a%20b/%C3%A9?q=a%20b&r=%C3%BC"},
      {"http://h/p\"<>`{}?q=\"<>'`{}", "http://h/p%22%3C%3E%60%7B%7D?q=%22%3C%3E%27`{}"},
      {"http://h/already%20encoded%C3%A9?q=%41", "http://h/already%20encoded%C3%A9?q=%41"},
      {"http://h/100%", "http://h/100%"},
      {"  \x01http://h/p\t\r\n/q \x7f ", "http://h/p/q%20%7F"},
      {"http://h/p#fragment with space", "http://h/p"},
      {"http://h?only query", "http://h?only%20query"},
      {"http://h", "http://h"},
      {"http://b\xC3\xBC"
       "cher.example/",
       "http://b\xC3\xBC"
       "cher.example/"},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(gale::network::encodedWebUrl(c.given), c.sent) << c.given;
  // The length is given because the literal would otherwise end at the NUL, which must come out as
  // %00.
  EXPECT_EQ(gale::network::encodedWebUrl(std::string("http://h/a\0b", 12)), "http://h/a%00b");
}

TEST(WebSocketHandshakeTest, ReadsExtensionNamesAndRefusesMalformedFields) {
  using Names = std::vector<std::string>;
  // Names are returned without their parameters. In the third row the comma inside the quoted
  // value does not end the element and the escaped quote does not end the value, so the list is a
  // and b2.
  const std::pair<const char*, Names> accepted[] = {
      {"permessage-deflate", {"permessage-deflate"}},
      {"permessage-deflate; client_max_window_bits", {"permessage-deflate"}},
      {" a ;b=1 ; c = \"x, y\\\"z\" ,\tb2", {"a", "b2"}},
      {"x-one, x-two;p=tok", {"x-one", "x-two"}},
  };
  for (const auto& c : accepted) {
    Names names;
    EXPECT_TRUE(gale::network::parseExtensionNames(c.first, &names)) << c.first;
    EXPECT_EQ(names, c.second) << c.first;
  }
  // A field is malformed by an empty element, a parameter without a name or value, a quote left
  // open or followed by more text, a control byte, or a name that is no token.
  const char* malformed[] = {
      "",         " ",    ",",       "a,",         ",a",      "a,,b", "a b",          "a;",
      "a; =15",   "a;p=", "a;p=\"x", "a;p=\"x\"y", "a;p=x y", "a/b",  "a;p=\"\x01\"", "\"a\"",
      "a;p=\"x\\"};
  for (const char* field : malformed) {
    Names names;
    EXPECT_FALSE(gale::network::parseExtensionNames(field, &names)) << field;
  }
}

TEST(WebSocketHandshakeTest, RefusesAnswersNamingWhatWasNotOffered) {
  using gale::network::refusalOfUpgradeAnswer;
  const std::vector<std::string> offered = {"chat", "superchat"};
  // An empty sub-protocol means the server chose none, which is accepted even after an offer.
  EXPECT_EQ(refusalOfUpgradeAnswer(offered, "", {}), "");
  EXPECT_EQ(refusalOfUpgradeAnswer(offered, "superchat", {}), "");
  EXPECT_EQ(refusalOfUpgradeAnswer({}, "chat", {}),
            "the server chose the sub-protocol \"chat\", which was not offered");
  // The function is told the offered sub-protocols but no extensions, so a well-formed extension
  // name is refused as well. The message ends with the header as it came.
  EXPECT_EQ(refusalOfUpgradeAnswer(offered, "", {"permessage-deflate; client_max_window_bits"}),
            "the server chose the extension \"permessage-deflate\", which was not offered "
            "(Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits)");
  EXPECT_EQ(refusalOfUpgradeAnswer(offered, "chat", {"x; =1", "y"}),
            "the server sent a malformed Sec-WebSocket-Extensions header \"x; =1\"");
  // A header with an empty value is malformed, unlike no header at all, which is the empty list
  // above.
  EXPECT_EQ(refusalOfUpgradeAnswer(offered, "", {""}),
            "the server sent a malformed Sec-WebSocket-Extensions header \"\"");
}

TEST(SocketIOPacketTest, DecodesPackets) {
  struct Case {
    const char* text;
    bool ok;
    int type;
    const char* nsp;
    bool hasId;
    int attachments;
    const char* data;
  };
  // The order in a packet is the type digit, an attachment count ended by a dash, a namespace
  // ended by a comma, an id, then JSON. 2/chat,17["a"] is thus type 2 in /chat with an id and the
  // data ["a"], and 52-[...] is type 5 with 2 attachments, not type 52. A missing namespace means
  // /, a query behind it is dropped, and type 5 without a count is refused.
  const Case cases[] = {
      {"0", true, 0, "/", false, 0, ""},
      {"0/chat,", true, 0, "/chat", false, 0, ""},
      {"0/chat?token=1,", true, 0, "/chat", false, 0, ""},
      {"1/chat", true, 1, "/chat", false, 0, ""},
      {"2[\"a\",1]", true, 2, "/", false, 0, "[\"a\",1]"},
      {"2/chat,17[\"a\"]", true, 2, "/chat", true, 0, "[\"a\"]"},
      {"4\"not allowed\"", true, 4, "/", false, 0, "\"not allowed\""},
      {"52-[\"b\",{\"_placeholder\":true,\"num\":0}]", true, 5, "/", false, 2,
       "[\"b\",{\"_placeholder\":true,\"num\":0}]"},
      {"", false, 0, "", false, 0, ""},
      {"7", false, 0, "", false, 0, ""},
      {"x", false, 0, "", false, 0, ""},
      {"5[\"b\"]", false, 0, "", false, 0, ""},
      {"2[\"unclosed\"", false, 0, "", false, 0, ""},
      {"2notjson", false, 0, "", false, 0, ""},
  };
  for (const Case& c : cases) {
    sio::Packet packet;
    ASSERT_EQ(sio::decodePacket(c.text, &packet), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(static_cast<int>(packet.type), c.type) << c.text;
    EXPECT_EQ(packet.nsp, c.nsp) << c.text;
    EXPECT_EQ(packet.hasId, c.hasId) << c.text;
    EXPECT_EQ(packet.attachments, c.attachments) << c.text;
    EXPECT_EQ(packet.data, c.data) << c.text;
  }
}

TEST(SocketIOPacketTest, EncodesEventsWithJsonOrStringPayloads) {
  // A payload that is one complete JSON value goes in as it is, and anything else becomes a JSON
  // string: 42 stays a number, while 1 2 holds two values and is quoted. An empty payload adds no
  // element. The name is a string in each case, with quotes, backslashes and control bytes
  // escaped.
  const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
      {{"e", ""}, "[\"e\"]"},
      {{"e", "{\"a\":1}"}, "[\"e\",{\"a\":1}]"},
      {{"e", "42"}, "[\"e\",42]"},
      {{"e", "hello"}, "[\"e\",\"hello\"]"},
      {{"e", "{\"a\":"}, "[\"e\",\"{\\\"a\\\":\"]"},
      {{"e", "1 2"}, "[\"e\",\"1 2\"]"},
      {{"e", "NaN"}, "[\"e\",\"NaN\"]"},
      {{"q\"\\\n\x01", "a\tb"}, "[\"q\\\"\\\\\\n\\u0001\",\"a\\tb\"]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sio::eventArray(c.first.first, c.first.second), c.second) << c.first.second;
  EXPECT_EQ(sio::encodePacket(sio::PacketType::EVENT, "/", "[\"e\"]"), "2[\"e\"]");
  EXPECT_EQ(sio::encodePacket(sio::PacketType::CONNECT, "/chat", ""), "0/chat,");
  // A deeply nested payload is still JSON (the parser does not recurse).
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_TRUE(sio::isJson(deep));
  // Quotes alone do not make it JSON: the byte FF cannot occur in UTF-8.
  EXPECT_FALSE(sio::isJson("\"\xff\""));
}

TEST(SocketIOPacketTest, DecodesEventsIntoNameAndData) {
  struct Case {
    const char* json;
    bool ok;
    const char* name;
    const char* data;
  };
  // A single string argument comes out unquoted with its escapes resolved, a single other value as
  // the text it had, spacing included, and several arguments as one JSON array without the name.
  // The bracket inside the string "]" must not end the array. The first element has to be a
  // string.
  const Case cases[] = {
      {"[\"e\"]", true, "e", ""},
      {"[\"e\",\"text\"]", true, "e", "text"},
      {"[\"e\",\"a\\u0000b\"]", true, "e", "a"},  // checked for its length below
      {"[\"e\", {\"a\" : [1, \"]\"]} ]", true, "e", "{\"a\" : [1, \"]\"]}"},
      {"[\"e\",1,\"two\",{\"three\":3}]", true, "e", "[1,\"two\",{\"three\":3}]"},
      {"[\"e\",null]", true, "e", "null"},
      {"[\"\\\"q\\\"\",\"\\\\\"]", true, "\"q\"", "\\"},
      {"[1,2]", false, "", ""},
      {"[]", false, "", ""},
      {"{\"e\":1}", false, "", ""},
      {"[\"e\"", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string name, data;
    ASSERT_EQ(sio::decodeEvent(c.json, &name, &data), c.ok) << c.json;
    if (!c.ok) continue;
    EXPECT_EQ(name, c.name) << c.json;
    // The expected column is a C string and ends at the NUL, so this row is compared with all
    // three bytes instead.
    if (std::string(c.json).find("\\u0000") != std::string::npos)
      EXPECT_EQ(data, std::string("a\0b", 3));
    else
      EXPECT_EQ(data, c.data) << c.json;
  }
  EXPECT_EQ(sio::dataText("\"not allowed\""), "not allowed");
  EXPECT_EQ(sio::dataText("{\"message\":\"x\"}"), "{\"message\":\"x\"}");
  EXPECT_EQ(sio::dataText(""), "");
  long interval = 1, timeout = 2;
  // A negative time is not taken over: the call succeeds, interval becomes 100 and timeout keeps
  // the 2 it had.
  EXPECT_TRUE(sio::decodeOpen("{\"pingInterval\":100,\"pingTimeout\":-5,\"sid\":\"s\"}", &interval,
                              &timeout));
  EXPECT_EQ(interval, 100);
  EXPECT_EQ(timeout, 2);
  EXPECT_FALSE(sio::decodeOpen("[1]", &interval, &timeout));
}

// ---- Against the test servers -----------------------------------------------------------------

// tests/unit/engine/websocket_server.js on Node.js, one per test program. It leaves its CA
// certificate in `folder`.
struct NodeServer {
  test_support::ServerProcess process;
  std::string folder;

  bool start() {
    // mkdtemp writes the chosen name over the six X characters, so it needs an array it can
    // change.
    char folderTemplate[] = "/tmp/websocket-test-XXXXXX";
    if (!mkdtemp(folderTemplate)) return false;
    folder = folderTemplate;
    return process.start(
               {VELQUIST_NODE, VELQUIST_SOURCE_DIR "/tests/unit/engine/websocket_server.js"},
               {{"NODE_PATH", VELQUIST_SOURCE_DIR "/tests/tools:" VELQUIST_NODE_MODULES},
                {"SERVER_DIR", folder}}) &&
           port("ws") && port("closed");
  }
  void stop() {
    // The process ends before its folder is removed. The folder is empty when start() got no
    // directory or stop() already ran, and then there is nothing to remove.
    process.stop();
    if (!folder.empty()) std::system(("rm -rf " + folder).c_str());
    folder.clear();
  }
  int port(const std::string& name) const { return process.port(name); }
  // The flag changes the scheme alone; the caller must name a port that speaks TLS to go with it.
  std::string url(const std::string& name, const std::string& path, bool secure = false) const {
    return std::string(secure ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port(name)) + path;
  }
};

NodeServer g_server;

class NetworkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(g_server.start()) << "the test server did not start"; }
  static void TearDownTestSuite() { g_server.stop(); }

  void SetUp() override { Director::getInstance(); }
  // Connections end first, while the Director still exists; then the pooled objects go, and the
  // Director last, so the next test starts with a fresh one.
  void TearDown() override {
    WebSocket::closeAllConnections();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
    Director::destroyInstance();
  }

  // The condition is never met, so this pumps for the whole time; tests use it to see that nothing
  // more arrives.
  static void pumpFor(double seconds) {
    pumpUntil([] { return false; }, seconds);
  }
};

// What a socket's delegate saw, in order: "open", "text:<bytes>", "binary:<size>", "error:<n>",
// "close". Hooks run after the record.
struct Recorder : WebSocket::Delegate {
  std::vector<std::string> events;
  std::vector<std::string> messages;
  // Empty hooks are skipped, so a test sets the ones it needs. It may do so after init(), since
  // the events wait for the pump.
  std::function<void(WebSocket*)> afterOpen, afterClose;
  std::function<void(WebSocket*, const WebSocket::Data&)> afterMessage;

  void onOpen(WebSocket* ws) override {
    events.push_back("open");
    if (afterOpen) afterOpen(ws);
  }
  void onMessage(WebSocket* ws, const WebSocket::Data& data) override {
    EXPECT_NE(data.bytes, nullptr);
    // Copied with the length, so that bytes after a NUL are kept.
    messages.emplace_back(data.bytes, data.len);
    events.push_back(data.isBinary ? "binary:" + std::to_string(data.len)
                                   : "text:" + std::string(data.bytes, data.len));
    if (afterMessage) afterMessage(ws, data);
  }
  void onClose(WebSocket* ws) override {
    events.push_back("close");
    // Comes last because the hook may release the socket; ws must not be used after it.
    if (afterClose) afterClose(ws);
  }
  void onError(WebSocket*, const WebSocket::ErrorCode& error) override {
    events.push_back("error:" + std::to_string(static_cast<int>(error)));
  }
  // Looks at the last event only, so anything after the close makes it false again.
  bool closed() const { return !events.empty() && events.back() == "close"; }
  std::string error(WebSocketFailure failure) const {
    return "error:" + std::to_string(static_cast<int>(failure));
  }
};

using Events = std::vector<std::string>;

TEST_F(NetworkTest, FragmentedMessagesArriveWhole) {
  Recorder recorder;
  auto* ws = new WebSocket();
  // init() starts the connection and returns while it is still connecting; the outcome comes
  // through the delegate.
  ASSERT_TRUE(ws->init(recorder, g_server.url("ws", "/fragments")));
  EXPECT_EQ(ws->getReadyState(), WebSocket::State::CONNECTING);
  recorder.afterMessage = [](WebSocket* socket, const WebSocket::Data& data) {
    if (data.isBinary) socket->closeAsync();
  };
  ASSERT_TRUE(pumpUntil([&] { return recorder.closed(); }));
  EXPECT_EQ(recorder.events, (Events{"open", "text:fragmented", "binary:3", "close"}));
  EXPECT_EQ(recorder.messages[1], std::string("\x01\x02\x03"));
  EXPECT_EQ(ws->getReadyState(), WebSocket::State::CLOSED);
  ws->release();
}

TEST_F(NetworkTest, MessagesUpToTheLimitArriveAndLargerOnesFailTheConnection) {
  const size_t limit = WebSocket::kMaxMessageSize;
  // The limit itself must pass and one byte more must fail, which pins the comparison to the exact
  // size.
  for (size_t size : {limit, limit + 1}) {
    Recorder recorder;
    auto* ws = new WebSocket();
    ASSERT_TRUE(ws->init(recorder, g_server.url("ws", "/big?bytes=" + std::to_string(size))));
    recorder.afterMessage = [](WebSocket* socket, const WebSocket::Data&) { socket->closeAsync(); };
    ASSERT_TRUE(pumpUntil([&] { return recorder.closed(); }, 20)) << size;
    if (size == limit) {
      EXPECT_EQ(recorder.events, (Events{"open", "binary:" + std::to_string(limit), "close"}));
      EXPECT_EQ(recorder.messages[0], std::string(limit, 'Z'));
    } else {
      EXPECT_EQ(recorder.events,
                (Events{"open", recorder.error(WebSocketFailure::MESSAGE_TOO_LARGE), "close"}));
    }
    ws->release();
  }
}

TEST_F(NetworkTest, PingsAreAnswered) {
  Recorder recorder;
  auto* ws = new WebSocket();
  ASSERT_TRUE(ws->init(recorder, g_server.url("ws", "/ping")));
  // Only a message starts the close, so if the peer never reports the pong, the wait below runs
  // out and the test stops there.
  recorder.afterMessage = [](WebSocket* socket, const WebSocket::Data&) { socket->closeAsync(); };
  ASSERT_TRUE(pumpUntil([&] { return recorder.closed(); }));
  EXPECT_EQ(recorder.events, (Events{"open", "text:pong hello", "close"}));
  ws->release();
}

// Failures end with exactly one error and then exactly one close, and the socket is closed.
TEST_F(NetworkTest, FailuresReportOneErrorThenOneClose) {
  struct Case {
    std::string url;
    std::vector<std::string> protocols;
    const char* ca;
    WebSocketFailure failure;
  };
  const Case cases[] = {
      {g_server.url("closed", "/"), {}, "", WebSocketFailure::CONNECTION},
      {g_server.url("ws", "/nowhere"), {}, "", WebSocketFailure::HANDSHAKE},
      {g_server.url("protocol", "/"), {"chat"}, "", WebSocketFailure::HANDSHAKE},
      {g_server.url("extension", "/"), {}, "", WebSocketFailure::HANDSHAKE},
      {g_server.url("badExtension", "/"), {"chat"}, "", WebSocketFailure::HANDSHAKE},
      {g_server.url("wss", "/echo", true), {}, "", WebSocketFailure::TLS},
      {g_server.url("wss", "/echo", true), {}, "/nonexistent/ca.pem", WebSocketFailure::TLS},
      {"wss://localhost:" + std::to_string(g_server.port("wss")) + "/echo",
       {},
       "ca",
       WebSocketFailure::TLS},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    auto* ws = new WebSocket();
    // The word ca stands for the server's own certificate file, an empty text for no file; other
    // text is used as the path.
    const std::string ca = std::string(c.ca) == "ca" ? g_server.folder + "/ca.pem" : c.ca;
    ASSERT_TRUE(ws->init(recorder, c.url, c.protocols.empty() ? nullptr : &c.protocols, ca));
    ASSERT_TRUE(pumpUntil([&] { return recorder.closed(); })) << c.url;
    pumpFor(0.05);  // nothing may follow the close
    EXPECT_EQ(recorder.events, (Events{recorder.error(c.failure), "close"})) << c.url;
    EXPECT_EQ(ws->getReadyState(), WebSocket::State::CLOSED);
    ws->release();
  }
}

TEST_F(NetworkTest, TheTrustedCaFileOpensTlsAndTheProtocolIsNegotiated) {
  Recorder recorder;
  auto* ws = new WebSocket();
  // The server picks the second of the two, so getProtocol() below must give its choice and not
  // the first offer.
  const std::vector<std::string> offered = {"x-other", "superchat"};
  ASSERT_TRUE(ws->init(recorder, g_server.url("wss", "/echo", true), &offered,
                       g_server.folder + "/ca.pem"));
  recorder.afterOpen = [](WebSocket* socket) {
    socket->send("hello");
    // The array is gone when the hook returns, so send() has to take the bytes over before then.
    const unsigned char bytes[] = {0, 1, 255};
    socket->send(bytes, 3);
    // Null with length 0 is an empty binary message, echoed as binary:0, and not an error.
    socket->send(nullptr, 0);
  };
  recorder.afterMessage = [&](WebSocket* socket, const WebSocket::Data&) {
    if (recorder.messages.size() == 3) socket->closeAsync();
  };
  ASSERT_TRUE(pumpUntil([&] { return recorder.closed(); }));
  EXPECT_EQ(recorder.events, (Events{"open", "text:hello", "binary:3", "binary:0", "close"}));
  EXPECT_EQ(recorder.messages[1], std::string("\0\1\xff", 3));
  EXPECT_EQ(ws->getProtocol(), "superchat");
  ws->release();
}

TEST_F(NetworkTest, ClosingAgainstASilentPeerEndsAfterFiveSeconds) {
  Recorder recorder;
  auto* ws = new WebSocket();
  ASSERT_TRUE(ws->init(recorder, g_server.url("silent", "/")));
  Clock::time_point closing;
  recorder.afterOpen = [&](WebSocket* socket) {
    closing = Clock::now();
    socket->closeAsync();
    EXPECT_EQ(socket->getReadyState(), WebSocket::State::CLOSING);
    socket->send("dropped while closing");
  };
  // 60 seconds is beyond the 30 s opening limit, so a closing that used the wrong limit shows up
  // as a measured time instead of a failed wait.
  ASSERT_TRUE(pumpUntil([&] { return recorder.closed(); }, 60));
  const double waited = std::chrono::duration<double>(Clock::now() - closing).count();
  // Never before the five seconds; a closing that waited for the 30 s opening limit instead
  // would end far above the bound, which leaves room for a loaded machine.
  EXPECT_GE(waited, 4.9);
  EXPECT_LT(waited, 20.0);
  EXPECT_EQ(recorder.events, (Events{"open", "close"}));
  ws->release();
}

TEST_F(NetworkTest, CloseBeforeOpenFailsTheConnection) {
  Recorder recorder;
  auto* ws = new WebSocket();
  ASSERT_TRUE(ws->init(recorder, g_server.url("mute", "/")));
  ws->send("too early");
  ws->closeAsync();
  EXPECT_EQ(ws->getReadyState(), WebSocket::State::CLOSING);
  ASSERT_TRUE(pumpUntil([&] { return recorder.closed(); }));
  // Closing before the opening counts as a failed connection, so an error comes before the close,
  // unlike a close by closeAllConnections().
  EXPECT_EQ(recorder.events, (Events{recorder.error(WebSocketFailure::CONNECTION), "close"}));
  ws->release();
}

TEST_F(NetworkTest, InitRefusesWhatItCannotUse) {
  Recorder recorder;
  // A sub-protocol must be a token, and none may be named twice. The last one holds a line break,
  // which would put a header of its own into the request.
  const std::vector<std::string> badProtocols[] = {{"a b"}, {"x", "x"}, {""}, {"a\r\nb: c"}};
  for (const auto& protocols : badProtocols) {
    auto* ws = new WebSocket();
    EXPECT_FALSE(ws->init(recorder, g_server.url("ws", "/echo"), &protocols));
    ws->release();
  }
  for (const char* url : {"http://127.0.0.1/", "ws://", "wss://h:0/", "ws://h/#x"}) {
    auto* ws = new WebSocket();
    EXPECT_FALSE(ws->init(recorder, url)) << url;
    ws->release();
  }
  auto* ws = new WebSocket();
  ASSERT_TRUE(ws->init(recorder, g_server.url("mute", "/")));
  EXPECT_FALSE(ws->init(recorder, g_server.url("ws", "/echo")));
  ws->release();  // dropped without a closing handshake: nothing more is delivered
  pumpFor(0.1);
  // One recorder served every attempt, so this also shows that a refused init() tells the delegate
  // nothing.
  EXPECT_TRUE(recorder.events.empty());
}

// The delegate may release the last reference from inside onClose.
TEST_F(NetworkTest, ADelegateMayReleaseTheSocketFromItsCalls) {
  Recorder recorder;
  auto* ws = new WebSocket();
  ASSERT_TRUE(ws->init(recorder, g_server.url("ws", "/echo")));
  recorder.afterOpen = [](WebSocket* socket) { socket->send("close-me"); };
  // This gives up the only reference, so ws is not touched again below and the test has no release
  // at its end.
  recorder.afterClose = [](WebSocket* socket) { socket->release(); };
  ASSERT_TRUE(pumpUntil([&] { return recorder.closed(); }));
  EXPECT_EQ(recorder.events, (Events{"open", "close"}));
}

TEST_F(NetworkTest, ClosingAllConnectionsGivesEverySocketItsCloseAtOnce) {
  Recorder open, connecting;
  auto* a = new WebSocket();
  auto* b = new WebSocket();
  ASSERT_TRUE(a->init(open, g_server.url("ws", "/echo")));
  ASSERT_TRUE(b->init(connecting, g_server.url("mute", "/")));
  // Leaves one socket open and one still connecting, the two states the call below has to end.
  ASSERT_TRUE(pumpUntil([&] { return !open.events.empty(); }));
  // Holders that let go in onClose, as the script bindings do.
  open.afterClose = connecting.afterClose = [](WebSocket* socket) { socket->release(); };
  WebSocket::closeAllConnections();
  // Checked without pumping: both closes were delivered inside the call.
  EXPECT_EQ(open.events, (Events{"open", "close"}));
  // No error here, though the socket never opened.
  EXPECT_EQ(connecting.events, (Events{"close"}));
  // The network starts again for new sockets.
  Recorder later;
  auto* c = new WebSocket();
  ASSERT_TRUE(c->init(later, g_server.url("ws", "/echo")));
  later.afterOpen = [](WebSocket* socket) { socket->send("close-me"); };
  ASSERT_TRUE(pumpUntil([&] { return later.closed(); }));
  EXPECT_EQ(later.events, (Events{"open", "close"}));
  c->release();
}

// The transport with short limits: an opening that never completes, a closing never answered.
struct TransportRecorder : WebSocketListener {
  std::vector<std::string> events;
  void onOpened(const std::string&) override { events.push_back("open"); }
  void onMessage(std::string&, bool) override { events.push_back("message"); }
  void onFailed(WebSocketFailure failure, const std::string& detail) override {
    events.push_back("error:" + std::to_string(static_cast<int>(failure)));
    this->detail = detail;
  }
  void onClosed() override { events.push_back("close"); }
  std::string detail;
};

TEST_F(NetworkTest, TheTransportHonoursItsTimeLimits) {
  // Each case sets only the limit it is about on fresh options: a short limit kept for the next
  // connections would fail them on a busy machine. A limit is told apart from the default by
  // the time measured around the wait, against the default (far above), never a tight window.
  const WebSocketOptions defaults;
  auto optionsFor = [](const char* peer) {
    WebSocketOptions options;
    options.endpoint = {false, "127.0.0.1", std::to_string(g_server.port(peer)), "127.0.0.1", "/"};
    return options;
  };
  WebSocketOptions options = optionsFor("mute");
  options.openTimeout = std::chrono::milliseconds(200);
  // Each listener in this test is declared before its connection, so at the end the connection
  // goes before the listener it reports to.
  TransportRecorder neverOpens;
  auto start = Clock::now();
  auto first = WebSocketConnection::open(options, &neverOpens);
  ASSERT_TRUE(pumpUntil([&] { return neverOpens.events.size() == 2; }, 60));
  // A wait that ignored the case's limit could not end before the default's: bounded by the
  // default itself, the case has all the room below it (150 times its 200 ms).
  EXPECT_GE(Clock::now() - start, options.openTimeout);
  EXPECT_LT(Clock::now() - start, defaults.openTimeout);
  EXPECT_EQ(
      neverOpens.events,
      (Events{"error:" + std::to_string(static_cast<int>(WebSocketFailure::TIME_OUT)), "close"}));
  // The text names the limit that was set, not the default.
  EXPECT_EQ(neverOpens.detail, "the connection did not open within 200 ms");

  options = optionsFor("silent");
  options.closeTimeout = std::chrono::milliseconds(200);
  TransportRecorder neverCloses;
  auto second = WebSocketConnection::open(options, &neverCloses);
  ASSERT_TRUE(pumpUntil([&] { return !neverCloses.events.empty(); }, 60));
  // Restarted after the opening, so only the closing is measured.
  start = Clock::now();
  second->close();
  ASSERT_TRUE(pumpUntil([&] { return neverCloses.events.size() == 2; }, 60));
  // As above: 200 ms against the 5 s default, which a wait that ignored the limit could not
  // end before.
  EXPECT_GE(Clock::now() - start, options.closeTimeout);
  EXPECT_LT(Clock::now() - start, defaults.closeTimeout);
  // An unanswered closing is no failure: the limit ends it with a plain close.
  EXPECT_EQ(neverCloses.events, (Events{"open", "close"}));

  // The peer closes, but never ends the TCP connection: a close without an error.
  options = optionsFor("goodbye");
  options.closeTimeout = std::chrono::milliseconds(200);
  TransportRecorder peerCloses;
  auto fourth = WebSocketConnection::open(options, &peerCloses);
  // close() is not called on this side, so the closing begins with the peer.
  ASSERT_TRUE(pumpUntil([&] { return peerCloses.events.size() == 2; }, 60));
  EXPECT_EQ(peerCloses.events, (Events{"open", "close"}));

  // A bad frame fails the connection; the peer then ignores the closing handshake.
  options = optionsFor("garbage");
  options.closeTimeout = std::chrono::milliseconds(200);
  TransportRecorder badFrame;
  auto third = WebSocketConnection::open(options, &badFrame);
  ASSERT_TRUE(pumpUntil([&] { return badFrame.events.size() == 3; }, 60));
  EXPECT_EQ(badFrame.events,
            (Events{"open", "error:" + std::to_string(static_cast<int>(WebSocketFailure::PROTOCOL)),
                    "close"}));
}

TEST_F(NetworkTest, TimersRunOnTheMainThreadUnlessDestroyedFirst) {
  const auto mainThread = std::this_thread::get_id();
  int ran = 0;
  bool onMain = false;
  // The returned handle owns the timer: dropping it cancels the callback, so it is kept in a
  // variable until the end.
  auto kept = NetworkTimer::start(std::chrono::milliseconds(20), [&] {
    ++ran;
    onMain = std::this_thread::get_id() == mainThread;
  });
  // Adding 100 tells the two timers apart: if this one ran, the sum could not be 1.
  auto dropped = NetworkTimer::start(std::chrono::milliseconds(20), [&] { ran += 100; });
  dropped.reset();
  ASSERT_TRUE(pumpUntil([&] { return ran != 0; }));
  pumpFor(0.1);
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(onMain);
  // Destroyed after it expired but before the main thread ran it: it still never runs.
  int late = 0;
  auto expired = NetworkTimer::start(std::chrono::milliseconds(1), [&] { ++late; });
  // Sleeps without pumping, so the timer expires while its callback is still waiting for the main
  // thread.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  expired.reset();
  pumpFor(0.05);
  EXPECT_EQ(late, 0);
}

// ---- Socket.IO --------------------------------------------------------------------------------

struct SIORecorder : SocketIO::SIODelegate {
  // An entry is the name, a space and the data, so an event without data ends in the space, as in
  // "connect ".
  std::vector<std::string> events;
  std::function<void(SIOClient*, const std::string&, const std::string&)> afterEvent;
  int closes = 0;

  void onClose(SIOClient*) override {
    ++closes;
    events.push_back("close");
  }
  void onError(SIOClient*, const std::string& data) override { events.push_back("error " + data); }
  void dispatchScriptEvent(SIOClient* client, const std::string& name,
                           const std::string& data) override {
    events.push_back(name + " " + data);
    if (afterEvent) afterEvent(client, name, data);
  }
  // Counts closes and does not look at the last event as Recorder does, so later events leave it
  // true; comparing the whole list finds them.
  bool closed() const { return closes > 0; }
};

std::string sioUrl(const char* name, const char* path = "/") {
  return "http://127.0.0.1:" + std::to_string(g_server.port(name)) + path;
}

TEST_F(NetworkTest, SocketIOEventsGoBothWays) {
  SIORecorder recorder;
  SIOClient* client = SocketIO::connect(sioUrl("sio", "/chat?room=1"), recorder);
  ASSERT_NE(client, nullptr);
  client->retain();  // held as the binding holds it: the client's own reference ends at its close
  EXPECT_EQ(client->getTag(), nullptr);
  client->setTag("t");
  EXPECT_STREQ(client->getTag(), "t");
  client->emit("echo", "{\"early\":true}");  // waits until the namespace is connected
  recorder.afterEvent = [](SIOClient* c, const std::string& name, const std::string&) {
    if (name == "echo") c->disconnect();
  };
  ASSERT_TRUE(pumpUntil([&] { return recorder.closed(); }));
  // The echo comes back with two arguments, so its data is one JSON array of both; a single
  // argument would come without the outer brackets.
  EXPECT_EQ(recorder.events, (Events{"connect ", "echo [\"chat\",{\"early\":true}]", "close"}));
  EXPECT_FALSE(client->isConnected());
  client->emit("late", "");  // dropped
  client->release();
}

TEST_F(NetworkTest, SocketIOReportsLostPingsAndSurvivesGarbage) {
  SIORecorder silent, garbage;
  SIOClient* a = SocketIO::connect(sioUrl("sioSilent"), silent);
  SIOClient* b = SocketIO::connect(sioUrl("sioGarbage"), garbage);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  a->retain();
  b->retain();
  // Receiving this event shows that the garbage did not end the connection, and the test then
  // closes from this side.
  garbage.afterEvent = [](SIOClient* c, const std::string& name, const std::string&) {
    if (name == "after") c->disconnect();
  };
  ASSERT_TRUE(pumpUntil([&] { return silent.closed() && garbage.closed(); }));
  pumpFor(0.05);
  // Nobody on this side calls disconnect(): the missing pings end the client, with the error
  // first.
  EXPECT_EQ(silent.events, (Events{"connect ", "error ping timeout", "close"}));
  EXPECT_EQ(garbage.events, (Events{"connect ", "after still here", "close"}));
  a->release();
  b->release();
}

TEST_F(NetworkTest, SocketIOClosesOnceWhateverEndsIt) {
  SIORecorder refused, early;
  SIOClient* a = SocketIO::connect(sioUrl("closed"), refused);
  SIOClient* b = SocketIO::connect(sioUrl("sio"), early);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  a->retain();
  b->retain();
  b->disconnect();  // before anything was connected: no error, one close
  // A second call must not add a second close.
  b->disconnect();
  ASSERT_TRUE(pumpUntil([&] { return refused.closed() && early.closed(); }));
  pumpFor(0.05);
  EXPECT_EQ(refused.events, (Events{"error connection failed", "close"}));
  EXPECT_EQ(early.events, (Events{"close"}));
  a->release();
  b->release();

  SIORecorder unused;
  // An unusable URL gives null and no client, so the result has to be checked before retain().
  EXPECT_EQ(SocketIO::connect("ftp://127.0.0.1/", unused), nullptr);
  EXPECT_EQ(SocketIO::connect("http://", unused), nullptr);
}

}  // namespace
