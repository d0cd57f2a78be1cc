// What the processor offers beyond the baseline the program is built for, and a switch that
// turns the wider vector paths off (tests run every kernel both ways: the bytes must agree).
#pragma once

namespace tavelon {

// True when the processor has SSSE3 and SSE4.1 (every x86-64 processor of the last 15 years)
// and the vector paths are not switched off. Always false on other processors.
bool haveSse41();
// True when the processor has AVX2 and the vector paths are not switched off.
bool haveAvx2();
// Switches the paths above off (false) or back to what the processor offers (true).
void setVectorPaths(bool on);
// Switches AVX2 alone off (false) or back on (true), so that the SSE4.1 paths are compared too
// on processors that have AVX2.
void setAvx2Paths(bool on);

}  // namespace tavelon
