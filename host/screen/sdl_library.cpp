/*
 * Opens the SDL2 shared library at run time and fills a table of its functions. LoadSdl runs Load
 * once and keeps the result. Load looks up each name through Find and hands out the table only
 * when all were found.
 */
#include "host/screen/sdl_library.h"

#ifdef VLUMO_HAVE_SDL

#include <dlfcn.h>

namespace host::screen {
namespace {

// The cast takes its type from the field passed in, so each name must be paired with its own
// field.
template <typename Function>
bool Find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

const SdlLibrary* Load() {
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    static SdlLibrary sdl;
    const bool all =
        Find(library, "SDL_SetHint", sdl.SetHint) && Find(library, "SDL_Init", sdl.Init) &&
        Find(library, "SDL_Quit", sdl.Quit) &&
        Find(library, "SDL_GetDisplayUsableBounds", sdl.GetDisplayUsableBounds) &&
        Find(library, "SDL_CreateWindow", sdl.CreateWindow) && Find(library, "SDL_DestroyWindow", sdl.DestroyWindow) &&
        Find(library, "SDL_GetWindowSurface", sdl.GetWindowSurface) &&
        Find(library, "SDL_UpdateWindowSurface", sdl.UpdateWindowSurface) &&
        Find(library, "SDL_CreateRGBSurfaceWithFormat", sdl.CreateRGBSurfaceWithFormat) &&
        Find(library, "SDL_FreeSurface", sdl.FreeSurface) && Find(library, "SDL_LockSurface", sdl.LockSurface) &&
        Find(library, "SDL_UnlockSurface", sdl.UnlockSurface) && Find(library, "SDL_MapRGB", sdl.MapRGB) &&
        Find(library, "SDL_UpperBlitScaled", sdl.UpperBlitScaled) &&
        Find(library, "SDL_StartTextInput", sdl.StartTextInput) &&
        Find(library, "SDL_WaitEventTimeout", sdl.WaitEventTimeout) && Find(library, "SDL_PollEvent", sdl.PollEvent);
    // The chain stops at the first missing name, leaving later fields null, so the table is
    // withheld.
    if (!all) {
        dlclose(library);
        return nullptr;
    }
    return &sdl;
}

}  // namespace

const SdlLibrary* LoadSdl() {
    // A failed load is kept too: later calls get the same nullptr without trying again.
    static const SdlLibrary* const sdl = Load();
    return sdl;
}

}  // namespace host::screen

#endif
