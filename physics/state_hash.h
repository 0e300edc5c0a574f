// A fingerprint of the simulation state: FNV-1a over the exact bits of every
// body's position, orientation and linear and angular velocity, in body
// order. Two runs that agree bit for bit hash alike; any differing bit
// almost surely shows. The headless runner prints it, the program prints it
// at exit on request, and the golden hashes of the tests are made of it.
#pragma once

#include <cstdint>

struct BodyStore;

uint64_t stateHash(const BodyStore& bodies);

// False, with the first such body in bad, when a body's position,
// orientation or velocity has a coordinate that is not finite.
bool finiteState(const BodyStore& bodies, uint32_t& bad);
