#pragma once

namespace RTPS {

// The DSVC link's threads (client, server listener and connections, history uploader) run at
// the process's own priority.
inline constexpr int DSVC_PRIORITY_OFFSET = 0;

}  // namespace RTPS
