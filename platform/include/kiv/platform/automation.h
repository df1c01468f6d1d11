// The test seams of the platform layer, for tests and self-scripting games:
// event injection, message-box capture, presented frames, the manual clock,
// fault injection, the call trace and audio capture.
#pragma once

#include <kiv/platform/automation/faults.h>
#include <kiv/platform/automation/input.h>
#include <kiv/platform/automation/clock.h>
#include <kiv/platform/automation/d3d.h>
#include <kiv/platform/automation/window.h>
#include <kiv/platform/automation/audio.h>
