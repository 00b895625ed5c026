// The social login's address handling, result texts, settings and flow, over a scripted browser
// and scripted answers (the real window and the engine's HTTP client have tests of their own).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop/SocialLogin.h"
#include "engine/base/Director.h"
#include "engine/base/MainThread.h"
#include "engine/base/Scheduler.h"
#include "engine/network/HttpClient.h"

namespace {

using desktop::AddressEndpoint;
using desktop::AddressPairs;
using desktop::LoginBrowser;
using desktop::SocialEndpoints;
using desktop::SocialLogin;

// --- Address text ------------------------------------------------------------------------------

TEST(SocialLoginText, UrlEncodeKeepsOnlyItsSafeSetAndEscapesEveryOtherByte) {
  // Only letters, digits and =!~*'() pass unchanged, so "-", "_" and "." are escaped here although
  // many URL encoders leave them. The control-character row gives its length, because a C string
  // would end at its first byte, the zero.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a b/c:d", "a+b%2Fc%3Ad"},
      {"AZaz09", "AZaz09"},
      {"=!~*'()", "=!~*'()"},
      {"-_./", "%2D%5F%2E%2F"},
      {"%+&#?\"\\", "%25%2B%26%23%3F%22%5C"},
      {std::string("\0\x1f\x7f", 3), "%00%1F%7F"},
      {"\xc3\xa9\xff", "%C3%A9%FF"},
      {"", ""},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(desktop::urlEncode(text), encoded) << text;
  // Every byte: one of the three forms, by its class.
  for (int b = 0; b < 256; ++b) {
    const std::string out = desktop::urlEncode(std::string(1, static_cast<char>(b)));
    const bool kept = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                      std::string("=!~*'()").find(static_cast<char>(b)) != std::string::npos;
    if (b == ' ')
      EXPECT_EQ(out, "+");
    else if (kept)
      EXPECT_EQ(out, std::string(1, static_cast<char>(b)));
    else
      EXPECT_EQ(out, "%" + std::string(1, "0123456789ABCDEF"[b >> 4]) +
                         std::string(1, "0123456789ABCDEF"[b & 15]))
          << b;
  }
}

TEST(SocialLoginText, SplittingAddressesIntoPairs) {
  EXPECT_EQ(desktop::splitString("a??b", '?'), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(desktop::splitString("", '&'), (std::vector<std::string>{""}));
  const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> keyValues = {
      {"k=v", {"k", "v"}},   {"k", {"k", ""}}, {"=v", {"", "v"}},
      {"k=v=w", {"k", "v"}}, {"", {"", ""}},   {"k=", {"k", ""}},
  };
  for (const auto& [pair, expected] : keyValues) EXPECT_EQ(desktop::splitKeyValue(pair), expected);

  struct Case {
    std::string address;
    AddressPairs pairs;
  };
  // The pairs come from the text between the first and the second "?", with one leading "#" taken
  // off. So "?a&&b=1?c=2" gives a, an empty pair and b=1 but not c, while "?##k=v" leaves "#k" as
  // the key. A fragment without a "?" before it gives no pairs.
  const std::vector<Case> cases = {
      {"https://x/cb", {}},
      {"https://x/cb#access_token=T", {}},
      {"https://x/cb?#access_token=T&state=S", {{"access_token", "T"}, {"state", "S"}}},
      {"https://x/cb?error_code=200&error_message=x",
       {{"error_code", "200"}, {"error_message", "x"}}},
      {"https://x/cb?a&&b=1?c=2", {{"a", ""}, {"", ""}, {"b", "1"}}},
      {"https://x/cb?", {{"", ""}}},
      {"https://x/cb?##k=v", {{"#k", "v"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(desktop::addressPairs(c.address), c.pairs) << c.address;
}

TEST(SocialLoginText, AddressEndpointsCompareSchemeHostPortAndPath) {
  struct Case {
    std::string address;
    bool parses;
    AddressEndpoint endpoint;
  };
  // A parsed endpoint is brought to one form for comparing: scheme and host in lower case, the
  // port without leading zeros ("080" becomes "80"), 443 filled in for https, "/" for a missing
  // path, query and fragment cut off. User info, port 0 and ports above 65535 are refused.
  const std::vector<Case> cases = {
      {"https://Example.COM/cb?x#y", true, {"https", "example.com", "443", "/cb"}},
      {"HTTP://127.0.0.1:8080", true, {"http", "127.0.0.1", "8080", "/"}},
      {"http://h:080/a/b#f", true, {"http", "h", "80", "/a/b"}},
      {"https://[::1]:9/p", true, {"https", "[::1]", "9", "/p"}},
      {"fbconnect://success?x", true, {"fbconnect", "success", "", "/"}},
      {"https://h?#access_token=T", true, {"https", "h", "443", "/"}},
      {"https://user@h/cb", false, {}},
      {"https://h:0/cb", false, {}},
      {"https://h:65536/cb", false, {}},
      {"https://h:x/cb", false, {}},
      {"https:///cb", false, {}},
      {"cb?access_token=T", false, {}},
      {"://h/cb", false, {}},
      {"https://[::1/cb", false, {}},
  };
  for (const Case& c : cases) {
    AddressEndpoint endpoint;
    EXPECT_EQ(desktop::parseAddressEndpoint(c.address, &endpoint), c.parses) << c.address;
    if (c.parses) {
      EXPECT_TRUE(endpoint == c.endpoint) << c.address;
    }
  }
}

TEST(SocialLoginText, ResultTextsKeepTheirBlanksAndAreValidJson) {
  // Whole texts are compared, so the blank after the colon counts: the code and error results have
  // it, the success result does not.
  EXPECT_EQ(desktop::loginCodeResult(-1002), "{\"error_code\": -1002}");
  EXPECT_EQ(desktop::loginCodeResult(7), "{\"error_code\": 7}");
  // A value goes in as a bare number only when it is digits with an optional minus in front; "-"
  // and "2e3" become strings. Quoting matters for the sixth row: written bare, its "}" would close
  // the object and its text would add a key of its own.
  const std::vector<std::pair<std::string, std::string>> errors = {
      {"200", "{\"error_code\": 200}"},
      {"-5", "{\"error_code\": -5}"},
      {"", "{\"error_code\": \"\"}"},
      {"-", "{\"error_code\": \"-\"}"},
      {"2e3", "{\"error_code\": \"2e3\"}"},
      {"1}, \"x\": {", "{\"error_code\": \"1}, \\\"x\\\": {\"}"},
      {"a\\b\x01", "{\"error_code\": \"a\\\\b\\u0001\"}"},
  };
  for (const auto& [value, text] : errors) EXPECT_EQ(desktop::loginErrorResult(value), text);
  EXPECT_EQ(desktop::loginSuccessResult("42", "a\"b\\c"),
            "{\"snsName\":\"42\",\"snsToken\":\"a\\\"b\\\\c\",\"error_code\":0}");
}

TEST(SocialLoginSettings, BasesMustBeHttpsOrLoopbackHttpWithNothingButAHostAndPort) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://www.facebook.com", true},
      {"https://h:8443", true},
      {"https://h/", true},
      {"http://127.0.0.1:9000", true},
      {"http://localhost:1", true},
      {"http://[::1]:80", true},
      {"http://127.200.0.1", true},
      {"http://example.com", false},
      {"http://127.0.0.1.example.com", false},
      {"http://128.0.0.1", false},
      {"https://h/path", false},
      {"https://h?x=1", false},
      {"https://u@h", false},
      {"ftp://h", false},
      {"h", false},
      {"https://h x", false},
      {"", false},
  };
  for (const auto& [base, usable] : cases) {
    std::string reason;
    EXPECT_EQ(desktop::usableSocialBase(base, &reason), usable) << base;
    EXPECT_EQ(reason.empty(), usable) << base;
  }
  // The dialog value shows that the closing "/" is dropped, which keeps the appended
  // "/dialog/oauth" from getting two slashes. The API value is plain http to another host, so it
  // is refused and the default stands, without touching the accepted dialog value.
  setenv(SocialEndpoints::kDialogVariable, "http://127.0.0.1:9/", 1);
  setenv(SocialEndpoints::kApiVariable, "http://evil.example", 1);
  SocialEndpoints endpoints = SocialEndpoints::fromEnvironment();
  EXPECT_EQ(endpoints.dialogBase, "http://127.0.0.1:9");
  EXPECT_EQ(endpoints.apiBase, "https://graph.facebook.com");
  unsetenv(SocialEndpoints::kDialogVariable);
  unsetenv(SocialEndpoints::kApiVariable);
  endpoints = SocialEndpoints::fromEnvironment();
  EXPECT_EQ(endpoints.dialogBase, "https://www.facebook.com");
}

// --- The flow, over a scripted browser and scripted answers -------------------------------------

class FakeBrowser : public LoginBrowser {
 public:
  // Replaces an open window: the old handlers go first, without the close handler being called,
  // and only then may the scripted failure return. After a failure nothing is open, no handler is
  // held and the address is not recorded.
  int show(const std::string& address, NavigateHandler onNavigate, CloseHandler onClose) override {
    ++shows;
    close();
    if (failWith != 0) return failWith;
    addresses.push_back(address);
    navigate = std::move(onNavigate);
    closed = std::move(onClose);
    open = true;
    return 0;
  }
  void close() override {
    open = false;
    navigate = nullptr;
    closed = nullptr;
  }
  bool isOpen() const override { return open; }

  // The page arrives at `address` (the handlers run as the real browser runs them: outside).
  void reach(const std::string& address) {
    // Runs a copy, because the handler may end the login and so call close(), which clears
    // `navigate`; a std::function must not be destroyed during its own call. With no window open
    // there is no handler and the address is dropped.
    if (NavigateHandler handler = navigate) handler(address);
  }
  void closeByPlayer() {
    // The handler is moved out first, since close() would clear it, and is called last, so it sees
    // the window already closed.
    CloseHandler handler = std::move(closed);
    close();
    if (handler) handler();
  }
  // The state the last login address carries.
  std::string state() const {
    // Needs at least one successful show. The state is the last parameter of the login address, so
    // all the text after the seven characters "&state=" belongs to it.
    const std::string& address = addresses.back();
    const size_t at = address.find("&state=");
    return at == std::string::npos ? "" : address.substr(at + 7);
  }

  std::vector<std::string> addresses;
  NavigateHandler navigate;
  CloseHandler closed;
  bool open = false;
  int failWith = 0;
  int shows = 0;
};

class FakeHttp : public desktop::SocialHttp {
 public:
  void get(const std::string& address, BodyFunction done) override {
    asked.push_back(address);
    waiting.push_back(std::move(done));
  }
  // Returns at once with the scripted answer: nullopt stands for a request that could not be made,
  // an empty text for one that brought no body.
  std::optional<std::string> getAndWait(const std::string& address) override {
    asked.push_back(address);
    return answer;
  }
  // Answers the oldest waiting request.
  void answerNext(const std::string& body) {
    // Needs a waiting request. It leaves the list before its function runs, so that the function
    // may queue another one without disturbing the vector in use.
    BodyFunction done = std::move(waiting.front());
    waiting.erase(waiting.begin());
    done(body);
  }

  std::vector<std::string> asked;
  std::vector<BodyFunction> waiting;
  std::optional<std::string> answer;
};

class SocialLoginFlow : public ::testing::Test {
 protected:
  SocialLoginFlow() : login(browser, http, endpoints()) {}
  static SocialEndpoints endpoints() {
    SocialEndpoints e;
    e.dialogBase = "https://dialog.test";
    e.apiBase = "https://api.test:8443";
    return e;
  }
  // Starts a login whose results are collected under `name`.
  void start(const std::string& name, const std::string& appId = "123",
             const std::string& redirect = "https://game.test/cb") {
    login.start(appId, redirect,
                [this, name](const std::string& text) { results.push_back(name + " " + text); });
  }
  std::string redirectWith(const std::string& pairs) { return "https://game.test/cb?#" + pairs; }

  // The browser and the HTTP double stand before `login`: members are built in this order and
  // destroyed in reverse, so both outlive the login that uses them.
  FakeBrowser browser;
  FakeHttp http;
  SocialLogin login;
  std::vector<std::string> results;
};

TEST_F(SocialLoginFlow, TheLoginAddressCarriesEscapedValuesAndAFreshRandomState) {
  start("a", "1 2&x=y", "https://game.test/cb a");
  ASSERT_EQ(browser.addresses.size(), 1u);
  const std::string first = browser.state();
  EXPECT_EQ(browser.addresses[0],
            "https://dialog.test/dialog/oauth?client_id=1+2%26x=y&redirect_uri=https%3A%2F%2F"
            "game%2Etest%2Fcb+a&response_type=token&display=popup&state=" +
                first);
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  start("b");
  EXPECT_NE(browser.state(), first);
  EXPECT_TRUE(results.empty());
}

TEST_F(SocialLoginFlow, OnlyTheRedirectAddressWithTheLoginsStateCounts) {
  start("a");
  const std::string state = browser.state();
  // All of these reach the same running login, so one that counted would show up as a request, a
  // result or a closed window in the checks below.
  const std::vector<std::string> ignored = {
      "https://game.test/cb",                                     // no "?"
      "https://game.test/cb#access_token=T&state=" + state,       // no "?"
      redirectWith("access_token=T"),                             // no state
      redirectWith("access_token=T&state=" + state + "0"),        // wrong state
      redirectWith("access_token=T&State=" + state),              // not the state key
      "https://game.test/cb/?#access_token=T&state=" + state,     // other path
      "https://game.test:444/cb?#access_token=T&state=" + state,  // other port
      "http://game.test/cb?#access_token=T&state=" + state,       // other scheme
      "https://evil.test/cb?#access_token=T&state=" + state,      // other host
      "https://evil.test/x?r=https://game.test/cb?#access_token=T&state=" + state,
      redirectWith("state=" + state + "&expires_in=5"),  // neither key
      std::string(100000, 'x') + "?" + std::string(100000, '&'),
      "",
  };
  for (const std::string& address : ignored) browser.reach(address);
  EXPECT_TRUE(http.asked.empty());
  EXPECT_TRUE(results.empty());
  EXPECT_TRUE(browser.isOpen());

  // The state may stand anywhere; the first matching key decides; later addresses are ignored.
  browser.reach("https://GAME.test:443/cb?#state=" + state +
                "&x=1&#access_token=T+1%2F&error_code=3");
  browser.reach(redirectWith("error_code=9&state=" + state));
  // Keys match by containing the name, as "#access_token" does. The token is not decoded when it
  // is read: "T+1%2F" is encoded as it stands, "+" to "%2B" and "%" to "%25", which gives
  // "T%2B1%252F".
  ASSERT_EQ(http.asked,
            (std::vector<std::string>{"https://api.test:8443/me?access_token=T%2B1%252F"}));
  EXPECT_TRUE(browser.isOpen());  // until the profile answer
  http.answerNext("{\"id\": \"4\\\"2\", \"name\": \"x\"}");
  EXPECT_EQ(results, (std::vector<std::string>{
                         "a {\"snsName\":\"4\\\"2\",\"snsToken\":\"T+1%2F\",\"error_code\":0}"}));
  EXPECT_FALSE(browser.isOpen());
  EXPECT_TRUE(login.hasAccessToken());
}

TEST_F(SocialLoginFlow, EveryOutcomeGivesOneResultAndClosesTheWindow) {
  struct Case {
    const char* name;
    std::string pairs;                   // with {S} for the state
    std::optional<std::string> profile;  // the profile answer, when one is asked for
    std::string result;
  };
  // An error key wins even when one key contains both names. An id that is not a string gives an
  // empty name and still succeeds, while a missing id or an answer that is no object gives -1003.
  // The 100000 open brackets check that deep nesting ends as a refusal and not in a stack
  // overflow.
  const std::vector<Case> cases = {
      {"error code", "error_code=200&error_message=x&state={S}", std::nullopt,
       "{\"error_code\": 200}"},
      {"error text", "state={S}&error_code=denied\"}", std::nullopt,
       "{\"error_code\": \"denied\\\"}\"}"},
      {"both in one key", "access_token_error_code=1&state={S}", std::nullopt,
       "{\"error_code\": 1}"},
      {"skipped pair", "state={S}&access_token=TOK", "{\"id\":\"42\"}",
       "{\"snsName\":\"42\",\"snsToken\":\"TOK\",\"error_code\":0}"},
      {"numeric id", "access_token=T&state={S}", "{\"id\":42}",
       "{\"snsName\":\"\",\"snsToken\":\"T\",\"error_code\":0}"},
      {"no id", "access_token=T&state={S}", "{\"name\":\"x\"}", "{\"error_code\": -1003}"},
      {"not an object", "access_token=T&state={S}", "[1,2]", "{\"error_code\": -1003}"},
      {"deep", "access_token=T&state={S}", std::string(100000, '['), "{\"error_code\": -1003}"},
      {"empty body", "access_token=T&state={S}", "", "{\"error_code\": -1002}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    results.clear();
    start(c.name);
    std::string pairs = c.pairs;
    // Only after start(), because each login draws its own state. Every row needs "{S}": without
    // it find() gives npos and replace() throws.
    pairs.replace(pairs.find("{S}"), 3, browser.state());
    browser.reach(redirectWith(pairs));
    if (c.profile) {
      EXPECT_TRUE(browser.isOpen());
      http.answerNext(*c.profile);
    }
    EXPECT_TRUE(http.waiting.empty());
    EXPECT_EQ(results, std::vector<std::string>{std::string(c.name) + " " + c.result});
    EXPECT_FALSE(browser.isOpen());
  }
}

TEST_F(SocialLoginFlow, AWindowClosedFirstGivesMinus1002OnceAndLaterAnswersNothing) {
  start("a");
  browser.closeByPlayer();
  EXPECT_EQ(results, (std::vector<std::string>{"a {\"error_code\": -1002}"}));

  // Closed while the profile request runs: the token is kept, the answer changes nothing.
  results.clear();
  start("b");
  browser.reach(redirectWith("access_token=T&state=" + browser.state()));
  // The window is still open while the profile is awaited, so the close ends the login at once
  // with its one result. The request is not withdrawn, and its late answer must find nothing left
  // to finish.
  browser.closeByPlayer();
  http.answerNext("{\"id\":\"1\"}");
  EXPECT_EQ(results, (std::vector<std::string>{"b {\"error_code\": -1002}"}));
  EXPECT_TRUE(login.hasAccessToken());
}

TEST_F(SocialLoginFlow, ANewLoginOrAResetDropsTheRunningOneWithoutAResult) {
  start("a");
  const std::string first = browser.state();
  browser.reach(redirectWith("access_token=T&state=" + first));
  start("b");  // the first window closes; its profile answer arrives later
  EXPECT_TRUE(browser.isOpen());
  // This answer belongs to the dropped login. It must neither report for "a" nor end "b"; the
  // error sent to "b" further down shows that "b" was still waiting.
  http.answerNext("{\"id\":\"1\"}");
  browser.reach(redirectWith("access_token=U&state=" + first));  // the old state no longer counts
  EXPECT_TRUE(results.empty());
  browser.reach(redirectWith("error_code=5&state=" + browser.state()));
  EXPECT_EQ(results, (std::vector<std::string>{"b {\"error_code\": 5}"}));

  results.clear();
  start("c");
  login.reset();
  EXPECT_FALSE(browser.isOpen());
  browser.closeByPlayer();
  EXPECT_TRUE(results.empty());
}

TEST_F(SocialLoginFlow, AWindowThatCannotOpenAnswersAtOnceWithItsCode) {
  browser.failWith = LoginBrowser::kNoDisplay;
  start("a");
  EXPECT_EQ(results, (std::vector<std::string>{"a {\"error_code\": 1}"}));
  EXPECT_FALSE(browser.isOpen());
  browser.failWith = 0;
  login.start("1", "https://game.test/cb", nullptr);  // no one to tell: nothing breaks
  browser.closeByPlayer();
}

TEST_F(SocialLoginFlow, LogoutCodes) {
  EXPECT_EQ(login.logout(), SocialLogin::kNoToken);
  EXPECT_TRUE(http.asked.empty());
  start("a");
  browser.reach(redirectWith("access_token=a\"b&state=" + browser.state()));
  http.answerNext("{\"id\":\"1\"}");
  http.asked.clear();

  // An `error` object is looked at first, so code 1 wins over "success": true. A whole-number code
  // is returned as it is, other kinds give 0, and none at all gives -1003. Without an error only
  // the boolean true is a success: other values give -1004, a missing key or unreadable text
  // -1005.
  const std::vector<std::pair<std::optional<std::string>, int>> cases = {
      {std::nullopt, -1001},
      {"", -1002},
      {"{\"error\":{\"code\":190}}", 190},
      {"{\"error\":{\"code\":\"x\"}}", 0},
      {"{\"error\":{\"code\":1.5}}", 0},
      {"{\"error\":{\"message\":\"m\"}}", -1003},
      {"{\"error\":\"text\"}", -1003},
      {"{\"error\":{\"code\":1},\"success\":true}", 1},
      {"{\"success\":false}", -1004},
      {"{\"success\":\"true\"}", -1004},
      {"{\"success\":1}", -1004},
      {"{}", -1005},
      {"not json", -1005},
      {std::string(100000, '{'), -1005},
  };
  for (const auto& [answer, code] : cases) {
    http.answer = answer;
    EXPECT_EQ(login.logout(), code) << (answer ? *answer : "(no request)");
    // The token outlives all of these answers, the rows that return 0 included, so the code alone
    // does not tell whether it was dropped.
    EXPECT_TRUE(login.hasAccessToken());
  }
  EXPECT_EQ(http.asked.back(),
            "https://api.test:8443/me/permissions?method=delete&access_token=a%22b");
  http.answer = "{\"success\":true}";
  EXPECT_EQ(login.logout(), 0);
  EXPECT_FALSE(login.hasAccessToken());
  EXPECT_EQ(login.logout(), SocialLogin::kNoToken);
}

// --- The engine's client under it ---------------------------------------------------------------

// A host that accepts connections and never answers ends the request at the limit with "".
TEST(EngineSocialHttp, AHostThatNeverAnswersGivesAnEmptyBodyAtTheLimit) {
  // The listener never calls accept(). The system completes the connection out of the listen
  // queue, so the client can connect and send, then waits for bytes that do not come.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t length = sizeof address;
  // The port was left at 0, so bind() took a free one; getsockname() tells which, in network byte
  // order, hence ntohs below.
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/me";

  gale::Director::getInstance();
  desktop::EngineSocialHttp http(0.3f);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(http.getAndWait(url), std::optional<std::string>(""));
  std::optional<std::string> body;
  http.get(url, [&](const std::string& text) { body = text; });
  // A guard against a hang. Both requests end at their 0.3 s limit; one that ignored it would
  // wait for the 30 s default, far above the bound below.
  while (!body && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
    gale::Director::getInstance()->getScheduler()->update(1.0f / 60);
    gale::MainThread::runPosted();  // as the director's update does
    usleep(1000);
  }
  EXPECT_EQ(body, std::optional<std::string>(""));
  // The clock started before both requests, so the bound covers them together: about 0.6 s when
  // both keep the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  close(listener);
  gale::network::HttpClient::destroyInstance();
  gale::Director::destroyInstance();
}

}  // namespace
