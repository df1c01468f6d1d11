// The library's own cacher, made when the library is loaded. Its images live
// as long as the graphic manager it bound itself to: when that manager is
// released, the cacher lets go of them and binds again on its next use.
#pragma once

#include <kiv/image/image_manager.h>

extern CKivImageCacher g_imageCacher;
