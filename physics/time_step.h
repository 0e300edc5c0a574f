// The fixed step length: simulated time advances 0.01 s per step, however
// long the frame took. Recordings, golden hashes and the speculative
// margins all count in these steps.
#pragma once

constexpr float FixedTimeStep = 0.01f;
