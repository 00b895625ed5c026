// Preloaded into a test's process to kill it (SIGKILL) at a chosen rename, as a crash or a
// power cut would stop it there. Counted are the renames whose new name starts with
// $KILL_RENAME_UNDER and neither lies in an ".update/" folder nor is one of the update's own files
// (".update.journal", ".update.manifest"); the process dies before the $KILL_RENAME_AT-th of them
// is made, or after the $KILL_RENAME_AFTER-th. Downloads are counted apart: the process dies after
// the $KILL_DOWNLOADS_AFTER-th file put in place inside an ".update/" folder below
// $KILL_RENAME_UNDER (the update's own manifest not counted).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static atomic_int counted;
static atomic_int downloads;

static int chosen(const char* name, int n) {
  const char* value = getenv(name);
  return value != NULL && atoi(value) == n;
}

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (real == NULL) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  const char* under = getenv("KILL_RENAME_UNDER");
  int n = 0;
  int download = 0;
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
  if (n > 0 && chosen("KILL_RENAME_AT", n)) kill(getpid(), SIGKILL);
  const int result = real(from, to);
  if (n > 0 && chosen("KILL_RENAME_AFTER", n)) kill(getpid(), SIGKILL);
  if (download > 0 && chosen("KILL_DOWNLOADS_AFTER", download)) kill(getpid(), SIGKILL);
  return result;
}
