// Captured frames are written as PNG by writer threads of their own, so that
// a game capturing every frame keeps most of its pace.
#pragma once

#include <kiv/platform/automation/d3d.h>

#include <string>

namespace kiv::platform::d3d {

// Queues a frame to be written to `path`; waits while the queue is full, so
// that a run faster than its writers slows down instead of piling frames up.
// A frame that cannot be written is said once on the standard error stream
// (again after ResetCaptureFailure).
void QueueCapture(kiv::automation::PresentedFrame frame, std::string path);
// Returns once every frame queued so far is written.
void FinishCaptures();
void ResetCaptureFailure();

}  // namespace kiv::platform::d3d
