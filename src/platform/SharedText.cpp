#include "platform/SharedText.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "engine/base/Log.h"

namespace desktop {

namespace {

// "VQTEXT01": the layout of the header below. Another layout gets another tag.
constexpr uint64_t kLayoutTag = 0x3130545845545156ull;
constexpr size_t kMaxWriters = 64;
// How long an opener waits for a region's creator to size and tag it.
constexpr auto kCreatorGrace = std::chrono::milliseconds(200);

struct Writer {
  int64_t pid;
  uint64_t startTime;
};

}  // namespace

struct SharedTextRegion::Header {
  std::atomic<uint64_t> tag;  // stored last by the creator, once the rest is ready
  uint64_t regionSize;
  pthread_mutex_t mutex;  // robust, process-shared; guards everything below
  uint32_t removed;       // the name is gone: writers make a new region
  uint32_t writing;       // a text is being written (torn if its writer died)
  uint64_t writerCount;
  Writer writers[kMaxWriters];
  uint64_t length;
  char text[kCapacity + 1];
};

namespace {

using Header = SharedTextRegion::Header;

static_assert(std::atomic<uint64_t>::is_always_lock_free, "the tag is shared between processes");

// Holds the region's mutex. A holder that died leaves the mutex to the next one: a text it was
// writing is dropped, the writer list is pruned by whoever looks at it next.
class RegionLock {
 public:
  explicit RegionLock(Header* header) : _header(header) {
    int rc = pthread_mutex_lock(&header->mutex);
    if (rc == EOWNERDEAD) {
      if (header->writing) {
        header->length = 0;
        header->text[0] = '\0';
        header->writing = 0;
      }
      pthread_mutex_consistent(&header->mutex);
      rc = 0;
    }
    _locked = rc == 0;
  }
  ~RegionLock() {
    if (_locked) pthread_mutex_unlock(&_header->mutex);
  }
  RegionLock(const RegionLock&) = delete;
  RegionLock& operator=(const RegionLock&) = delete;
  bool locked() const { return _locked; }

 private:
  Header* _header;
  bool _locked = false;
};

bool isAlive(const Writer& writer) {
  return writer.pid > 0 && writer.startTime != 0 &&
         processStartTime(static_cast<pid_t>(writer.pid)) == writer.startTime;
}

// Drops writers that have ended (their id may belong to another process by now).
void pruneWriters(Header* header) {
  uint64_t kept = 0;
  const uint64_t count = header->writerCount < kMaxWriters ? header->writerCount : kMaxWriters;
  for (uint64_t i = 0; i < count; ++i)
    if (isAlive(header->writers[i])) header->writers[kept++] = header->writers[i];
  header->writerCount = kept;
}

long findWriter(const Header* header, const Writer& writer) {
  for (uint64_t i = 0; i < header->writerCount && i < kMaxWriters; ++i)
    if (header->writers[i].pid == writer.pid && header->writers[i].startTime == writer.startTime)
      return static_cast<long>(i);
  return -1;
}

// Takes the name away from a region whose writers have all gone, under its lock, so a writer that
// opened it meanwhile sees it is gone and makes a new one.
void removeDeadRegion(Header* header, const std::string& name) {
  if (header->writerCount != 0 || header->removed) return;
  header->removed = 1;
  header->length = 0;
  header->text[0] = '\0';
  shm_unlink(name.c_str());
}

// Looked up again after a fork: the child is another writer.
Writer thisProcess() {
  thread_local Writer self{0, 0};
  const pid_t pid = getpid();
  if (self.pid != pid) self = Writer{static_cast<int64_t>(pid), processStartTime(pid)};
  return self;
}

}  // namespace

SharedTextRegion::SharedTextRegion(std::string name) : _name(std::move(name)) {}

SharedTextRegion::~SharedTextRegion() { leave(); }

bool SharedTextRegion::open(bool create, Mapping* mapping) {
  if (!isValidSharedMemoryName(_name)) {
    gale::log("SharedText: \"%.220s\" is not a usable shared-memory name", _name.c_str());
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + kCreatorGrace;
  for (;;) {
    bool created = false;
    int fd = -1;
    if (create) {
      fd = shm_open(_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      created = fd >= 0;
    }
    if (fd < 0 && (!create || errno == EEXIST)) fd = shm_open(_name.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
      // Gone between the two opens (its last writer left): make it afresh.
      if (errno == ENOENT && create && std::chrono::steady_clock::now() < deadline) continue;
      if (errno != ENOENT)
        gale::log("SharedText: cannot open %s: %s", _name.c_str(), std::strerror(errno));
      return false;
    }
    if (created) {
      if (ftruncate(fd, static_cast<off_t>(sizeof(Header))) != 0) {
        gale::log("SharedText: cannot size %s: %s", _name.c_str(), std::strerror(errno));
        shm_unlink(_name.c_str());
        ::close(fd);
        return false;
      }
      void* address = mmap(nullptr, sizeof(Header), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (address == MAP_FAILED) {
        gale::log("SharedText: cannot map %s: %s", _name.c_str(), std::strerror(errno));
        shm_unlink(_name.c_str());
        ::close(fd);
        return false;
      }
      // The new object is all zeros; the tag (stored last) tells openers it is ready.
      auto* header = static_cast<Header*>(address);
      header->regionSize = sizeof(Header);
      pthread_mutexattr_t attributes;
      pthread_mutexattr_init(&attributes);
      pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
      pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
      pthread_mutex_init(&header->mutex, &attributes);
      pthread_mutexattr_destroy(&attributes);
      header->tag.store(kLayoutTag, std::memory_order_release);
      mapping->fd = fd;
      mapping->header = header;
      return true;
    }

    // Someone else's object: it must be this user's alone and exactly our layout.
    struct stat info {};
    if (fstat(fd, &info) != 0) {
      gale::log("SharedText: cannot inspect %s: %s", _name.c_str(), std::strerror(errno));
      ::close(fd);
      return false;
    }
    if (info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
      gale::log("SharedText: refused %s: it belongs to another user or others may open it",
                _name.c_str());
      ::close(fd);
      return false;
    }
    if (info.st_size == 0 && std::chrono::steady_clock::now() < deadline) {
      // Its creator has not sized it yet.
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (static_cast<uint64_t>(info.st_size) != sizeof(Header)) {
      gale::log("SharedText: refused %s: %lld bytes, not a text region of this host's layout",
                _name.c_str(), static_cast<long long>(info.st_size));
      ::close(fd);
      return false;
    }
    void* address = mmap(nullptr, sizeof(Header), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
      gale::log("SharedText: cannot map %s: %s", _name.c_str(), std::strerror(errno));
      ::close(fd);
      return false;
    }
    auto* header = static_cast<Header*>(address);
    while (header->tag.load(std::memory_order_acquire) != kLayoutTag &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (header->tag.load(std::memory_order_acquire) != kLayoutTag ||
        header->regionSize != sizeof(Header)) {
      gale::log("SharedText: refused %s: not a text region of this host's layout", _name.c_str());
      munmap(address, sizeof(Header));
      ::close(fd);
      return false;
    }
    mapping->fd = fd;
    mapping->header = header;
    return true;
  }
}

void SharedTextRegion::close(Mapping* mapping) {
  if (mapping->header) munmap(mapping->header, sizeof(Header));
  if (mapping->fd >= 0) ::close(mapping->fd);
  *mapping = Mapping();
}

bool SharedTextRegion::put(const std::string& given) {
  std::string text = given.substr(0, given.find('\0'));
  if (text.size() != given.size())
    gale::log("SharedText: the text is cut at its first NUL character (%zu of %zu bytes kept)",
              text.size(), given.size());
  if (text.empty()) return false;
  if (text.size() > kCapacity) {
    gale::log("SharedText: refused a text of %zu bytes (room for %zu); the shared text stays",
              text.size(), kCapacity);
    return false;
  }
  const Writer self = thisProcess();
  if (self.startTime == 0) {
    gale::log("SharedText: cannot tell this process apart from others (no /proc)");
    return false;
  }
  // A region whose last writer left meanwhile is dead: make a new one (a few tries at most).
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!_written.header && !open(true, &_written)) return false;
    Header* header = _written.header;
    RegionLock lock(header);
    if (!lock.locked()) {
      gale::log("SharedText: cannot lock %s", _name.c_str());
      return false;
    }
    if (header->removed) {
      close(&_written);
      continue;
    }
    pruneWriters(header);
    if (findWriter(header, self) < 0) {
      if (header->writerCount >= kMaxWriters) {
        gale::log("SharedText: refused: %zu instances already share %s", kMaxWriters,
                  _name.c_str());
        return false;
      }
      header->writers[header->writerCount++] = self;
    }
    header->writing = 1;
    std::memcpy(header->text, text.data(), text.size());
    header->text[text.size()] = '\0';
    header->length = text.size();
    header->writing = 0;
    return true;
  }
  gale::log("SharedText: %s keeps disappearing; the text was not written", _name.c_str());
  return false;
}

std::string SharedTextRegion::pop() {
  _looked = true;
  Mapping opened;
  Mapping* mapping = &_written;
  if (!_written.header) {
    if (!open(false, &opened)) return std::string();
    mapping = &opened;
  }
  std::string text;
  {
    Header* header = mapping->header;
    RegionLock lock(header);
    if (lock.locked() && !header->removed) {
      pruneWriters(header);
      if (header->writerCount > 0 && header->length <= kCapacity)
        text.assign(header->text, header->length);
      // Writers that were killed never left: the first instance to find them all gone removes
      // the name they left behind.
      removeDeadRegion(header, _name);
    }
  }
  close(&opened);
  return text;
}

void SharedTextRegion::leave() {
  if (!_written.header) {
    // A reader looks once more: the writers it read from may all have been killed since.
    if (_looked) pop();
    return;
  }
  {
    Header* header = _written.header;
    RegionLock lock(header);
    if (lock.locked()) {
      const long index = findWriter(header, thisProcess());
      if (index >= 0) {
        header->writers[index] = header->writers[header->writerCount - 1];
        --header->writerCount;
      }
      pruneWriters(header);
      removeDeadRegion(header, _name);
    }
  }
  close(&_written);
}

bool isValidSharedMemoryName(const std::string& name) {
  if (name.size() < 2 || name.size() > 201 || name[0] != '/') return false;
  bool onlyDots = true;
  for (size_t i = 1; i < name.size(); ++i) {
    const char c = name[i];
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!allowed) return false;
    if (c != '.') onlyDots = false;
  }
  return !onlyDots;
}

unsigned long long processStartTime(pid_t pid) {
  if (pid <= 0) return 0;
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!file || !std::getline(file, stat)) return 0;
  // "pid (command) state ppid ..." with the command possibly holding spaces and parentheses.
  const size_t end = stat.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(stat.substr(end + 1));
  std::string state;
  fields >> state;
  if (state == "Z" || state == "X" || state == "x") return 0;
  // Fields 4 to 21 come before the start time (field 22).
  std::string skipped;
  for (int field = 4; field <= 21; ++field) fields >> skipped;
  unsigned long long startTime = 0;
  if (!(fields >> startTime)) return 0;
  return startTime;
}

}  // namespace desktop
