// The host interfaces as a Windows host application declares them: a plain virtual destructor
// first, which Microsoft's ABI gives one slot (the scalar deleting destructor), and nothing after
// the operations. The export is looked up at run time.
#pragma once

#define CAMERA_HOST_DESTRUCTOR_SLOT(Class) virtual ~Class() = default;
#define CAMERA_HOST_DESTRUCTOR_LAST(Class)
#define CAMERA_PLUGIN_API

#include "account_service.h"
