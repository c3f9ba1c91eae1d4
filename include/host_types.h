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

#if defined(_WIN32)

// Windows hosts are built with Microsoft's compiler, whose vtable gives a virtual destructor one
// slot: the scalar deleting destructor, taking a flags word whose bit 0 means "free the memory
// too". g++ gives a virtual destructor two slots, which would move every operation after it. So on
// Windows slot 0 is that function, written out: the object destroys itself and, for bit 0, frees
// itself with the plug-in's own allocator. The C++ destructor it runs comes after every slot the
// host knows (CAMERA_HOST_DESTRUCTOR_LAST), where the host never looks. g++-built code deletes
// through slot 0 as the host does (DeleteHostObject); a host's own header, which declares a plain
// virtual destructor first, defines both macros itself before including these.
#ifndef CAMERA_HOST_DESTRUCTOR_SLOT
#define CAMERA_HOST_SCALAR_DELETING_SLOT 1
#define CAMERA_HOST_DESTRUCTOR_SLOT(Class)                 \
  virtual void* ScalarDeletingDestructor(unsigned flags) { \
    if ((flags & 1u) != 0) {                               \
      delete this;                                         \
    } else {                                               \
      this->~Class();                                      \
    }                                                      \
    return this;                                           \
  }
#endif
#ifndef CAMERA_HOST_DESTRUCTOR_LAST
#define CAMERA_HOST_DESTRUCTOR_LAST(Class) \
protected:                                 \
  virtual ~Class() = default;              \
                                           \
public:
#endif

#ifdef CAMERA_HOST_SCALAR_DELETING_SLOT
#include <memory>

// Deletes an object the plug-in handed out through slot 0, with the flag that frees it.
template <typename T>
inline void DeleteHostObject(T* object) {
  if (object != nullptr) object->ScalarDeletingDestructor(1u);
}

class AccountService;
class Account;
class AccountItem;

// std::unique_ptr of an interface deletes through slot 0 as well.
template <>
struct std::default_delete<AccountService> {
  template <typename T>
  void operator()(T* object) const {
    DeleteHostObject(object);
  }
};
template <>
struct std::default_delete<Account> {
  template <typename T>
  void operator()(T* object) const {
    DeleteHostObject(object);
  }
};
template <>
struct std::default_delete<AccountItem> {
  template <typename T>
  void operator()(T* object) const {
    DeleteHostObject(object);
  }
};
#endif

#else

// Slot 0 of every interface: the host deletes objects through it.
#ifndef CAMERA_HOST_DESTRUCTOR_SLOT
#define CAMERA_HOST_DESTRUCTOR_SLOT(Class) virtual ~Class() = default;
#endif
// After the last operation: nothing here.
#ifndef CAMERA_HOST_DESTRUCTOR_LAST
#define CAMERA_HOST_DESTRUCTOR_LAST(Class)
#endif

// Deletes an object the plug-in handed out, the way the interface's layout on this platform wants.
template <typename T>
inline void DeleteHostObject(T* object) {
  delete object;
}

#endif
