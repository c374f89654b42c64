#include "host/screen/window_presenter.h"

#ifdef VLUMO_HAVE_SDL

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "host/cp437.h"
#include "host/screen/key_parser.h"
#include "host/screen/palette.h"
#include "host/screen/sdl_library.h"

namespace host::screen {
namespace {

// Set once the library is loaded; every SDL call goes through it.
const SdlLibrary* sdl = nullptr;

// An X error (a request about a window already gone, such as the wake-up
// SDL sends to its window from a second connection, met as that connection
// closes) reaches Xlib's default handler, and that handler ends the process
// at once with status 1: a finished run would fail, past the program's own
// end that gives the terminal back. Nothing the program holds depends on such
// a request, so the error is let pass. The handler is set before SDL starts:
// SDL keeps the handler it finds, passes errors on to it, and puts it back
// when it quits. Xlib is opened by name, the same library SDL then loads; no
// X header is needed.
int LetXErrorPass(void*, void*) { return 0; }

void LetDisplayErrorsPass() {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11) return;  // SDL will not use X either
    using Handler = int (*)(void*, void*);
    using SetHandler = Handler (*)(Handler);
    if (const auto set = reinterpret_cast<SetHandler>(dlsym(x11, "XSetErrorHandler"))) set(LetXErrorPass);
    // Kept loaded: the handler must stay for as long as SDL may call it.
}

// The PC scan code of an extended key, or 0.
unsigned char ScanCodeOf(SDL_Scancode code) {
    switch (code) {
        case SDL_SCANCODE_UP: return scan::kUp;
        case SDL_SCANCODE_DOWN: return scan::kDown;
        case SDL_SCANCODE_LEFT: return scan::kLeft;
        case SDL_SCANCODE_RIGHT: return scan::kRight;
        case SDL_SCANCODE_HOME: return scan::kHome;
        case SDL_SCANCODE_END: return scan::kEnd;
        case SDL_SCANCODE_PAGEUP: return scan::kPageUp;
        case SDL_SCANCODE_PAGEDOWN: return scan::kPageDown;
        case SDL_SCANCODE_INSERT: return scan::kInsert;
        case SDL_SCANCODE_DELETE: return scan::kDelete;
        case SDL_SCANCODE_F11: return scan::kF11;
        case SDL_SCANCODE_F12: return scan::kF12;
        default:
            if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F10)
                return static_cast<unsigned char>(scan::kF1 + (code - SDL_SCANCODE_F1));
            return 0;
    }
}

class SdlWindow final : public WindowScreen {
public:
    SdlWindow(SDL_Window* window, InputDevice* alsoKeys) : window_(window), alsoKeys_(alsoKeys) {
        canvas_ = sdl->CreateRGBSurfaceWithFormat(0, kScreenWidth, kScreenHeight, 32, SDL_PIXELFORMAT_ARGB8888);
        if (canvas_)
            for (std::size_t i = 0; i < colours_.size(); ++i)
                colours_[i] = sdl->MapRGB(canvas_->format, kVgaPalette[i].r, kVgaPalette[i].g, kVgaPalette[i].b);
        sdl->StartTextInput();
    }
    ~SdlWindow() override {
        if (canvas_) sdl->FreeSurface(canvas_);
        sdl->DestroyWindow(window_);
        sdl->Quit();
    }
    bool Usable() const { return canvas_ != nullptr; }

    void Show(const Frame& frame) override {
        const std::uint8_t* from = frame.Pixels();
        sdl->LockSurface(canvas_);
        for (int y = 0; y < kScreenHeight; ++y) {
            auto* line =
                reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(canvas_->pixels) + y * canvas_->pitch);
            for (int x = 0; x < kScreenWidth; ++x) line[x] = colours_[*from++ & 15];
        }
        sdl->UnlockSurface(canvas_);
        Redraw();
    }

    void Gather(double seconds, std::deque<std::string>& keys) override {
        if (alsoKeys_) alsoKeys_->Gather(0.0, keys);
        SDL_Event event;
        const int wait = seconds > 0 ? std::max(1, static_cast<int>(seconds * 1000.0)) : 0;
        if (!sdl->WaitEventTimeout(&event, wait)) return;
        do Handle(event, keys);
        while (sdl->PollEvent(&event));
    }

    bool Ended() const override { return closed_ || (alsoKeys_ && alsoKeys_->Ended()); }

private:
    void Redraw() {
        SDL_Surface* target = sdl->GetWindowSurface(window_);
        if (!target) return;
        SDL_Rect whole{0, 0, target->w, target->h};
        sdl->UpperBlitScaled(canvas_, nullptr, target, &whole);
        sdl->UpdateWindowSurface(window_);
    }

    void Handle(const SDL_Event& event, std::deque<std::string>& keys) {
        switch (event.type) {
            case SDL_QUIT:
                // Closing the window ends the input: pauses end, polls give a key.
                closed_ = true;
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                    Redraw();
                break;
            case SDL_KEYDOWN: {
                const SDL_Keysym& key = event.key.keysym;
                if (const unsigned char code = ScanCodeOf(key.scancode)) {
                    keys.push_back(ExtendedKey(code));
                } else if (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) {
                    keys.emplace_back("\r");
                } else if (key.sym == SDLK_ESCAPE) {
                    keys.emplace_back("\x1b");
                } else if (key.sym == SDLK_BACKSPACE) {
                    keys.emplace_back("\x08");
                } else if (key.sym == SDLK_TAB) {
                    keys.emplace_back("\t");
                } else if ((key.mod & KMOD_CTRL) && key.sym >= SDLK_a && key.sym <= SDLK_z) {
                    keys.emplace_back(1, static_cast<char>(key.sym - SDLK_a + 1));
                }
                break;
            }
            case SDL_TEXTINPUT: {
                // Characters come as text, so Shift and the keyboard layout count.
                const std::string cp437 = Utf8ToCp437(event.text.text);
                for (const char c : cp437)
                    if (static_cast<unsigned char>(c) != kUnmappable) keys.emplace_back(1, c);
                break;
            }
            default: break;
        }
    }

    SDL_Window* window_;
    InputDevice* alsoKeys_;
    SDL_Surface* canvas_ = nullptr;
    std::array<std::uint32_t, 16> colours_{};
    bool closed_ = false;
};

}  // namespace

std::unique_ptr<WindowScreen> OpenWindowScreen(InputDevice* alsoKeys) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return nullptr;
    sdl = LoadSdl();
    if (!sdl) return nullptr;
    // The program's own handlers put the terminal back on Ctrl-C and the like;
    // SDL must not take those signals over.
    sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    LetDisplayErrorsPass();
    if (sdl->Init(SDL_INIT_VIDEO) != 0) return nullptr;
    int scale = 1;
    SDL_Rect usable{};
    if (sdl->GetDisplayUsableBounds(0, &usable) == 0)
        scale = std::max(1, std::min(usable.w / kScreenWidth, usable.h / kScreenHeight));
    SDL_Window* window = sdl->CreateWindow("vlumo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                           kScreenWidth * scale, kScreenHeight * scale, SDL_WINDOW_SHOWN);
    if (!window) {
        sdl->Quit();
        return nullptr;
    }
    auto screen = std::make_unique<SdlWindow>(window, alsoKeys);
    if (!screen->Usable()) return nullptr;
    return screen;
}

}  // namespace host::screen

#else

namespace host::screen {

std::unique_ptr<WindowScreen> OpenWindowScreen(InputDevice*) { return nullptr; }

}  // namespace host::screen

#endif
