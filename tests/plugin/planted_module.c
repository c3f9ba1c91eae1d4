/* A library named like the camera module, planted where a careless loader would look: in the
 * host's current folder and on its library search path. Being loaded at all is the fault, so it
 * leaves a mark in the current folder the moment it is loaded, and its entry ends the process. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#ifdef _WIN32
#define PLANTED_EXPORT __declspec(dllexport)
#else
#define PLANTED_EXPORT __attribute__((visibility("default")))
#endif

__attribute__((constructor)) static void MarkLoaded(void) {
  FILE* mark = fopen("planted-module-loaded", "w");
  if (mark != NULL) fclose(mark);
}

PLANTED_EXPORT uintptr_t MaidEntry(uint32_t command, uintptr_t object, uintptr_t data) {
  (void)command;
  (void)object;
  (void)data;
  fprintf(stderr, "the planted camera module ran\n");
  exit(86);
}
