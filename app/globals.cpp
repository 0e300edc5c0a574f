#include "app/globals.h"

BlastState blastState;
