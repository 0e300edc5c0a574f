/*
 * Turns a seed into a stream of key and mouse input, one frame at a time. When a frame reaches the
 * end of the current episode, apply draws the next one's kind, length, mouse movement and flying
 * key, and on every call it adds the current episode's input to the snapshot. All draws come from
 * one generator state, so the same seed, tools flag and frame sequence repeat the same input.
 */
#include "tools/sim/random_input.h"

#include "sandbox/input.h"

// The added constant keeps seed 0 from giving a zero state, which the shifts and xors could never
// leave.
RandomInput::RandomInput(uint64_t seed, bool withTools)
    : state(seed * 2654435761u + 0x9E3779B97F4A7C15ull), flyKey(DIK_UP), tools(withTools) {}

uint32_t RandomInput::next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<uint32_t>((state * 0x2545F4914F6CDD1Dull) >> 32);
}

// The remainder gives 0 to n - 1, so n must be above zero.
int RandomInput::below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }

void RandomInput::apply(long frame, int sceneKey, TickKeys& input) {
    // Every episode takes the same five draws in this order, even those its kind ignores; adding
    // or moving one changes all later input for a seed. Lengths run from 10 to 69 frames.
    if (frame >= episodeEnd) {
        kind = below(tools ? 14 : 10);
        episodeEnd = frame + 10 + below(60);
        dx = below(41) - 20;
        dy = below(21) - 10;
        const int fly[6] = {DIK_UP, DIK_DOWN, DIK_LEFT, DIK_RIGHT, DIK_RSHIFT, DIK_RCONTROL};
        flyKey = fly[below(6)];
    }
    // Counts down to 1 in the episode's last frame: one begun at frame 100 with length 15 has left
    // 15 there and 1 at frame 114. The taps below hang on this.
    const long left = episodeEnd - frame;
    uint8_t* keys = input.keys;
    uint8_t* buttons = input.mouse.rgbButtons;
    switch (kind) {
        case 1: keys[DIK_SPACE] = KeyHeld; break;                         // Space held
        case 2: if (left == 1) keys[DIK_SPACE] = KeyHeld; break;          // Space tapped
        case 3: buttons[0] = KeyHeld; break;                              // attract, turning
        case 4: buttons[1] = KeyHeld; break;                              // push, turning
        case 5: keys[flyKey] = KeyHeld; break;                            // camera flying
        case 6: keys[left > 5 ? DIK_S : DIK_R] = KeyHeld; break;          // pause, then run
        case 7: if (left <= 2) keys[left == 2 ? sceneKey : DIK_R] = KeyHeld; break;  // rebuild, run
        case 8: keys[DIK_RETURN] = KeyHeld; break;                        // camera reset
        case 9:                                                           // display keys, turning
            if (left == 1) keys[dx < 0 ? DIK_C : DIK_G] = KeyHeld;
            if (left == 2) keys[dy < 0 ? DIK_I : DIK_N] = KeyHeld;
            break;
        case 10:                                                          // grab and carry, wheel
            buttons[2] = KeyHeld;
            if (left % 7 == 0) input.mouse.lZ = dy < 0 ? -1 : 1;
            break;
        case 11: if (left == 1) keys[DIK_B] = KeyHeld; break;            // throw a ball
        case 12: if (left == 1) keys[DIK_V] = KeyHeld; break;            // throw a cube
        case 13:                                                          // grab with E, Page Up or Down
            keys[DIK_E] = KeyHeld;
            keys[dx < 0 ? DIK_PRIOR : DIK_NEXT] = KeyHeld;
            break;
        default: break;                                                   // just running
    }
    if (kind == 3 || kind == 4 || kind == 0 || kind == 9 || kind == 10 || kind == 13) {
        input.mouse.lX = dx;
        input.mouse.lY = dy;
    }
}
