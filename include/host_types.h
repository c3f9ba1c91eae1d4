// Types and conventions shared by the host interfaces.
#pragma once

// A block of global memory: on Windows an HGLOBAL from GlobalAlloc(GMEM_FIXED); elsewhere the
// block's address. The thumbnail bitmap reaches the host in this form.
using GlobalHandle = void*;

#ifndef CAMERA_PLUGIN_API
#if defined(_WIN32)
#define CAMERA_PLUGIN_API __declspec(dllexport)
#else
#define CAMERA_PLUGIN_API __attribute__((visibility("default")))
#endif
#endif

// Slot 0 of every interface: the host deletes objects through it.
#ifndef CAMERA_HOST_DESTRUCTOR_SLOT
#define CAMERA_HOST_DESTRUCTOR_SLOT(Class) virtual ~Class() = default;
#endif

// Deletes an object the plug-in handed out, the way the interface's layout on this platform wants.
template <typename T>
inline void DeleteHostObject(T* object) {
  delete object;
}
