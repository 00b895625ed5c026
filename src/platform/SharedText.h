#pragma once

// One text shared by the instances of the game on this machine, in a POSIX shared-memory object
// (mode 0600, so only the same user's processes can open it).
//
// The object is one region of fixed size: a header (layout tag, the text's length, a robust
// process-shared mutex, the instances that wrote) and room for kCapacity bytes of text. Every
// read and write holds the mutex, so a reader never sees half of a text. The text lives while an
// instance that wrote it runs: a reader ignores a text whose writers have all ended, and the last
// writer to leave removes the object's name. Writers that end without leaving (killed) leave the
// name behind: the next instance that reads, or a reader leaving, removes it. A region that is not
// ours (another owner, another size or layout) is refused with a logged reason and never mapped
// past its end.

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace desktop {

class SharedTextRegion {
 public:
  static constexpr size_t kCapacity = size_t{1} << 20;  // bytes of text

  // `name` is a shared-memory object name ("/GaleShareMemory"); see isValidSharedMemoryName.
  explicit SharedTextRegion(std::string name);
  // Leaves as a writer (see leave()).
  ~SharedTextRegion();
  SharedTextRegion(const SharedTextRegion&) = delete;
  SharedTextRegion& operator=(const SharedTextRegion&) = delete;

  // Replaces the shared text and records this process as a writer. The empty text changes
  // nothing. A text is zero-terminated: what follows a NUL character is dropped (logged). A text
  // longer than kCapacity, or a region that cannot be made or is not ours, is refused with a
  // logged reason and the text there stays. True when the text was written.
  bool put(const std::string& text);
  // The shared text, unchanged by reading; "" when there is none, when its writers have all
  // ended (the name is then removed), or when the region is missing or not ours.
  std::string pop();
  // Leaves the writers (when this process is one) and gives the mapping back; the last writer
  // removes the name, as does an instance that has only read once every writer has ended.
  // Later puts join again.
  void leave();

  const std::string& name() const { return _name; }

  // The region's layout (in the .cpp).
  struct Header;

 private:
  struct Mapping {
    int fd = -1;
    Header* header = nullptr;
  };
  // Opens (and, when `create`, makes) the region; false, with a logged reason, when it is
  // missing (only logged when it exists but is not ours) or unusable.
  bool open(bool create, Mapping* mapping);
  static void close(Mapping* mapping);

  std::string _name;
  Mapping _written;      // kept from the first put for the life of the process
  bool _looked = false;  // pop was called
};

// A name for shm_open that names one object and nothing else: "/" followed by 1 to 200 letters,
// digits, ".", "_" or "-", not only dots.
bool isValidSharedMemoryName(const std::string& name);

// The start time of a running process (clock ticks after boot, from /proc), 0 when it has ended
// or is a zombie. With the process id it names one process even after the id is reused.
unsigned long long processStartTime(pid_t pid);

}  // namespace desktop
