// The status line's text: the scene, its hint while at its start, running or
// paused, how far behind real time, recording and replay, the mouse's mode
// (looking around or pointing at the panels) and the key that switches it,
// the help key and the note, if any.
#pragma once

#include <string>

#include "sandbox/messages.h"

struct Session;

// "1 spinning stack  |  PAUSED (R: run, O: single step)  |  LOOK (M: pointer)  |  H: help ..."
// time: where the session stands on its rewind timeline (sandbox/rewind.h's
// timeStatus), shown after running or paused when not empty.
std::string statusText(const Session& s, const FrameRates& rates, const std::string& time = std::string());
