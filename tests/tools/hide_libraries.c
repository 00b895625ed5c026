// Preloaded into a test program to stand for a machine where some libraries are not installed:
// dlopen fails for every name listed in $VELQUIST_HIDDEN_LIBRARIES (separated by ':') as it
// fails for a missing file, and opens every other name as usual.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int hidden(const char* name) {
  const char* list = getenv("VELQUIST_HIDDEN_LIBRARIES");
  if (name == NULL || list == NULL) return 0;
  const size_t length = strlen(name);
  for (const char* entry = list; *entry != '\0';) {
    const char* end = strchr(entry, ':');
    const size_t entryLength = end != NULL ? (size_t)(end - entry) : strlen(entry);
    if (entryLength == length && strncmp(entry, name, length) == 0) return 1;
    if (end == NULL) break;
    entry = end + 1;
  }
  return 0;
}

void* dlopen(const char* file, int mode) {
  void* (*open)(const char*, int) = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
  if (!hidden(file)) return open(file, mode);
  // A path that does not exist: the dynamic linker's own failure and message.
  char missing[512];
  snprintf(missing, sizeof missing, "/velquist-hidden/%s", file);
  return open(missing, mode);
}
