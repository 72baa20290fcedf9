#pragma once

namespace zorbel
{
/** Builds every process-wide structure of the catalogue and the presets in its fixed order;
    called once before any processor exists so that they are destroyed in the reverse order at
    exit. */
void constructProcessWideState();
} // namespace zorbel
