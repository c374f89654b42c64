#pragma once
// SDL is loaded when a window is wanted, not when the program starts: linked
// in, it would make every run (a one-byte file's too) load the display and
// sound libraries it pulls along, several times the cost of the run itself.

#ifdef VLUMO_HAVE_SDL

#include <SDL.h>

namespace host::screen {

struct SdlLibrary {
    decltype(&SDL_SetHint) SetHint;
    decltype(&SDL_Init) Init;
    decltype(&SDL_Quit) Quit;
    decltype(&SDL_GetDisplayUsableBounds) GetDisplayUsableBounds;
    decltype(&SDL_CreateWindow) CreateWindow;
    decltype(&SDL_DestroyWindow) DestroyWindow;
    decltype(&SDL_GetWindowSurface) GetWindowSurface;
    decltype(&SDL_UpdateWindowSurface) UpdateWindowSurface;
    decltype(&SDL_CreateRGBSurfaceWithFormat) CreateRGBSurfaceWithFormat;
    decltype(&SDL_FreeSurface) FreeSurface;
    decltype(&SDL_LockSurface) LockSurface;
    decltype(&SDL_UnlockSurface) UnlockSurface;
    decltype(&SDL_MapRGB) MapRGB;
    decltype(&SDL_UpperBlitScaled) UpperBlitScaled;  // what SDL_BlitScaled stands for
    decltype(&SDL_StartTextInput) StartTextInput;
    decltype(&SDL_WaitEventTimeout) WaitEventTimeout;
    decltype(&SDL_PollEvent) PollEvent;
};

// The library with every function found, or nullptr when it cannot be
// loaded (then the terminal shows the screen). Loaded once, kept loaded.
const SdlLibrary* LoadSdl();

}  // namespace host::screen

#endif
