// The completion signal played when a long operation ends.
#pragma once

namespace tavelon {

// The completion signal: the system's alert, then 440, 550, 660 Hz for 150 ms and 880 Hz for
// 500 ms through the sound system when there is one; silently nothing otherwise.
void beeptune();

}  // namespace tavelon
