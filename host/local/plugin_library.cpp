/*
 * Loads a plugin module and finds its host entry point; the returned object owns the module, and
 * its destructor unloads it.
 */
#include "host/local/plugin_library.h"

#include "host/local/platform/platform.h"

std::unique_ptr<PluginLibrary> PluginLibrary::Open(const std::string& path, std::string* error) {
  std::string reason;
  void* handle = platform::LoadModule(path, &reason);
  if (!handle) {
    *error = "cannot load plugin " + path + ": " + reason;
    return nullptr;
  }
  void* entry = platform::FindSymbol(handle, HOST_ENTRY_NAME);
  if (!entry) {
    *error = "plugin " + path + " has no " HOST_ENTRY_NAME;
    // No object owns the handle on this failure path, so it is unloaded here.
    platform::UnloadModule(handle);
    return nullptr;
  }
  return std::unique_ptr<PluginLibrary>(
      new PluginLibrary(handle, reinterpret_cast<InitFunc>(entry)));
}

PluginLibrary::~PluginLibrary() {
  platform::UnloadModule(handle_);
}
