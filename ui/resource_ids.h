#pragma once

// The numbers of the programs' resources, read both by the code and by the Windows resource
// compiler (so plain macros).
#define UPDATER_PROGRAM_ICON 100
#define UPDATER_PAGE_BITMAP 130
#define UPDATER_SUCCESS_SOUND 130
