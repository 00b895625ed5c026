#include "engine/platform/Application.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "engine/base/AsyncTaskPool.h"
#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/base/MainLoopWaker.h"
#include "engine/base/MainThread.h"
#include "engine/platform/GLViewImpl.h"
#include "engine/platform/WindowInput.h"

extern char** environ;

namespace gale {

namespace {

Application* s_application = nullptr;
bool s_madeByGetInstance = false;

// The language part of a locale name ("pt_BR.UTF-8" gives "pt"); empty for "C" and "POSIX".
std::string languageOfLocale(const char* locale) {
  std::string code;
  for (const char* c = locale; *c >= 'a' && *c <= 'z'; ++c) code.push_back(*c);
  if (code.size() < 2 || code.size() > 3) return "";
  return code;
}

std::string currentLanguageCode() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return languageOfLocale(value);
  }
  return "";
}

bool hasAllowedScheme(const std::string& url) {
  std::string lower;
  for (char c : url.substr(0, 8)) lower.push_back(static_cast<char>(std::tolower(c)));
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 ||
         lower.rfind("mailto:", 0) == 0;
}

bool hasControlCharacters(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

constexpr std::size_t kMaxURLLength = 8192;

// The longest the loop waits without running a pass: window events and an end are handled
// at least this often, whatever the animation interval.
constexpr double kWaitSliceSeconds = 1.0 / 60;
// Longer intervals are waited as this long (a year): the clock's arithmetic stays in range.
constexpr double kLongestInterval = 365.0 * 24 * 3600;

// Set by requestEnd (a signal handler may call it): lock-free, so safe there.
std::atomic<bool> s_endRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "requestEnd runs in signal handlers");

}  // namespace

void Application::requestEnd() { s_endRequested.store(true, std::memory_order_relaxed); }

Application* Application::getInstance() {
  if (s_application == nullptr) {
    new Application();  // registers itself
    s_madeByGetInstance = true;
  }
  return s_application;
}

Application* Application::existingInstance() { return s_application; }

void Application::destroyInstance() {
  if (s_application == nullptr) return;
  if (s_application->_running) {
    log("Application::destroyInstance: refused while the application runs");
    return;
  }
  if (!s_madeByGetInstance) {
    log("Application::destroyInstance: the application belongs to the program that made it");
    return;
  }
  delete s_application;
}

Application::Application() : _input(std::make_unique<WindowInput>()) {
  const char* opener = std::getenv("VELQUIST_URL_OPENER");
  _urlOpener = opener != nullptr && *opener != '\0' ? opener : "xdg-open";
  if (s_application != nullptr && s_madeByGetInstance) {
    // The program's own application replaces the plain one made on demand.
    Application* plain = s_application;
    s_application = nullptr;
    delete plain;
  }
  if (s_application != nullptr) {
    log("Application: a second application object is not registered");
    return;
  }
  s_application = this;
  s_madeByGetInstance = false;
}

Application::~Application() {
  unhookWindowEvents();
  _input.reset();
  if (_ran) {
    // Background tasks end (joined) before the services they may post to.
    AsyncTaskPool::destroyInstance();
    Director::destroyInstance();
    // The services have ended: their last lines are written, what they handed over and nobody
    // will run is let go here, on the main thread.
    MainThread::shutDown();
  }
  if (s_application == this) {
    s_application = nullptr;
    s_madeByGetInstance = false;
  }
}

int Application::run() {
  if (_running) {
    log("Application::run: already running");
    return 1;
  }
  _running = true;
  _ran = true;
  // From here other threads' log lines wait for the next frame (see Log.h).
  MainThread::begin();
  onConfigureGLContext();
  if (!onLaunchFinished()) {
    log("Application::run: the launch handler failed");
    _running = false;
    return 1;
  }

  // Each pass waits for the next frame for at most one slice, handling window events all the
  // while, then runs the frame when it is due. So closing the window, Director::end and the
  // frame limit take effect within a slice, whatever the animation interval.
  using Clock = std::chrono::steady_clock;
  const auto slice =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kWaitSliceSeconds));
  auto animationInterval = [] {
    const double seconds =
        std::min<double>(Director::getInstance()->getAnimationInterval(), kLongestInterval);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  };
  // The next frame is due one animation interval after the last frame was, with the interval
  // read at every pass: an interval shortened between frames brings the next frame forward
  // (a game waiting for work from another thread sets a long one, then a short one when the
  // work is in). The first frame is due at once.
  Clock::time_point lastDue = Clock::now();
  bool framed = false;
  auto due = [&] { return framed ? lastDue + animationInterval() : lastDue; };
  // Whether the loop had time between the last frame and the next (it waited for it).
  bool waitedForFrame = false;
  uint64_t passes = 0;
  for (;;) {
    Director* director = Director::getInstance();
    if (director->isEnded()) break;
    GLView* view = director->getOpenGLView();
    if (view != nullptr) hookWindowEvents(view);
    if (_passHandler) {
      _passHandler(passes);
      if (director->isEnded()) break;
      view = director->getOpenGLView();
    }
    const bool fixedStep = director->isValid() && director->getFixedDeltaTime() > 0.0f;
    const bool lastPass = _frameLimit > 0 && passes + 1 >= _frameLimit;
    // An end or a restart asked for from an event handler is not kept waiting. The last pass
    // waits like any other, then runs its frame to end the run.
    auto frameNow = [&] {
      return fixedStep || Clock::now() >= due() || director->isPurgeDirectorInNextLoop() ||
             director->isRestartPending();
    };
    if (frameNow()) {
      if (view != nullptr) view->pollEvents();
    } else {
      waitedForFrame = true;
      const Clock::time_point sliceEnd = std::min(due(), Clock::now() + slice);
      // An event wakes the wait early: the pass goes on waiting to the end of its slice.
      for (Clock::time_point now = Clock::now(); now < sliceEnd; now = Clock::now()) {
        const double seconds = std::chrono::duration<double>(sliceEnd - now).count();
        if (view != nullptr)
          view->waitEvents(seconds);
        else
          waitForMainLoopWake(seconds);
        // Work finished on another thread wakes the wait (wakeMainLoop): its result reaches the
        // game now rather than at the next frame, as much of it as leaves the frame its time.
        {
          MainThread::Slice untilDue(due());
          director->runPromptFunctions();
        }
        if ((view != nullptr && view->windowShouldClose()) ||
            director->isPurgeDirectorInNextLoop() || director->isRestartPending())
          break;
      }
    }
    runEventPumps();
    if (view != nullptr && view->windowShouldClose()) break;
    if (lastPass || s_endRequested.exchange(false)) director->end();
    if (lastPass || frameNow()) {
      const Clock::time_point scheduled = due();
      // The game's listeners see the touch end before the restart takes them away.
      if (director->isRestartPending()) _input->cancelTouch();
      {
        // Results that can wait their turn take at most half the frame's interval within it,
        // after the game's own update; a whole interval when the frames run late and leave no
        // time between them (a busy scene), so the results keep their pace meanwhile.
        const auto interval = animationInterval();
        MainThread::FrameBudget budget(waitedForFrame ? interval / 2 : interval);
        waitedForFrame = false;
        director->mainLoop();
      }
      // One frame per animation interval; a late frame starts the schedule afresh instead of
      // hurrying to catch up.
      const Clock::time_point now = Clock::now();
      const auto interval = animationInterval();
      lastDue = scheduled;
      framed = true;
      if (lastDue + interval + interval < now) lastDue = now - interval;
    }
    ++passes;
    if (director->isEnded()) break;
  }
  unhookWindowEvents();
  _running = false;
  return 0;
}

int Application::addEventPump(std::function<void()> pump) {
  if (!pump) return 0;
  const int id = ++_lastEventPumpId;
  _eventPumps.emplace(id, std::move(pump));
  return id;
}

void Application::removeEventPump(int id) { _eventPumps.erase(id); }

void Application::runEventPumps() {
  if (_eventPumps.empty()) return;
  std::vector<int> ids;
  for (const auto& entry : _eventPumps) ids.push_back(entry.first);
  for (int id : ids) {
    auto it = _eventPumps.find(id);
    if (it == _eventPumps.end()) continue;    // removed by an earlier pump of this pass
    std::function<void()> pump = it->second;  // a copy: the pump may remove itself
    pump();
  }
}

void Application::setFixedDeltaTime(float dt) { Director::getInstance()->setFixedDeltaTime(dt); }

void Application::hookWindowEvents(GLView* view) {
  auto* impl = dynamic_cast<GLViewImpl*>(view);
  if (impl == nullptr) return;
  _input->attach(impl);
  // A view whose iconify event is taken (by this object or by the program) is left alone.
  if (impl->getWindowEvents().iconify) return;
  if (impl != _hookedView) {
    unhookWindowEvents();
    impl->retain();
    _hookedView = impl;
  }
  WindowEvents events = impl->getWindowEvents();
  events.iconify = [this](bool iconified) {
    if (iconified)
      onEnterBackground();
    else
      onEnterForeground();
  };
  impl->setWindowEvents(std::move(events));
}

void Application::unhookWindowEvents() {
  if (_input) _input->attach(nullptr);
  if (_hookedView == nullptr) return;
  WindowEvents events = _hookedView->getWindowEvents();
  events.iconify = nullptr;
  _hookedView->setWindowEvents(std::move(events));
  _hookedView->release();
  _hookedView = nullptr;
}

void Application::setAnimationInterval(float interval) {
  Director::getInstance()->setAnimationInterval(interval);
}

LanguageType Application::getCurrentLanguage() {
  static const struct {
    const char* code;
    LanguageType language;
  } kLanguages[] = {
      {"en", LanguageType::ENGLISH},   {"zh", LanguageType::CHINESE},
      {"fr", LanguageType::FRENCH},    {"it", LanguageType::ITALIAN},
      {"de", LanguageType::GERMAN},    {"es", LanguageType::SPANISH},
      {"nl", LanguageType::DUTCH},     {"ru", LanguageType::RUSSIAN},
      {"ko", LanguageType::KOREAN},    {"ja", LanguageType::JAPANESE},
      {"hu", LanguageType::HUNGARIAN}, {"pt", LanguageType::PORTUGUESE},
      {"ar", LanguageType::ARABIC},    {"nb", LanguageType::NORWEGIAN},
      {"no", LanguageType::NORWEGIAN}, {"pl", LanguageType::POLISH},
      {"tr", LanguageType::TURKISH},   {"uk", LanguageType::UKRAINIAN},
      {"ro", LanguageType::ROMANIAN},  {"bg", LanguageType::BULGARIAN},
  };
  const std::string code = currentLanguageCode();
  for (const auto& entry : kLanguages)
    if (code == entry.code) return entry.language;
  return LanguageType::ENGLISH;
}

std::string Application::getCurrentLanguageCode() {
  std::string code = currentLanguageCode();
  return code.empty() ? "en" : code;
}

std::string Application::getVersion() { return galeVersion(); }

bool Application::openURL(const std::string& url) {
  if (url.size() > kMaxURLLength || hasControlCharacters(url)) {
    log("Application::openURL: refused a URL of %zu characters (control characters, or longer "
        "than %zu)",
        url.size(), kMaxURLLength);
    return false;
  }
  if (!hasAllowedScheme(url)) {
    log("Application::openURL: refused \"%.200s\" (only http, https and mailto URLs open)",
        url.c_str());
    return false;
  }
  std::string program = _urlOpener;
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (error != 0) {
    log("Application::openURL: cannot start %s: %s", program.c_str(), std::strerror(error));
    return false;
  }
  // Reaped in the background, so the opener never lingers as a zombie.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace gale
