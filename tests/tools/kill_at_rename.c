// Preloaded into a test's process to kill it (SIGKILL) at a chosen rename, as a crash or a
// power cut would stop it there. Counted are the renames whose new name starts with
// $KILL_RENAME_UNDER and does not lie in an ".update/" folder; the process dies before the
// $KILL_RENAME_AT-th of them is made, or after the $KILL_RENAME_AFTER-th.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static atomic_int counted;

static int chosen(const char* name, int n) {
  const char* value = getenv(name);
  return value != NULL && atoi(value) == n;
}

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (real == NULL) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  const char* under = getenv("KILL_RENAME_UNDER");
  int n = 0;
  if (under != NULL && to != NULL && strncmp(to, under, strlen(under)) == 0 &&
      strstr(to + strlen(under), ".update/") == NULL)
    n = atomic_fetch_add(&counted, 1) + 1;
  if (n > 0 && chosen("KILL_RENAME_AT", n)) kill(getpid(), SIGKILL);
  const int result = real(from, to);
  if (n > 0 && chosen("KILL_RENAME_AFTER", n)) kill(getpid(), SIGKILL);
  return result;
}
