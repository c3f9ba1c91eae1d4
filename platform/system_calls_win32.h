// Typed access to the raw Win32 calls of the platform layer. Every *_win32.cpp calls the OS through
// these functions only, so that a test can swap any of them (see system_calls.h).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// windows.h declares a function GlobalHandle, which would clash with the host interfaces' type of
// that name (host_types.h); it is declared here under another name, unused.
#define GlobalHandle WindowsGlobalHandleFunction
#include <windows.h>
// Security descriptors of folders (owner checks).
#include <aclapi.h>
#undef GlobalHandle

// windows.h maps these names to their A or W forms, which would rename the platform layer's own
// functions of the same names.
#undef DeleteFile
#undef GetEnvironmentVariable

#include <cstddef>

namespace platform::win32 {

// X(Function, "name", original, result, (parameters), (arguments)): the one list of the calls,
// from which the forwarders, the table and the tests' fault wrappers are all made. Every original
// is WINAPI.
#define CAMERA_SYSTEM_CALLS(X)                                                                    \
  X(LoadLibraryA, "LoadLibraryA", ::LoadLibraryA, HMODULE, (LPCSTR name), (name))                 \
  X(GetModuleHandleExA, "GetModuleHandleExA", ::GetModuleHandleExA, BOOL,                         \
    (DWORD flags, LPCSTR name, HMODULE * module), (flags, name, module))                          \
  X(GetModuleHandleExW, "GetModuleHandleExW", ::GetModuleHandleExW, BOOL,                         \
    (DWORD flags, LPCWSTR name, HMODULE * module), (flags, name, module))                         \
  X(GetModuleFileNameW, "GetModuleFileNameW", ::GetModuleFileNameW, DWORD,                        \
    (HMODULE module, LPWSTR path, DWORD size), (module, path, size))                              \
  X(LoadLibraryExW, "LoadLibraryExW", ::LoadLibraryExW, HMODULE,                                  \
    (LPCWSTR path, HANDLE file, DWORD flags), (path, file, flags))                                \
  X(GetProcAddress, "GetProcAddress", ::GetProcAddress, FARPROC, (HMODULE module, LPCSTR name),   \
    (module, name))                                                                               \
  X(FreeLibrary, "FreeLibrary", ::FreeLibrary, BOOL, (HMODULE module), (module))                  \
  X(OpenMutexA, "OpenMutexA", ::OpenMutexA, HANDLE, (DWORD access, BOOL inherit, LPCSTR name),    \
    (access, inherit, name))                                                                      \
  X(CreateMutexA, "CreateMutexA", ::CreateMutexA, HANDLE,                                         \
    (LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name),                             \
    (security, initialOwner, name))                                                               \
  X(WaitForSingleObject, "WaitForSingleObject", ::WaitForSingleObject, DWORD,                     \
    (HANDLE object, DWORD milliseconds), (object, milliseconds))                                  \
  X(ReleaseMutex, "ReleaseMutex", ::ReleaseMutex, BOOL, (HANDLE mutex), (mutex))                  \
  X(CloseHandle, "CloseHandle", ::CloseHandle, BOOL, (HANDLE object), (object))                   \
  X(GlobalAlloc, "GlobalAlloc", ::GlobalAlloc, HGLOBAL, (UINT flags, SIZE_T bytes),               \
    (flags, bytes))                                                                               \
  X(GlobalLock, "GlobalLock", ::GlobalLock, LPVOID, (HGLOBAL memory), (memory))                   \
  X(GlobalUnlock, "GlobalUnlock", ::GlobalUnlock, BOOL, (HGLOBAL memory), (memory))               \
  X(GlobalFree, "GlobalFree", ::GlobalFree, HGLOBAL, (HGLOBAL memory), (memory))                  \
  X(CreateFileA, "CreateFileA", ::CreateFileA, HANDLE,                                            \
    (LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,   \
     DWORD flags, HANDLE templateFile),                                                           \
    (path, access, share, security, disposition, flags, templateFile))                            \
  X(WriteFile, "WriteFile", ::WriteFile, BOOL,                                                    \
    (HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written, LPOVERLAPPED overlapped),           \
    (file, data, bytes, written, overlapped))                                                     \
  X(DeleteFileA, "DeleteFileA", ::DeleteFileA, BOOL, (LPCSTR path), (path))                       \
  X(CreateDirectoryA, "CreateDirectoryA", ::CreateDirectoryA, BOOL,                               \
    (LPCSTR path, LPSECURITY_ATTRIBUTES security), (path, security))                              \
  X(RemoveDirectoryA, "RemoveDirectoryA", ::RemoveDirectoryA, BOOL, (LPCSTR path), (path))        \
  X(FindFirstFileA, "FindFirstFileA", ::FindFirstFileA, HANDLE,                                   \
    (LPCSTR pattern, LPWIN32_FIND_DATAA found), (pattern, found))                                 \
  X(FindNextFileA, "FindNextFileA", ::FindNextFileA, BOOL,                                        \
    (HANDLE search, LPWIN32_FIND_DATAA found), (search, found))                                   \
  X(FindClose, "FindClose", ::FindClose, BOOL, (HANDLE search), (search))                         \
  X(GetFileAttributesA, "GetFileAttributesA", ::GetFileAttributesA, DWORD, (LPCSTR path), (path)) \
  X(GetFileInformationByHandle, "GetFileInformationByHandle", ::GetFileInformationByHandle, BOOL, \
    (HANDLE file, LPBY_HANDLE_FILE_INFORMATION information), (file, information))                 \
  X(GetSecurityInfo, "GetSecurityInfo", ::GetSecurityInfo, DWORD,                                 \
    (HANDLE object, SE_OBJECT_TYPE type, SECURITY_INFORMATION wanted, PSID * owner, PSID * group, \
     PACL * dacl, PACL * sacl, PSECURITY_DESCRIPTOR * descriptor),                                \
    (object, type, wanted, owner, group, dacl, sacl, descriptor))                                 \
  X(OpenProcessToken, "OpenProcessToken", ::OpenProcessToken, BOOL,                               \
    (HANDLE process, DWORD access, PHANDLE token), (process, access, token))                      \
  X(GetTokenInformation, "GetTokenInformation", ::GetTokenInformation, BOOL,                      \
    (HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID buffer, DWORD size, PDWORD needed),       \
    (token, kind, buffer, size, needed))                                                          \
  X(GetEnvironmentVariableA, "GetEnvironmentVariableA", ::GetEnvironmentVariableA, DWORD,         \
    (LPCSTR name, LPSTR buffer, DWORD size), (name, buffer, size))                                \
  X(ReadFile, "ReadFile", ::ReadFile, BOOL,                                                       \
    (HANDLE file, LPVOID data, DWORD bytes, LPDWORD got, LPOVERLAPPED overlapped),                \
    (file, data, bytes, got, overlapped))                                                         \
  X(FlushFileBuffers, "FlushFileBuffers", ::FlushFileBuffers, BOOL, (HANDLE file), (file))        \
  X(CreateHardLinkA, "CreateHardLinkA", ::CreateHardLinkA, BOOL,                                  \
    (LPCSTR link, LPCSTR existing, LPSECURITY_ATTRIBUTES security), (link, existing, security))   \
  X(MoveFileExA, "MoveFileExA", ::MoveFileExA, BOOL, (LPCSTR from, LPCSTR to, DWORD flags),       \
    (from, to, flags))                                                                            \
  X(InitializeAcl, "InitializeAcl", ::InitializeAcl, BOOL,                                        \
    (PACL acl, DWORD bytes, DWORD revision), (acl, bytes, revision))                              \
  X(SetNamedSecurityInfoA, "SetNamedSecurityInfoA", ::SetNamedSecurityInfoA, DWORD,               \
    (LPSTR path, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID owner, PSID group,          \
     PACL dacl, PACL sacl),                                                                       \
    (path, type, what, owner, group, dacl, sacl))

// Calls through these take the original unless a test replaced it; replacements must be WINAPI
// like the originals.
#define CAMERA_SYSTEM_CALL_API WINAPI
#include "platform/system_call_forwarders.inc"

}  // namespace platform::win32

// The typed replacements, for every file that sees the calls.
#include "platform/system_calls.h"
