// kivlib: the core family of classes.
#pragma once

#include <kiv/platform/windows.h>
#include <kiv/core/exception.h>
#include <kiv/core/safe_format.h>
#include <kiv/core/stack_trace.h>
#include <kiv/core/debug_log.h>
#include <kiv/core/name_map.h>
#include <kiv/core/thread_base.h>
