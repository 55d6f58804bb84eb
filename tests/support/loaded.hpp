#pragma once
// Whether a shared library is already in the process, for the tests that
// show a library is loaded only when first needed. Header-only, so a test can
// use it without linking anything that would load the library itself.
#include <dlfcn.h>

namespace velmora::testsupport {

inline bool LibraryLoaded(const char* soname) {
  void* h = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

}  // namespace velmora::testsupport
