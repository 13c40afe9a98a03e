// Between the page's log output and its backend.
#pragma once

// Set when the log has passed another 256 MB: the backend stops a free run
// at its next pause point, as a key would.
extern bool log_step_due;
