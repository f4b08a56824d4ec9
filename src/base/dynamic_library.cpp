/*
 * Opens a shared library at run time and collects the addresses of the requested functions,
 * stopping at the first that is absent.
 */
#include "base/dynamic_library.hpp"

#include <dlfcn.h>

namespace quarn::base {

output::Result<std::vector<void*>> LoadFunctions(const char* soname,
                                                 std::initializer_list<const char*> names) {
  // RTLD_NOW binds all symbols here, so an unresolved one fails the load and not a later call.
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return output::Fail(output::Errorf("{} is not installed", soname));
  std::vector<void*> found;
  found.reserve(names.size());
  for (const char* name : names) {
    void* address = dlsym(handle, name);
    if (address == nullptr) return output::Fail(output::Errorf("{} lacks {}", soname, name));
    found.push_back(address);
  }
  return found;
}

}  // namespace quarn::base
