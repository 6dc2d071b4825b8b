// What only the browser's platform backend offers, beside platform.h.
#pragma once

namespace platform {

// Whether swapBuffers hands the browser its turn (waiting for its next frame); on by
// default. The program may suspend only under direct calls (asyncify instruments no
// others), so a loop that swaps through a function pointer, the capture loop, turns it off.
void setSwapsYield(bool yield);

}  // namespace platform
