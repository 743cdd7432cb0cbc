/*
 * Owns the state that the program's parts share during one run.
 */
#include "config_app/korrin_state.h"

korrin_state korrin;

// A fresh value restores the header's defaults, so new fields need no line here.
void reset_korrin_state() { korrin = korrin_state{}; }
