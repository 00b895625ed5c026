/*
 * Sends real HTTP requests through HttpClient to a local server process and checks what comes
 * back, byte by byte where it matters. The fixture starts the server once for its suite and
 * destroys the client and the director after each test. Callbacks run inside the director's
 * update, so a test that uses a callback must pump frames until its Answer is marked as called.
 * The helpers fetch and fetchAndWait wrap the two ways to send, and several tests run the same
 * case through both to hold them to one behaviour. One plain test checks the redirect rules as
 * functions, without server or client.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/network/HttpClient.h"
#include "engine/network/HttpRequest.h"
#include "engine/network/HttpResponse.h"
#include "tests/support/scheduler_pump.h"
#include "tests/support/server_process.h"

namespace {

using gale::Director;
using gale::network::HttpClient;
using gale::network::HttpRequest;
using gale::network::HttpResponse;
using Clock = std::chrono::steady_clock;
using test_support::pumpUntil;

// The test server (tests/unit/engine/http_client_server.py), one per test program.
struct TestServer {
  test_support::ServerProcess process;
  int http = 0;
  int closed = 0;

  // Succeeds only when the process starts and reports both ports as positive numbers, so a missing
  // port fails the suite setup instead of giving odd addresses later.
  bool start() {
    if (!process.start(
            {VELQUIST_PYTHON, VELQUIST_SOURCE_DIR "/tests/unit/engine/http_client_server.py"},
            {{"PYTHONPATH", VELQUIST_SOURCE_DIR "/tests/tools"}}))
      return false;
    http = process.port("http");
    closed = process.port("closed");
    return http > 0 && closed > 0;
  }
  void stop() { process.stop(); }
};

// Shared by the whole suite. Its ports are 0 until SetUpTestSuite has run, so addresses must be
// built inside test bodies.
TestServer g_server;

// A port of 0 means the server's own http port, read at the time of the call. Tests pass the
// closed port to get an address where connecting fails.
std::string url(const std::string& path, int port = 0) {
  return "http://127.0.0.1:" + std::to_string(port ? port : g_server.http) + path;
}

// What a callback received.
struct Answer {
  bool called = false;
  bool succeed = false;
  long code = 0;
  std::string error;
  std::string headers;
  std::string body;
  // Kept for comparing identity. It holds no reference, so it must not be followed once the
  // request has been released.
  HttpRequest* request = nullptr;
};

class HttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(g_server.start()) << "the test server did not start"; }
  static void TearDownTestSuite() { g_server.stop(); }

  void SetUp() override { Director::getInstance(); }
  // The client goes first, while the director still exists. The next test then gets a new client,
  // without the response size limit or pending requests of this one.
  void TearDown() override {
    HttpClient::destroyInstance();
    Director::destroyInstance();
  }

  // Returns a request on which the caller owns one reference and must release it. The callback
  // shares ownership of the Answer, so a callback that runs after the caller has given up still
  // writes to live memory.
  static HttpRequest* makeRequest(HttpRequest::Type type, const std::string& address,
                                  const std::shared_ptr<Answer>& answer) {
    auto* request = new HttpRequest();
    request->setRequestType(type);
    request->setUrl(address);
    request->setResponseCallback([answer](HttpClient*, HttpResponse* response) {
      answer->called = true;
      answer->succeed = response->isSucceed();
      answer->code = response->getResponseCode();
      answer->error = response->getErrorBuffer();
      // Headers and body are copied by iterator range rather than as C strings, so zero bytes
      // survive, and the Answer stays usable after the response is gone.
      answer->headers.assign(response->getResponseHeader()->begin(),
                             response->getResponseHeader()->end());
      answer->body.assign(response->getResponseData()->begin(), response->getResponseData()->end());
      answer->request = response->getHttpRequest();
    });
    return request;
  }

  // Sends one request and waits for its answer.
  static Answer fetch(HttpRequest::Type type, const std::string& address,
                      const std::function<void(HttpRequest*)>& setup = nullptr) {
    auto answer = std::make_shared<Answer>();
    HttpRequest* request = makeRequest(type, address, answer);
    // Runs after the defaults are set and before sending, so it can add data, headers or a timeout
    // to this one request.
    if (setup) setup(request);
    HttpClient::getInstance()->sendImmediate(request);
    // A non-fatal check, because ASSERT macros cannot be used in a function that returns a value.
    // If the wait fails, the Answer keeps its defaults with code 0, which no test here expects.
    EXPECT_TRUE(pumpUntil([&] { return answer->called; })) << address;
    EXPECT_EQ(answer->request, request);
    request->release();
    return *answer;
  }

  // Sends one request with sendAndWait; `called` tells whether its callback ran anyway.
  static Answer fetchAndWait(HttpRequest::Type type, const std::string& address,
                             const std::function<void(HttpRequest*)>& setup = nullptr) {
    // This Answer is filled only by the callback, while the returned one is filled from the
    // response itself. Keeping them apart shows whether a callback ran as well.
    auto called = std::make_shared<Answer>();
    HttpRequest* request = makeRequest(type, address, called);
    if (setup) setup(request);
    HttpResponse* response = HttpClient::getInstance()->sendAndWait(request);
    Answer answer;
    EXPECT_NE(response, nullptr);
    if (response != nullptr) {
      answer.succeed = response->isSucceed();
      answer.code = response->getResponseCode();
      answer.error = response->getErrorBuffer();
      answer.headers.assign(response->getResponseHeader()->begin(),
                            response->getResponseHeader()->end());
      answer.body.assign(response->getResponseData()->begin(), response->getResponseData()->end());
      EXPECT_EQ(response->getHttpRequest(), request);
      // The response from sendAndWait belongs to the caller, so it is released here after its
      // contents have been copied.
      response->release();
    }
    // A callback would only run in the director's update.
    test_support::updateLikeAFrame(1.0f / 60);
    answer.called = called->called;
    request->release();
    return answer;
  }
};

// The path leads from /r3 through /r2 and /r1 to /final. The header text of all four responses is
// joined in arrival order, while the body is that of the last one alone.
TEST_F(HttpClientTest, HeaderBytesOfEveryResponseOfARedirectChainInOrder) {
  const Answer answer = fetch(HttpRequest::Type::GET, url("/r3"));
  EXPECT_TRUE(answer.succeed);
  EXPECT_EQ(answer.code, 200);
  EXPECT_EQ(answer.error, "");
  EXPECT_EQ(answer.body, "end");
  EXPECT_EQ(answer.headers,
            "HTTP/1.1 302 Found\r\nLocation: /r2\r\nContent-Length: 0\r\n\r\n"
            "HTTP/1.1 301 Moved Permanently\r\nLocation: /r1\r\nContent-Length: 0\r\n\r\n"
            "HTTP/1.1 307 Temporary Redirect\r\nLocation: /final\r\nContent-Length: 0\r\n\r\n"
            "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n");
}

TEST_F(HttpClientTest, OutcomesOfStatusesAndFailures) {
  struct Case {
    const char* name;
    std::string address;
    long code;
    bool succeed;
    const char* error;  // a regular expression the whole error text matches
    // The last two members have defaults, so a row names them only when it tests a limit.
    float timeout = HttpRequest::kDefaultTimeoutSeconds;
    size_t maxSize = HttpClient::kDefaultMaxResponseSize;
  };
  // Code -1 marks a request that ended without a usable response, while an HTTP status is passed
  // on as it is. Success ends between 399 and 400. The size limit is inclusive: with a limit of
  // 1000, a body of 1000 bytes passes and one of 5000 fails.
  const std::vector<Case> cases = {
      {"200", url("/hello"), 200, true, ""},
      {"204", url("/status?code=204"), 204, true, ""},
      {"399", url("/status?code=399"), 399, true, ""},
      {"400", url("/status?code=400"), 400, false, ""},
      {"404", url("/status?code=404"), 404, false, ""},
      {"503", url("/status?code=503"), 503, false, ""},
      {"more than ten redirects", url("/loop"), -1, false, "Maximum \\(10\\) redirects followed"},
      {"a redirect to a file", url("/to-file"), -1, false, ".*Protocol \"file\" not supported.*"},
      {"an ftp URL", "ftp://127.0.0.1:" + std::to_string(g_server.http) + "/", -1, false,
       ".*Protocol \"ftp\" not supported.*"},
      {"a closed port", url("/", g_server.closed), -1, false, ".*Couldn't connect to server"},
      {"no host", "http://", -1, false, ".+"},
      {"the timeout bounds the transfer", url("/slow?ms=3000"), -1, false,
       "Operation timed out after \\d+ milliseconds.*", 0.3f},
      {"a body over the limit", url("/big?n=5000"), -1, false,
       "Response body larger than 1000 bytes", HttpRequest::kDefaultTimeoutSeconds, 1000},
      {"a body at the limit", url("/big?n=1000"), 200, true, "",
       HttpRequest::kDefaultTimeoutSeconds, 1000},
  };
  // Each case is sent both ways: answered on the main thread, and waited for (sendAndWait).
  for (const bool blocking : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (blocking ? ", waited for" : ""));
      // The size limit belongs to the client, which lives through the whole loop, so it is set
      // again for each case. Otherwise the 1000 of the last row would carry over into the second
      // round.
      HttpClient::getInstance()->setMaxResponseSize(c.maxSize);
      const auto start = Clock::now();
      auto setup = [&](HttpRequest* r) { r->timeoutInSeconds = c.timeout; };
      const Answer answer = blocking ? fetchAndWait(HttpRequest::Type::GET, c.address, setup)
                                     : fetch(HttpRequest::Type::GET, c.address, setup);
      EXPECT_EQ(answer.code, c.code);
      EXPECT_EQ(answer.succeed, c.succeed);
      // The match covers the whole text, so an empty pattern demands an empty error. A 404 must
      // therefore report failure through its code and flag, with no error text.
      EXPECT_TRUE(std::regex_match(answer.error, std::regex(c.error))) << answer.error;
      // No case waits: a request left hanging would end only at the 60 s default limit.
      EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
    }
  }
}

TEST_F(HttpClientTest, AWaitedRequestCallsNoCallbackAndKeepsItsBodyAndHeaders) {
  const Answer answer = fetchAndWait(HttpRequest::Type::GET, url("/r3"));
  EXPECT_FALSE(answer.called);
  EXPECT_EQ(answer.body, "end");
  // Searching backwards from position 0 can only match at the start, so this checks that the
  // headers begin with the first redirect.
  EXPECT_EQ(answer.headers.rfind("HTTP/1.1 302 Found\r\n", 0), 0u);
  // The echo answer gives the method, the body in hex and, after the bar, header lines. The two
  // bytes of "ab" show up as 6162.
  EXPECT_EQ(fetchAndWait(HttpRequest::Type::POST, url("/echo"),
                         [](HttpRequest* r) { r->setRequestData("ab", 2); })
                .body,
            "POST 6162 | ");
  EXPECT_EQ(fetchAndWait(HttpRequest::Type::UNKNOWN, url("/count")).code, -1);
  EXPECT_EQ(HttpClient::getInstance()->getPendingCount(), 0u);
}

TEST_F(HttpClientTest, MethodsAndBodiesArriveByteForByte) {
  // The explicit length of 6 is needed because the text holds a zero byte, where a plain C string
  // would end after "a". In hex the bytes are 61 00 62 0d 0a ff.
  const std::string bytes("a\0b\r\n\xff", 6);
  struct Case {
    HttpRequest::Type type;
    std::string seen;
  };
  // All four requests are given the same data, but GET and DELETE must arrive with an empty body.
  const std::vector<Case> cases = {
      {HttpRequest::Type::POST, "POST 6100620d0aff | "},
      {HttpRequest::Type::PUT, "PUT 6100620d0aff | "},
      {HttpRequest::Type::GET, "GET  | "},
      {HttpRequest::Type::DELETE, "DELETE  | "},
  };
  for (const Case& c : cases) {
    const Answer answer = fetch(c.type, url("/echo"), [&](HttpRequest* r) {
      r->setRequestData(bytes.data(), bytes.size());
    });
    EXPECT_EQ(answer.body, c.seen);
  }
  // Header lines go as given, an empty value too; one holding a line break is left out.
  const Answer answer = fetch(HttpRequest::Type::POST, url("/echo"), [](HttpRequest* r) {
    r->setHeaders({"X-One: 1", "X-Bad: 1\r\nX-Injected: 2", "X-Two: a,b",
                   "X-Empty: ", "X-Bare:", "X-Blanks: \t "});
  });
  // The expected names are in alphabetical order, not in the order they were set. The X-Bad line
  // is missing as a whole, so X-Injected does not arrive either, and the blanks of X-Blanks are
  // trimmed to an empty value.
  EXPECT_EQ(answer.body, "POST  | X-Bare: ; X-Blanks: ; X-Empty: ; X-One: 1; X-Two: a,b");
}

// After 301 and 302 only POST turns into GET. After 303 every listed method becomes GET, and 307
// and 308 keep the method.
TEST(HttpRedirectTest, MethodsAfterARedirectAreTheBrowsers) {
  using Type = HttpRequest::Type;
  const struct {
    Type type;
    Type after301Or302;
    Type after303;
  } cases[] = {
      {Type::GET, Type::GET, Type::GET},
      {Type::POST, Type::GET, Type::GET},
      {Type::PUT, Type::PUT, Type::GET},
      {Type::DELETE, Type::DELETE, Type::GET},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gale::network::redirectedType(c.type, 301), c.after301Or302);
    EXPECT_EQ(gale::network::redirectedType(c.type, 302), c.after301Or302);
    EXPECT_EQ(gale::network::redirectedType(c.type, 303), c.after303);
    EXPECT_EQ(gale::network::redirectedType(c.type, 307), c.type);
    EXPECT_EQ(gale::network::redirectedType(c.type, 308), c.type);
  }
  // Names match in any letter case but only as a whole: "host" counts, while "X-Host" and "Hosts"
  // do not.
  for (const char* name : {"Content-Length", "host", "CONNECTION", "Transfer-Encoding", "Expect",
                           "Keep-Alive", "TE", "Trailer", "Upgrade"})
    EXPECT_TRUE(gale::network::isTransferHeader(name)) << name;
  for (const char* name : {"Content-Type", "X-Host", "Hosts", "", "Authorization"})
    EXPECT_FALSE(gale::network::isTransferHeader(name)) << name;
}

TEST_F(HttpClientTest, RedirectsKeepOrDropMethodAndBodyAsBrowsersDo) {
  using Type = HttpRequest::Type;
  // The body "hi" is 6869 in hex. In these rows a 303 drops the body and the Content-Type line,
  // while a POST turned into GET by a 301 loses its body but keeps that line. DELETE shows no body
  // even where its method is kept.
  const struct {
    Type type;
    int code;
    const char* seen;
  } cases[] = {
      {Type::PUT, 301, "PUT 6869 | Content-Type: text/plain"},
      {Type::PUT, 302, "PUT 6869 | Content-Type: text/plain"},
      {Type::PUT, 303, "GET  | "},
      {Type::PUT, 307, "PUT 6869 | Content-Type: text/plain"},
      {Type::PUT, 308, "PUT 6869 | Content-Type: text/plain"},
      {Type::DELETE, 302, "DELETE  | Content-Type: text/plain"},
      {Type::DELETE, 303, "GET  | "},
      {Type::POST, 301, "GET  | Content-Type: text/plain"},
      {Type::POST, 307, "POST 6869 | Content-Type: text/plain"},
  };
  for (const auto& c : cases) {
    const std::string address = url("/go?code=" + std::to_string(c.code) + "&to=/credentials");
    const auto setup = [](HttpRequest* r) {
      r->setRequestData("hi", 2);
      r->setHeaders({"Content-Type: text/plain"});
    };
    EXPECT_EQ(fetch(c.type, address, setup).body, c.seen) << address;
    EXPECT_EQ(fetchAndWait(c.type, address, setup).body, c.seen) << address;
  }
}

TEST_F(HttpClientTest, AHopToAnotherOriginCarriesNoCredentials) {
  const auto setup = [](HttpRequest* r) {
    r->setHeaders({"Authorization: Bearer secret", "Cookie: id=1", "X-Keep: yes"});
  };
  const std::string sameOrigin = url("/go?code=307&to=/credentials");
  // Same server and same port, but the host is spelled "localhost" instead of the numeric address.
  // That difference alone makes it another origin, so Authorization and Cookie must go while
  // X-Keep stays.
  const std::string otherOrigin =
      url("/go?code=307&to=http://localhost:" + std::to_string(g_server.http) + "/credentials");
  EXPECT_EQ(fetch(HttpRequest::Type::DELETE, sameOrigin, setup).body,
            "DELETE  | Authorization: Bearer secret; Cookie: id=1; X-Keep: yes");
  EXPECT_EQ(fetch(HttpRequest::Type::DELETE, otherOrigin, setup).body, "DELETE  | X-Keep: yes");
  // The request sets neither data nor Content-Type, yet the PUT arrives with the form type, unlike
  // the DELETE above.
  EXPECT_EQ(fetchAndWait(HttpRequest::Type::PUT, otherOrigin, setup).body,
            "PUT  | Content-Type: application/x-www-form-urlencoded; X-Keep: yes");
}

// Following a redirect must count towards the limit whether or not the method is GET, and also
// when the caller blocks.
TEST_F(HttpClientTest, RedirectLoopsOfEveryMethodEndAfterTheLimit) {
  for (HttpRequest::Type type :
       {HttpRequest::Type::GET, HttpRequest::Type::PUT, HttpRequest::Type::DELETE}) {
    const Answer answer = fetch(type, url("/loop"));
    EXPECT_EQ(answer.code, -1);
    EXPECT_NE(answer.error.find("Maximum (10) redirects followed"), std::string::npos)
        << answer.error;
    EXPECT_EQ(fetchAndWait(type, url("/loop")).code, -1);
  }
}

TEST_F(HttpClientTest, FramingHeaderLinesAndBadNamesAreLeftOut) {
  const Answer answer = fetch(HttpRequest::Type::POST, url("/echo"), [](HttpRequest* r) {
    // The body has five bytes while the header below claims one. All of "hello", 68656c6c6f in
    // hex, must arrive, so the length comes from the data and not from the caller's line.
    r->setRequestData("hello", 5);
    r->setHeaders({"Content-Length: 1", "Transfer-Encoding: chunked", "Host: evil.example",
                   "Bad Name: 1", "X-One: 1", "Expect: 100-continue"});
  });
  EXPECT_EQ(answer.code, 200);
  EXPECT_EQ(answer.body, "POST 68656c6c6f | X-One: 1");
}

// The server lives through the whole suite, so its counter has no fixed value here and two
// readings are compared instead. If the first is 7, the second must be 8.
TEST_F(HttpClientTest, UnknownRequestTypeIsNeverSent) {
  const Answer before = fetch(HttpRequest::Type::GET, url("/count"));
  const Answer unknown = fetch(HttpRequest::Type::UNKNOWN, url("/hello"));
  EXPECT_EQ(unknown.code, -1);
  EXPECT_FALSE(unknown.succeed);
  EXPECT_NE(unknown.error.find("UNKNOWN"), std::string::npos);
  const Answer after = fetch(HttpRequest::Type::GET, url("/count"));
  EXPECT_EQ(std::stoi(after.body), std::stoi(before.body) + 1);  // only the first count
}

TEST_F(HttpClientTest, TransfersRunAtTheSameTime) {
  // All eight requests are sent before any frame is pumped. Using fetch would wait for each answer
  // before sending the next, so the transfers could never overlap.
  constexpr int kCount = 8;
  std::vector<std::shared_ptr<Answer>> answers;
  for (int i = 0; i < kCount; ++i) {
    answers.push_back(std::make_shared<Answer>());
    HttpRequest* request =
        makeRequest(HttpRequest::Type::GET, url("/barrier?id=together&n=" + std::to_string(kCount)),
                    answers.back());
    HttpClient::getInstance()->sendImmediate(request);
    request->release();  // the client holds it until the callback has run
  }
  // No update has run since the first send, so no callback has run either, and all eight must
  // still count as pending.
  EXPECT_EQ(HttpClient::getInstance()->getPendingCount(), static_cast<size_t>(kCount));
  ASSERT_TRUE(pumpUntil([&] {
    for (auto& a : answers)
      if (!a->called) return false;
    return true;
  }));
  for (auto& a : answers) EXPECT_EQ(a->body, "together");
  EXPECT_EQ(HttpClient::getInstance()->getPendingCount(), 0u);
}

TEST_F(HttpClientTest, ALaterChangeOfTheRequestDoesNotReachASentTransfer) {
  auto answer = std::make_shared<Answer>();
  HttpRequest* request = makeRequest(HttpRequest::Type::GET, url("/hello"), answer);
  HttpClient::getInstance()->sendImmediate(request);
  request->setUrl(url("/final"));
  // Clearing the callback on the request must not silence the transfer: the client works with what
  // the request held when it was sent. The answer must still arrive, with the body of /hello and
  // not of /final.
  request->setResponseCallback(nullptr);
  ASSERT_TRUE(pumpUntil([&] { return answer->called; }));
  EXPECT_EQ(answer->body, "hello");
  request->release();
}

// Holds a count of live copies, to see when the client destroys a callback.
struct Witness {
  explicit Witness(int* live) : live(live) { ++*live; }
  // Declaring a copy constructor leaves the type without a move constructor, so moving a callback
  // also copies the witness and the count stays exact. The counter must outlive every copy.
  Witness(const Witness& other) : live(other.live) { ++*live; }
  ~Witness() { --*live; }
  int* live;
};

TEST_F(HttpClientTest, DestroyingTheClientCancelsRunningTransfersWithoutCallbacks) {
  int live = 0;
  bool called = false;
  auto* request = new HttpRequest();
  request->setRequestType(HttpRequest::Type::GET);
  request->setUrl(url("/slow?ms=60000"));
  {
    // The inner block ends the local witness, leaving the copy inside the request's callback. The
    // count is then 1, sending adds the client's copy, and clearing the request's callback brings
    // it back to 1.
    Witness witness(&live);
    request->setResponseCallback([witness, &called](HttpClient*, HttpResponse*) { called = true; });
  }
  HttpClient::getInstance()->sendImmediate(request);
  request->setResponseCallback(nullptr);
  EXPECT_EQ(live, 1);  // the client's copy
  // One reference is the test's own and the other is held by the client for the running transfer.
  EXPECT_EQ(request->getReferenceCount(), 2u);
  // Gives the transfer time to get under way, so that the destruction meets a running one.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = Clock::now();
  HttpClient::destroyInstance();
  // Cancelled, not waited for: the transfer would take a minute.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
  // By the time destroyInstance returns, the client must have dropped both its copy of the
  // callback and its reference to the request.
  EXPECT_EQ(live, 0);
  EXPECT_EQ(request->getReferenceCount(), 1u);
  // A callback left in the scheduler would run in one of these frames and set the flag.
  for (int i = 0; i < 5; ++i) test_support::updateLikeAFrame(1.0f / 60);
  EXPECT_FALSE(called);
  request->release();
}

TEST_F(HttpClientTest, AnswersSurviveAResetThatDropsQueuedFunctions) {
  auto answer = std::make_shared<Answer>();
  HttpRequest* request = makeRequest(HttpRequest::Type::GET, url("/hello"), answer);
  HttpClient::getInstance()->sendImmediate(request);
  // The answer is queued for the main thread by now; the director's reset drops what its
  // scheduler holds.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Director::getInstance()->restart();
  // One loop turn is run by hand, so that the next check can see that the callback did not run in
  // it.
  Director::getInstance()->mainLoop();
  EXPECT_FALSE(answer->called);
  // The answer must still come in later frames, so the client cannot rely on the scheduler's queue
  // alone to keep it.
  ASSERT_TRUE(pumpUntil([&] { return answer->called; }));
  EXPECT_EQ(answer->body, "hello");
  request->release();
}

TEST_F(HttpClientTest, LoopbackNeverGoesThroughAProxy) {
  // The proxy address points to the closed port, so a request that went through the proxy would
  // fail to connect instead of returning "hello".
  const std::string proxy = url("/", g_server.closed);
  setenv("http_proxy", proxy.c_str(), 1);
  setenv("HTTP_PROXY", proxy.c_str(), 1);
  const Answer byAddress = fetch(HttpRequest::Type::GET, url("/hello"));
  const Answer byName =
      fetch(HttpRequest::Type::GET, "http://localhost:" + std::to_string(g_server.http) + "/hello");
  // The environment is shared by the whole process, so both variables are removed before later
  // tests run. The checks inside fetch are non-fatal and cannot skip this.
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  EXPECT_EQ(byAddress.body, "hello");
  EXPECT_EQ(byName.body, "hello");
}

}  // namespace
