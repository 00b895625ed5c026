// Preloaded into a test's process to kill it (SIGKILL) at a chosen rename, as a crash or a
// power cut would stop it there. Counted are the renames whose new name starts with
// $KILL_RENAME_UNDER and neither lies in an ".update/" folder nor is one of the update's own files
// (".update.journal", ".update.manifest"); the process dies before the $KILL_RENAME_AT-th of them
// is made, or after the $KILL_RENAME_AFTER-th. Downloads are counted apart: the process dies after
// the $KILL_DOWNLOADS_AFTER-th file put in place inside an ".update/" folder below
// $KILL_RENAME_UNDER (the update's own manifest not counted).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static atomic_int counted;
static atomic_int downloads;

static int chosen(const char* name, int n) {
  const char* value = getenv(name);
  return value != NULL && atoi(value) == n;
}

static char resolved[PATH_MAX + 1];
static pthread_once_t resolvedOnce = PTHREAD_ONCE_INIT;

static void resolveUnder(void) {
  const char* under = getenv("KILL_RENAME_UNDER");
  if (under != NULL && realpath(under, resolved) != NULL) strcat(resolved, "/");
}

// Counts a rename to the path `to` and says where the process dies: before it (1), after it (2)
// or not at all (0).
static int countRename(const char* to, int* after) {
  // The folder as named, or with its links resolved (as a descriptor's path is).
  pthread_once(&resolvedOnce, resolveUnder);
  const char* under = getenv("KILL_RENAME_UNDER");
  if (under != NULL && to != NULL && strncmp(to, under, strlen(under)) != 0 &&
      resolved[0] != '\0' && strncmp(to, resolved, strlen(resolved)) == 0)
    under = resolved;
  int n = 0;
  int download = 0;
  *after = 0;
  if (under != NULL && to != NULL && strncmp(to, under, strlen(under)) == 0) {
    const char* rest = to + strlen(under);
    const char* base = strrchr(to, '/');
    base = base == NULL ? to : base + 1;
    if (strstr(rest, ".update/") != NULL) {
      if (strcmp(base, "project.manifest.temp") != 0)
        download = atomic_fetch_add(&downloads, 1) + 1;
    } else if (strncmp(base, ".update.", 8) != 0) {
      n = atomic_fetch_add(&counted, 1) + 1;
    }
  }
  if (n > 0 && chosen("KILL_RENAME_AT", n)) return 1;
  *after = (n > 0 && chosen("KILL_RENAME_AFTER", n)) ||
           (download > 0 && chosen("KILL_DOWNLOADS_AFTER", download));
  return 0;
}

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (real == NULL) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  int after = 0;
  if (countRename(to, &after)) kill(getpid(), SIGKILL);
  const int result = real(from, to);
  if (after) kill(getpid(), SIGKILL);
  return result;
}

// The update walks its folders by descriptor: the path of `name` in the folder `folder` is the
// folder's own (as the kernel names it) followed by the name.
int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  static int (*real)(int, const char*, int, const char*);
  if (real == NULL)
    real = (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
  char path[PATH_MAX * 2];
  const char* full = to;
  if (to != NULL && to[0] != '/' && toFolder != AT_FDCWD) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", toFolder);
    const ssize_t length = readlink(link, path, PATH_MAX);
    if (length > 0) {
      snprintf(path + length, sizeof path - (size_t)length, "/%s", to);
      full = path;
    }
  }
  int after = 0;
  if (countRename(full, &after)) kill(getpid(), SIGKILL);
  const int result = real(fromFolder, from, toFolder, to);
  if (after) kill(getpid(), SIGKILL);
  return result;
}
