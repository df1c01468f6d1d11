// The Windows-shaped platform API the library is written against.
#pragma once

#include <kiv/platform/windef.h>
#include <kiv/platform/winbase.h>
#include <kiv/platform/fileapi.h>
#include <kiv/platform/winuser.h>
#include <kiv/platform/wingdi.h>
#include <kiv/platform/mmsystem.h>
#include <kiv/platform/objbase.h>
#include <kiv/platform/eh.h>
#include <kiv/platform/winnls.h>
