#include "platform/win/window_impl.h"
#include "platform/internal/faults_internal.h"
#include "platform/dinput/dinput_internal.h"
#include "../d3d/raster.h"
#include <SDL.h>

namespace kiv::platform::win {
}
namespace kiv::platform::win::detail {
}
namespace kiv::platform {
}
namespace kiv::automation {
}
namespace kiv::d3d {
}
namespace kiv::platform::gdi {
}
namespace kiv::platform::window {
}
